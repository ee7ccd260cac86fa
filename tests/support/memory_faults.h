// Counts of memory-table misuse, reported by the table while a test runs.
#pragma once

namespace testsupport {

int FreedWhileLocked();   // locked blocks freed since the last reset
int UnbalancedUnlocks();  // unlocks of unlocked blocks since the last reset
void ResetMemoryFaults();

}  // namespace testsupport
