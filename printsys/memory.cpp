#include "printsys/memory.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace printsys {
namespace {

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  int locks = 0;
};

struct Table {
  std::mutex mutex;
  std::map<std::uintptr_t, Block> blocks;
  std::uintptr_t next = 0x1000;
};

Table& table() {
  // Never destroyed: the printer object may free blocks during exit.
  static Table* t = new Table;
  return *t;
}

std::atomic<MisuseReport> misuseReport{nullptr};

void report(MemoryMisuse Kind, HGLOBAL Mem) {
  if (MisuseReport r = misuseReport.load()) r(Kind, Mem);
}

std::uintptr_t key(HGLOBAL h) { return reinterpret_cast<std::uintptr_t>(h); }

// Blocks larger than this are refused; no block of the print system comes near it.
constexpr std::size_t kMaxBlock = std::size_t{1} << 30;

}  // namespace

HGLOBAL GlobalAlloc(unsigned /*Flags*/, std::size_t Bytes) {
  if (Bytes == 0 || Bytes > kMaxBlock) return nullptr;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Block b;
  b.bytes = std::make_unique<unsigned char[]>(Bytes);  // value-initialised: zero
  b.size = Bytes;
  std::uintptr_t id = t.next;
  t.next += 0x10;
  t.blocks.emplace(id, std::move(b));
  return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(key(Mem));
  if (it == t.blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(key(Mem));
  if (it == t.blocks.end()) return FALSE;
  if (it->second.locks == 0) {
    report(MemoryMisuse::UnbalancedUnlock, Mem);
    return FALSE;
  }
  return --it->second.locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(key(Mem));
  return it == t.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(key(Mem));
  if (it == t.blocks.end()) return Mem;
  if (it->second.locks > 0) report(MemoryMisuse::FreedWhileLocked, Mem);
  t.blocks.erase(it);
  return nullptr;
}

void SetMisuseReport(MisuseReport Report) { misuseReport.store(Report); }

namespace memdebug {

int LockCount(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(key(Mem));
  return it == t.blocks.end() ? -1 : it->second.locks;
}

int TotalLocks() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  int n = 0;
  for (auto& [id, b] : t.blocks) n += b.locks;
  return n;
}

int LiveHandles() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(t.blocks.size());
}

bool IsLive(HGLOBAL Mem) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.blocks.count(key(Mem)) != 0;
}

HGLOBAL FindBlock(const void* Address, std::size_t* OffsetInBlock) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto p = reinterpret_cast<std::uintptr_t>(Address);
  for (auto& [id, b] : t.blocks) {
    auto start = reinterpret_cast<std::uintptr_t>(b.bytes.get());
    if (p >= start && p < start + b.size) {
      if (OffsetInBlock) *OffsetInBlock = p - start;
      return reinterpret_cast<HGLOBAL>(id);
    }
  }
  return nullptr;
}

}  // namespace memdebug
}  // namespace printsys
