// A lock on a device-mode block, released when the guard goes out of scope.
#pragma once

#include "printsys/devmode.h"
#include "printsys/memory.h"

namespace zm {

class DevModeLock {
 public:
  explicit DevModeLock(printsys::HGLOBAL Handle)
      : handle_(Handle), block_(static_cast<printsys::DEVMODEW*>(printsys::GlobalLock(Handle))) {}
  // Adopts a lock the caller already took on Handle.
  DevModeLock(printsys::HGLOBAL Handle, printsys::DEVMODEW* Locked)
      : handle_(Handle), block_(Locked) {}
  ~DevModeLock() {
    if (block_) printsys::GlobalUnlock(handle_);
  }
  DevModeLock(const DevModeLock&) = delete;
  DevModeLock& operator=(const DevModeLock&) = delete;

  printsys::DEVMODEW* get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  printsys::HGLOBAL handle_;
  printsys::DEVMODEW* block_;
};

}  // namespace zm
