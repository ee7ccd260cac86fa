/*
 * Hands out zero-filled memory blocks through handles kept in one process-wide table, which owns
 * the bytes and a lock count for each. Locking finds the block by its handle and gives its
 * address; unlocking and freeing compare the count and pass misuse to an installed function. The
 * inspection calls read the same table.
 */
#include "printsys/memory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "printsys/handle_table.h"

namespace printsys {
namespace {

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  int locks = 0;
};

using Table = HandleTable<HGLOBAL, Block>;

Table& table() {
  // Never destroyed: the printer object may free blocks during exit.
  static Table* t = new Table(0x1000, 0x10);
  return *t;
}

std::atomic<MisuseReport> misuseReport{nullptr};

// The pointer is loaded once, so replacing the function between test and call does no harm.
void report(MemoryMisuse Kind, HGLOBAL Mem) {
  if (MisuseReport r = misuseReport.load()) r(Kind, Mem);
}

// Blocks larger than this are refused; no block of the print system comes near it.
constexpr std::size_t kMaxBlock = std::size_t{1} << 30;

}  // namespace

// The flags have no effect.
HGLOBAL GlobalAlloc(unsigned /*Flags*/, std::size_t Bytes) {
  if (Bytes == 0 || Bytes > kMaxBlock) return nullptr;
  Block b;
  b.bytes = std::make_unique<unsigned char[]>(Bytes);  // value-initialised: zero
  b.size = Bytes;
  return table().Add(std::move(b));
}

void* GlobalLock(HGLOBAL Mem) {
  return table().With(Mem, [](Block* b) -> void* {
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes.get();
  });
}

BOOL GlobalUnlock(HGLOBAL Mem) {
  return table().With(Mem, [&](Block* b) -> BOOL {
    if (!b) return FALSE;
    if (b->locks == 0) {
      report(MemoryMisuse::UnbalancedUnlock, Mem);
      return FALSE;
    }
    // With two locks held, the first unlock returns TRUE and the second FALSE.
    return --b->locks > 0 ? TRUE : FALSE;
  });
}

std::size_t GlobalSize(HGLOBAL Mem) {
  return table().With(Mem, [](Block* b) -> std::size_t { return b ? b->size : 0; });
}

HGLOBAL GlobalFree(HGLOBAL Mem) {
  // Taking the entry out ends the handle at once; the bytes go when b leaves scope, even if locks
  // remain.
  std::optional<Block> b = table().Take(Mem);
  if (!b) return Mem;
  if (b->locks > 0) report(MemoryMisuse::FreedWhileLocked, Mem);
  return nullptr;
}

void SetMisuseReport(MisuseReport Report) { misuseReport.store(Report); }

namespace memdebug {

int LockCount(HGLOBAL Mem) {
  return table().With(Mem, [](Block* b) { return b ? b->locks : -1; });
}

int TotalLocks() {
  int n = 0;
  // Returning false keeps the search going, so every block is counted.
  table().Find([&](HGLOBAL, Block& b) {
    n += b.locks;
    return false;
  });
  return n;
}

int LiveHandles() { return static_cast<int>(table().Size()); }

bool IsLive(HGLOBAL Mem) {
  return table().With(Mem, [](Block* b) { return b != nullptr; });
}

HGLOBAL FindBlock(const void* Address, std::size_t* OffsetInBlock) {
  // Compared as integers, since ordering pointers into unrelated blocks is not defined. The end is
  // exclusive.
  const auto p = reinterpret_cast<std::uintptr_t>(Address);
  return table().Find([&](HGLOBAL, Block& b) {
    const auto start = reinterpret_cast<std::uintptr_t>(b.bytes.get());
    if (p < start || p >= start + b.size) return false;
    if (OffsetInBlock) *OffsetInBlock = p - start;
    return true;
  });
}

}  // namespace memdebug
}  // namespace printsys
