#include "printsys/memory.h"

#include <gtest/gtest.h>

#include "tests/support/memory_faults.h"

using namespace printsys;

// Locks are counted per handle and every unlock pairs with one lock.
TEST(Memory, CountsLocksPerHandle) {
  testsupport::ResetMemoryFaults();
  HGLOBAL a = GlobalAlloc(GHND, 16), b = GlobalAlloc(GHND, 8);
  ASSERT_TRUE(a && b);
  void* pa = GlobalLock(a);
  EXPECT_EQ(GlobalLock(a), pa);  // a movable block stays put while locked
  GlobalLock(b);
  EXPECT_EQ(memdebug::LockCount(a), 2);
  EXPECT_EQ(memdebug::LockCount(b), 1);
  EXPECT_EQ(GlobalUnlock(a), TRUE);   // one lock left
  EXPECT_EQ(GlobalUnlock(a), FALSE);  // count reached zero
  EXPECT_EQ(GlobalUnlock(a), FALSE);  // not locked: recorded as a fault
  EXPECT_EQ(testsupport::UnbalancedUnlocks(), 1);
  GlobalUnlock(b);
  EXPECT_EQ(GlobalSize(a), 16u);
  EXPECT_EQ(GlobalFree(a), nullptr);
  EXPECT_EQ(GlobalFree(b), nullptr);
  EXPECT_EQ(GlobalSize(a), 0u);
  EXPECT_EQ(GlobalFree(a), a);  // freeing twice fails
  EXPECT_EQ(testsupport::FreedWhileLocked(), 0);
}

// Blocks start zeroed, and the address of any byte leads back to its block.
TEST(Memory, ZeroFilledAndFindable) {
  HGLOBAL h = GlobalAlloc(GHND, 32);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0);
  std::size_t offset = 0;
  EXPECT_EQ(memdebug::FindBlock(p + 5, &offset), h);
  EXPECT_EQ(offset, 5u);
  EXPECT_EQ(memdebug::FindBlock(p + 32), nullptr);
  GlobalUnlock(h);
  GlobalFree(h);
  EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
}

// Freeing a locked block is recorded, so tests catch it.
TEST(Memory, FreeWhileLockedIsRecorded) {
  testsupport::ResetMemoryFaults();
  HGLOBAL h = GlobalAlloc(GHND, 4);
  GlobalLock(h);
  GlobalFree(h);
  EXPECT_EQ(testsupport::FreedWhileLocked(), 1);
  testsupport::ResetMemoryFaults();
}

// A lock guard handed on keeps exactly one lock, released once when the
// last holder goes; a guard on an unknown handle holds nothing.
TEST(Memory, BlockLockHandedOnUnlocksOnce) {
  testsupport::ResetMemoryFaults();
  HGLOBAL h = GlobalAlloc(GHND, 8);
  ASSERT_TRUE(h);
  auto take = [h] {
    BlockLock<unsigned char> first(h);
    BlockLock<unsigned char> second(std::move(first));
    EXPECT_FALSE(first);
    return second;
  };
  {
    BlockLock<unsigned char> lock = take();
    EXPECT_TRUE(lock);
    EXPECT_EQ(memdebug::LockCount(h), 1);
  }
  EXPECT_EQ(memdebug::LockCount(h), 0);
  EXPECT_EQ(GlobalFree(h), nullptr);
  {
    BlockLock<unsigned char> none(h);  // freed: unknown now
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(testsupport::UnbalancedUnlocks(), 0);
  EXPECT_EQ(testsupport::FreedWhileLocked(), 0);
}
