/*
 * The decision to fail is made under the mutex, and the real call follows only after the lock is
 * released, so slow disk work does not block a test that arms or clears faults.
 */
#include "tests/support/file_faults.h"

#include <algorithm>
#include <cerrno>

namespace testsupport {

FaultyFiles::FaultyFiles() { framework::fileseam::Install(this); }
FaultyFiles::~FaultyFiles() { framework::fileseam::Install(nullptr); }

void FaultyFiles::FailWritesAfter(std::int64_t Bytes) {
  std::lock_guard lock(mutex_);
  writeBudget_ = Bytes;
}

void FaultyFiles::FailReplace(bool Fail) {
  std::lock_guard lock(mutex_);
  failReplace_ = Fail;
}

void FaultyFiles::Clear() {
  std::lock_guard lock(mutex_);
  writeBudget_ = -1;
  failReplace_ = false;
}

long FaultyFiles::Write(int Fd, const void* Buffer, std::size_t Count) {
  {
    std::lock_guard lock(mutex_);
    if (writeBudget_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (writeBudget_ > 0) {
      // Clamping gives a short write first: with a budget of 10, a write of 16 passes on 10 bytes
      // and leaves 0, so writing the rest fails.
      Count = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(Count), writeBudget_));
      writeBudget_ -= static_cast<std::int64_t>(Count);
    }
  }
  return Calls::Write(Fd, Buffer, Count);
}

int FaultyFiles::Rename(const char* From, const char* To) {
  {
    std::lock_guard lock(mutex_);
    if (failReplace_) {
      errno = EIO;
      return -1;
    }
  }
  return Calls::Rename(From, To);
}

}  // namespace testsupport
