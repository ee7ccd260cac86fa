#include "printsys/state_files.h"

#include <unistd.h>

#include <mutex>

namespace printsys {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<StateFiles> files = std::make_shared<StateFiles>();
};

Installed& installed() {
  // Never destroyed: jobs may still write during exit.
  static Installed* i = new Installed;
  return *i;
}

}  // namespace

ssize_t StateFiles::Write(int Fd, const void* Data, std::size_t Length) {
  return ::write(Fd, Data, Length);
}

std::shared_ptr<StateFiles> CurrentStateFiles() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  return i.files;
}

void InstallStateFiles(std::shared_ptr<StateFiles> Files) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.files = Files ? std::move(Files) : std::make_shared<StateFiles>();
}

}  // namespace printsys
