// A disk that fills up or refuses to replace files, for tests of file
// streams. Installed while it lives; every other call passes through.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/Streams.h"

namespace testsupport {

class FaultyFiles : public framework::fileseam::Calls {
 public:
  FaultyFiles();
  ~FaultyFiles() override;
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  // Writes fail (no space left) once this many more bytes were written; -1: never.
  void FailWritesAfter(std::int64_t Bytes);
  // The rename that replaces a file fails.
  void FailReplace(bool Fail);
  // Back to a disk without faults.
  void Clear();

  long Write(int Fd, const void* Buffer, std::size_t Count) override;
  int Rename(const char* From, const char* To) override;

 private:
  std::mutex mutex_;
  std::int64_t writeBudget_ = -1;
  bool failReplace_ = false;
};

}  // namespace testsupport
