#include "tests/support/memory_faults.h"

#include <atomic>

#include "printsys/memory.h"

namespace testsupport {
namespace {

std::atomic<int> freedWhileLocked{0};
std::atomic<int> unbalancedUnlocks{0};

void count(printsys::MemoryMisuse Kind, printsys::HGLOBAL) {
  if (Kind == printsys::MemoryMisuse::FreedWhileLocked)
    ++freedWhileLocked;
  else
    ++unbalancedUnlocks;
}

// Installed before any test runs, in every test program that links this.
const bool installed = (printsys::SetMisuseReport(&count), true);

}  // namespace

int FreedWhileLocked() { return freedWhileLocked.load(); }
int UnbalancedUnlocks() { return unbalancedUnlocks.load(); }
void ResetMemoryFaults() {
  freedWhileLocked = 0;
  unbalancedUnlocks = 0;
}

}  // namespace testsupport
