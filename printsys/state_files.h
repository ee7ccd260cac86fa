// The file system where the spooler keeps its state (the forms store) and
// its jobs, as one seam: the writes go through it, so a test can replace it
// with a double whose writes fail the way a full disk does. Beside it, the
// rules every file the print system writes there follows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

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

// The user's home folder: HOME when it is an absolute path, else the
// password database's entry for this user; "" when neither names one.
std::string HomeFolder();

// Makes Dir and any missing folder above it, each with mode 0700 (less the
// umask). False with the reason in Why, naming What ("the spool folder").
bool MakePrivateFolders(const std::string& Dir, const std::string& What, std::string& Why);

// Makes Dir (and any missing folder above it) with mode 0700 and checks
// that it is a folder of this user that no other user may write, since the
// user's jobs and state are private. What names the folder in messages
// ("the spool folder"). False with the reason in Why (for the user).
bool PrivateFolder(const std::string& Dir, const std::string& What, std::string& Why);
// The same check on an existing Dir, creating nothing; true when Dir does
// not exist.
bool PrivateFolderIfExists(const std::string& Dir, const std::string& What, std::string& Why);

// Opens Path for writing as the print system does in its folders: never
// through a link, never a device or pipe, only a regular file of this user
// with no other name (a hard link could be another file of the user's).
// Flags are open(2)'s; O_CREAT without O_EXCL opens an existing file or
// creates a new one exclusively. The descriptor, or -1 with errno set and the
// reason in Why.
int OpenOwnFile(const std::string& Path, int Flags, mode_t Mode, std::string& Why);

}  // namespace printsys
