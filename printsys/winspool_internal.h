// What the spooler calls share inside printsys: the open printer handles,
// the exception rule and small conversions. Not installed.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "printsys/winspool.h"

namespace printsys::spooler {

struct OpenPrinter {
  std::u16string name;
  std::shared_ptr<const Driver> driver;
  DWORD access = 0;
};

// The printer behind an open handle; false for an unknown handle.
bool FindOpen(HANDLE h, OpenPrinter& out);
// FindOpen for calls that change the spooler: ERROR_INVALID_HANDLE or
// ERROR_ACCESS_DENIED in last error when the handle may not.
bool AdminHandle(HANDLE h, OpenPrinter& op);

inline std::u16string FromW(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Bytes of Block that the caller really has: up to the end of the memory
// block containing it, or Fallback when it is not a handle block.
std::size_t AvailableBytes(const void* Block, std::size_t Fallback);

// Spooler calls answer with a result and last error, never an exception:
// Body runs here, and what it throws becomes Failure with the error set.
template <typename R, typename F>
R Guarded(R Failure, F&& Body) noexcept {
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception& e) {
    SetLastError(ERROR_GEN_FAILURE, e.what());
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return Failure;
}

}  // namespace printsys::spooler
