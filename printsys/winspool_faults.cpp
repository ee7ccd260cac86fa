/*
 * Makes chosen calls fail on demand and counts how often each one asked. The table is process-wide
 * behind one mutex, so a fault armed on one thread can be used up by another.
 */
#include "printsys/winspool.h"

#include <map>
#include <mutex>

namespace printsys {
namespace {

struct FaultTable {
  std::mutex mutex;
  std::map<faults::Call, int> armed;
  std::map<faults::Call, int> calls;
};

FaultTable& faultTable() {
  // Never destroyed: the printer object may free blocks during exit.
  static FaultTable* t = new FaultTable;
  return *t;
}

}  // namespace

namespace faults {

void Fail(Call C, int Times) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  // Replaces any earlier setting: 0 disarms, and a negative number fails until changed or cleared.
  t.armed[C] = Times;
}

void Clear() {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  t.armed.clear();
  t.calls.clear();
}

bool ShouldFail(Call C) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  ++t.calls[C];
  auto it = t.armed.find(C);
  if (it == t.armed.end() || it->second == 0) return false;
  // Armed with 2, the calls see 2, then 1, and fail; the third sees 0 and passes.
  if (it->second > 0) --it->second;
  return true;
}

int Calls(Call C) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  auto it = t.calls.find(C);
  return it == t.calls.end() ? 0 : it->second;
}

}  // namespace faults
}  // namespace printsys
