// The file system where the spooler keeps its state (the forms store) and
// its jobs, as one seam: the writes go through it, so a test can replace it
// with a double whose writes fail the way a full disk does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace printsys {

class StateFiles {
 public:
  virtual ~StateFiles() = default;
  // As write(2): the bytes taken, or -1 with errno set.
  virtual ssize_t Write(int Fd, const void* Data, std::size_t Length);
};

// The installed seam; the real file system unless a test installed another.
std::shared_ptr<StateFiles> CurrentStateFiles();
// Installs Files; null returns to the real file system.
void InstallStateFiles(std::shared_ptr<StateFiles> Files);

}  // namespace printsys
