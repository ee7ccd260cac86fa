/*
 * Finds the user's home folder, makes and checks the folders that hold a user's private files, and
 * opens files there under strict ownership rules. PrivateFolder creates the path through
 * MakePrivateFolders and then judges the result with unsafeFolder; PrivateFolderIfExists applies
 * the same judgement without creating anything. OpenOwnFile checks one file both before and after
 * opening it. The folder and file checks report failure as false or -1, with a sentence for the
 * user in Why. Separately, one process-wide StateFiles object, swapped under a mutex, carries the
 * writes.
 */
#include "printsys/state_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace printsys {
namespace {

// The mutex guards the pointer only, not the writes made through the object it points to.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<StateFiles> files = std::make_shared<StateFiles>();
};

Installed& installed() {
  // Never destroyed: jobs may still write during exit.
  static Installed* i = new Installed;
  return *i;
}

std::string octal(mode_t Mode) {
  char b[8];
  std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(Mode & 07777));
  return b;
}

// Why St, the folder Dir, is not one the print system keeps files in; ""
// when it is.
std::string unsafeFolder(const std::string& Dir, const std::string& What, const struct stat& St) {
  const std::string named = What + " '" + Dir + "'";
  if (!S_ISDIR(St.st_mode)) return named + " is not a folder";
  if (St.st_uid != ::geteuid())
    return named + " belongs to another user (uid " + std::to_string(St.st_uid) +
           "); the print system keeps a user's files only in a folder of that user's";
  if (St.st_mode & (S_IWGRP | S_IWOTH))
    return named + " may be written by other users (mode " + octal(St.st_mode) +
           "); the print system keeps a user's files only in a folder no one else may write "
           "(chmod go-w it, or choose another folder)";
  return {};
}

std::string noFolder(const std::string& What) {
  return What +
         " cannot be named: HOME is not set and the password database gives no home folder for "
         "this user";
}

}  // namespace

// May take fewer bytes than Length, as write(2) does; carrying on with the rest is left to the
// caller.
ssize_t StateFiles::Write(int Fd, const void* Data, std::size_t Length) {
  return ::write(Fd, Data, Length);
}

// Hands out a shared_ptr copy, so a caller in the middle of writing keeps its object alive even if
// another one is installed meanwhile.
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

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  // Never a shared folder in its place: that would put private files where
  // others may read them.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd pw {};
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles and the lookup runs again; the size
  // limit (1 MiB) ends the loop if it never fits.
  while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
  return {};
}

bool PrivateFolderIfExists(const std::string& Dir, const std::string& What, std::string& Why) {
  if (Dir.empty()) {
    Why = noFolder(What);
    return false;
  }
  struct stat st {};
  if (::stat(Dir.c_str(), &st) != 0) {
    // Only a missing folder counts as fine; another error, such as no permission to look, is a
    // refusal because nothing could be checked.
    if (errno == ENOENT) return true;
    Why = What + " '" + Dir + "': " + std::strerror(errno);
    return false;
  }
  Why = unsafeFolder(Dir, What, st);
  return Why.empty();
}

bool MakePrivateFolders(const std::string& Dir, const std::string& What, std::string& Why) {
  // Each missing folder on the way is made private as it is made.
  for (std::size_t end = Dir.find('/', 1);; end = Dir.find('/', end + 1)) {
    // For "/a/b" the parts are "/a" and then "/a/b", where end is npos and substr takes the whole
    // path. Starting the search at 1 skips the leading slash.
    const std::string part = Dir.substr(0, end);
    // EEXIST is accepted whatever has the name, and the mode of an existing folder is left alone;
    // the caller must check the final folder, as PrivateFolder does.
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      Why = What + " '" + Dir + "' cannot be created (" + part + "): " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  return true;
}

bool PrivateFolder(const std::string& Dir, const std::string& What, std::string& Why) {
  if (Dir.empty()) {
    Why = noFolder(What);
    return false;
  }
  if (!MakePrivateFolders(Dir, What, Why)) return false;
  struct stat st {};
  if (::stat(Dir.c_str(), &st) != 0) {
    Why = What + " '" + Dir + "': " + std::strerror(errno);
    return false;
  }
  // Reached when mkdir met a plain file of that name, since MakePrivateFolders lets EEXIST pass.
  if (!S_ISDIR(st.st_mode)) {
    Why = What + " '" + Dir + "' cannot be created: a file that is not a folder has its name";
    return false;
  }
  Why = unsafeFolder(Dir, What, st);
  return Why.empty();
}

int OpenOwnFile(const std::string& Path, int Flags, mode_t Mode, std::string& Why) {
  auto refuse = [&](const std::string& What, int Errno) {
    Why = "'" + Path + "' " + What;
    // Set last, because building the message may itself change errno.
    errno = Errno;
    return -1;
  };
  // Looked at before opening too: opening a device can have effects of its own.
  struct stat st {};
  if (::lstat(Path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return refuse("is a link, which the print system does not follow", ELOOP);
    if (!S_ISREG(st.st_mode)) return refuse("is not a regular file", EPERM);
  }
  // Truncating waits until the file is known to be ours.
  const int base = (Flags & ~O_TRUNC) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  if ((Flags & O_CREAT) && !(Flags & O_EXCL)) {
    // Opens an existing file first and creates one only if none is there. O_EXCL makes the
    // creation fail if the name appeared in between, and the next round then opens that file; the
    // limit stops an endless race.
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd = ::open(Path.c_str(), base & ~O_CREAT);
      if (fd >= 0 || errno != ENOENT) break;
      fd = ::open(Path.c_str(), base | O_EXCL, Mode);
      if (fd >= 0 || errno != EEXIST) break;
    }
  } else {
    fd = ::open(Path.c_str(), base, Mode);
  }
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) return refuse("is a link, which the print system does not follow", e);
    return refuse(std::string("cannot be opened: ") + std::strerror(e), e);
  }
  std::string why;
  // Stays EPERM when one of the rules below refuses the file; a failed system call replaces it
  // with its own errno.
  int err = EPERM;
  // Examines the open descriptor rather than the path, so the answers hold for the very file that
  // will be written, even if the name now leads elsewhere. Emptying comes last in the chain, so a
  // refused file keeps its contents.
  if (::fstat(fd, &st) != 0) {
    err = errno;
    why = std::string("cannot be examined: ") + std::strerror(err);
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    why = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  } else if (st.st_nlink != 1) {
    why = "has other names (hard links), so it may be another file";
  } else if ((Flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
    err = errno;
    why = std::string("cannot be emptied: ") + std::strerror(err);
  }
  if (!why.empty()) {
    ::close(fd);
    return refuse(why, err);
  }
  const int status = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was added only so that opening could not hang; it is removed again unless the
  // caller asked for it.
  if (status >= 0 && !(Flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace printsys
