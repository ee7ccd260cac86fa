// Movable memory blocks over a handle table that counts locks per handle, so
// misuse (a locked block freed, an unlock without a lock) can be reported.
#pragma once

#include <cstddef>
#include <utility>

#include "printsys/types.h"

namespace printsys {

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Returns a new handle, or zero when Bytes is zero or too large. The block is
// always zero-filled.
HGLOBAL GlobalAlloc(unsigned Flags, std::size_t Bytes);
// Returns the block's address and counts one lock; null for an unknown handle.
void* GlobalLock(HGLOBAL Mem);
// Releases one lock; returns TRUE while locks remain, FALSE when the count
// reached zero or the handle is unknown or was not locked.
BOOL GlobalUnlock(HGLOBAL Mem);
// The block's size in bytes; 0 for an unknown handle.
std::size_t GlobalSize(HGLOBAL Mem);
// Frees the block; returns zero on success and Mem on failure (unknown handle).
// Freeing a locked block is misuse and is reported.
HGLOBAL GlobalFree(HGLOBAL Mem);

// A lock on a block, released when the guard goes: get() is the block as a
// T, null when the handle is unknown. Movable, so a function can hand over
// the lock it took.
template <typename T>
class BlockLock {
 public:
  explicit BlockLock(HGLOBAL Mem) : mem_(Mem), block_(static_cast<T*>(GlobalLock(Mem))) {}
  BlockLock(BlockLock&& Other) noexcept
      : mem_(Other.mem_), block_(std::exchange(Other.block_, nullptr)) {}
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  BlockLock& operator=(BlockLock&&) = delete;
  ~BlockLock() {
    if (block_) GlobalUnlock(mem_);
  }

  T* get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  HGLOBAL mem_;
  T* block_;
};

// Misuse of the table, reported as it happens to the function installed with
// SetMisuseReport (none by default). It may run with the table locked, so it must
// not call back into the table.
enum class MemoryMisuse { FreedWhileLocked, UnbalancedUnlock };
using MisuseReport = void (*)(MemoryMisuse Kind, HGLOBAL Mem);
void SetMisuseReport(MisuseReport Report);

// Inspection of the handle table.
namespace memdebug {
int LockCount(HGLOBAL Mem);  // -1 for an unknown handle
int TotalLocks();            // locks held over all live handles
int LiveHandles();           // handles allocated and not freed
bool IsLive(HGLOBAL Mem);
// The live block whose bytes contain Address, and its size; zero when none.
HGLOBAL FindBlock(const void* Address, std::size_t* OffsetInBlock = nullptr);
}  // namespace memdebug

}  // namespace printsys
