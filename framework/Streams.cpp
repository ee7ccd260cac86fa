#include "framework/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printsys/state_files.h"

namespace framework {
namespace {

String errnoText(int err) { return FromUtf8(std::strerror(err)); }

String quoted(const String& FileName) { return u"\"" + FileName + u"\""; }

// The process's file-creation mask, read without changing it for good.
mode_t currentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

namespace fileseam {
namespace {
std::atomic<Calls*> installed{nullptr};
}  // namespace

long Calls::Write(int Fd, const void* Buffer, std::size_t Count) {
  return ::write(Fd, Buffer, Count);
}
int Calls::Rename(const char* From, const char* To) { return ::rename(From, To); }

Calls& Current() {
  static Calls system;
  Calls* c = installed.load(std::memory_order_acquire);
  return c ? *c : system;
}

void Install(Calls* Replacement) { installed.store(Replacement, std::memory_order_release); }
}  // namespace fileseam

// -------------------------------------------------------------------- TStream

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    std::int64_t n = Read(p + done, Count - done);
    if (n <= 0) throw EReadError(u"Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  auto* p = static_cast<const std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    std::int64_t n = Write(p + done, Count - done);
    if (n <= 0) throw EWriteError(u"Stream write error");
    done += n;
  }
}

std::int64_t TStream::Size() {
  std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
  std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.Position(0);
    Count = Source.Size();
  }
  std::uint8_t buf[16384];
  std::int64_t left = Count;
  while (left > 0) {
    std::int64_t n = std::min<std::int64_t>(left, sizeof buf);
    Source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return Count;
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const String& FileName, unsigned Mode) : fileName_(FileName) {
  const std::string path = ToUtf8(FileName);
  // Files are never locked against other processes here, so every sharing
  // mode amounts to fmShareDenyNone.
  if ((Mode & 0xFF00) == fmCreate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw EFCreateError(u"Cannot create file " + quoted(FileName) + u". " + errnoText(errno));
    return;
  }
  int flags = (Mode & 3) == fmOpenWrite       ? O_WRONLY
              : (Mode & 3) == fmOpenReadWrite ? O_RDWR
                                              : O_RDONLY;
  // Opening a named pipe waits for its other end; without blocking the open
  // returns at once (reading a pipe nobody writes to then ends at once).
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0)
    throw EFOpenError(u"Cannot open file " + quoted(FileName) + u". " + errnoText(errno));
  const int status = ::fcntl(fd_, F_GETFL);
  if (status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
}

TFileStream::TFileStream(const String& FileName, int Fd) : fd_(Fd), fileName_(FileName) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do n = ::read(fd_, Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, SSIZE_MAX)));
  while (n < 0 && errno == EINTR);
  if (n < 0) throw EReadError(u"Cannot read file " + quoted(fileName_) + u". " + errnoText(errno));
  return n;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  fileseam::Calls& calls = fileseam::Current();
  long n;
  do
    n = calls.Write(fd_, Buffer,
                    static_cast<std::size_t>(std::min<std::int64_t>(Count, SSIZE_MAX)));
  while (n < 0 && errno == EINTR);
  if (n < 0)
    throw EWriteError(u"Cannot write file " + quoted(fileName_) + u". " + errnoText(errno));
  return n;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
               : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  if (r < 0)
    throw EReadError(u"Cannot seek in file " + quoted(fileName_) + u". " + errnoText(errno));
  return r;
}

std::int64_t TFileStream::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return TStream::Size();
  return st.st_size;
}

// ------------------------------------------------------- TReplacingFileStream

namespace {

// A link in a world-writable sticky folder (such as /tmp) may be followed
// only when it is the follower's own or the folder owner's.
bool mayFollow(const struct stat& Link, const struct stat& Folder) {
  if (!(Folder.st_mode & S_ISVTX) || !(Folder.st_mode & S_IWOTH)) return true;
  return Link.st_uid == ::geteuid() || Link.st_uid == Folder.st_uid;
}

// The file a name finally stands for, so that replacing a link replaces what
// it points at and leaves the link. Walks the name one part at a time, as the
// kernel does, applying the sticky-folder rule to every link on the way.
// Returns 0, or the error that stops the walk (EACCES for a refused link).
// A missing last part is the file to create; a missing folder is left to the
// creation to report.
int resolveTarget(const std::string& Path, std::string& Out) {
  std::vector<std::string> rest;  // parts still to walk, the next one last
  auto pushParts = [&rest](const std::string& p) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  std::string done;  // the resolved folder so far, "" for the root
  if (Path.empty() || Path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return errno;
    std::string c = cwd;
    std::free(cwd);
    if (c != "/") done = c;
  }
  pushParts(Path);
  int links = 0;
  while (!rest.empty()) {
    std::string part = rest.back();
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && rest.empty()) {  // a new file
        done = next;
        break;
      }
      Out = Path;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    struct stat folder;
    if (::stat(done.empty() ? "/" : done.c_str(), &folder) != 0) return errno;
    if (!mayFollow(st, folder)) return EACCES;
    if (++links > 40) return ELOOP;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= buf.size()) return ENAMETOOLONG;
    const std::string to(buf.data(), static_cast<std::size_t>(n));
    if (!to.empty() && to[0] == '/') done.clear();
    pushParts(to);
  }
  Out = done.empty() ? "/" : done;
  return 0;
}

int makeTemp(const std::string& target, std::string& tempPath) {
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  tempPath = dir + "." + base + ".XXXXXX";
  std::vector<char> tmpl(tempPath.begin(), tempPath.end());
  tmpl.push_back('\0');
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) tempPath.assign(tmpl.data());
  return fd;
}

// The descriptor a name stands for when it names one of this process's
// open files ("-" and /dev/stdout are standard output): writing goes to that
// very descriptor, so an appending shell redirection keeps appending. -1
// for any other name.
int namedDescriptor(const std::string& Name) {
  if (Name == "-" || Name == "/dev/stdout") return STDOUT_FILENO;
  if (Name == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (Name.compare(0, n, prefix) != 0 || Name.size() == n || Name.size() > n + 9) continue;
    if (Name.find_first_not_of("0123456789", n) != std::string::npos) return -1;
    return std::atoi(Name.c_str() + n);
  }
  return -1;
}

// Why a file of this kind is not written to, for the error message.
const char16_t* refusedKind(mode_t Mode) {
  if (S_ISDIR(Mode)) return u"It is a folder";
  if (S_ISBLK(Mode)) return u"It is a block device, which is never written to as a file";
  if (S_ISSOCK(Mode)) return u"It is a socket, which cannot be written to as a file";
  return u"It is not a regular file, a character device or a pipe";
}

}  // namespace

TReplacingFileStream::TReplacingFileStream(const String& FileName)
    : TFileStream(FileName, -1), target_(FileName) {
  auto refuse = [&](const String& Why) {
    throw EFCreateError(u"Cannot create file " + quoted(FileName) + u". " + Why);
  };
  if (const int own = namedDescriptor(ToUtf8(FileName)); own >= 0) {
    fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) refuse(errnoText(errno));
    streams_ = true;
    return;
  }
  std::string target;
  if (const int err = resolveTarget(ToUtf8(FileName), target); err == EACCES) {
    refuse(u"It is a link in a folder anyone may write to, and it belongs to another user");
  } else if (err != 0) {
    refuse(errnoText(err));
  }
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Replacing a device node or a pipe by a file would break whatever uses
      // it: it is written to as it is. A pipe nobody reads is an error, not a
      // wait for a reader.
      fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0)
        refuse(errno == ENXIO ? String(u"It is a named pipe that no program reads")
                              : errnoText(errno));
      const int status = ::fcntl(fd_, F_GETFL);
      if (status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
      struct stat opened;
      if (::fstat(fd_, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode)))
        refuse(u"It changed while it was opened");
      streams_ = true;
      target_ = FromUtf8(target);
      return;
    }
    if (!S_ISREG(st.st_mode)) refuse(refusedKind(st.st_mode));
    // Renaming over a file one may not write would get round its protection.
    if (::access(target.c_str(), W_OK) != 0) refuse(errnoText(errno));
    mode_ = static_cast<int>(st.st_mode & 07777);
    replaces_ = true;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else {
    // A user's settings are the user's own.
    mode_ = static_cast<int>(0600 & ~currentUmask());
  }
  fd_ = makeTemp(target, tempPath_);
  if (fd_ < 0) refuse(errnoText(errno));
  target_ = FromUtf8(target);
}

TReplacingFileStream::~TReplacingFileStream() {
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void TReplacingFileStream::Commit() {
  if (streams_) {
    committed_ = true;  // every byte went out as it was written
    return;
  }
  auto fail = [&](int err) {
    throw EWriteError(u"Cannot write file " + quoted(target_) + u". " + errnoText(err));
  };
  // Owner first: changing it clears the set-id bits the mode may restore.
  // A process that may not give the file away keeps at least the group if
  // it may, and otherwise the file becomes its own, as any new file would.
  struct stat mine;
  if (replaces_ && ::fstat(fd_, &mine) == 0 && (mine.st_uid != owner_ || mine.st_gid != group_)) {
    if (::fchown(fd_, owner_, group_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(errno);
  if (::fsync(fd_) != 0) fail(errno);
  if (fileseam::Current().Rename(tempPath_.c_str(), ToUtf8(target_).c_str()) != 0) fail(errno);
  committed_ = true;
}

// ------------------------------------------------------------ TFileUpdateLock

TFileUpdateLock::TFileUpdateLock(const String& FileName) {
  auto refuse = [&](const String& Why) {
    throw EFCreateError(u"Cannot lock file " + quoted(FileName) + u". " + Why);
  };
  if (namedDescriptor(ToUtf8(FileName)) >= 0) return;
  std::string target;
  if (const int err = resolveTarget(ToUtf8(FileName), target); err == EACCES)
    refuse(u"It is a link in a folder anyone may write to, and it belongs to another user");
  else if (err != 0)
    refuse(errnoText(err));
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;  // not replaced
  std::string why;
  fd_ = printsys::OpenOwnFile(target + ".lock", O_RDWR | O_CREAT, 0600, why);
  if (fd_ < 0) refuse(FromUtf8("The lock file " + why));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    refuse(u"The lock cannot be taken: " + errnoText(err));
  }
}

TFileUpdateLock::~TFileUpdateLock() {
  if (fd_ >= 0) ::close(fd_);
}

// -------------------------------------------------------------- TMemoryStream

TMemoryStream::TMemoryStream(const void* Bytes, std::size_t Count)
    : data_(static_cast<const std::uint8_t*>(Bytes),
            static_cast<const std::uint8_t*>(Bytes) + Count) {}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (Count <= 0 || pos_ >= size) return 0;
  std::int64_t n = std::min(Count, size - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  std::int64_t end = pos_ + Count;
  if (end > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + pos_, Buffer, static_cast<std::size_t>(Count));
  pos_ = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                      : Origin == TSeekOrigin::soCurrent ? pos_
                                                         : static_cast<std::int64_t>(data_.size());
  std::int64_t p = base + Offset;
  if (p < 0) throw EReadError(u"Stream seek before its start");
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(std::int64_t Value) {
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(Value, 0)));
  pos_ = std::min(pos_, static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

std::vector<std::uint8_t> ReadFileBounded(const String& FileName, std::int64_t MaxBytes) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
  struct stat st;
  if (::fstat(f.Handle(), &st) != 0)
    throw EFOpenError(u"Cannot open file " + quoted(FileName) + u". " + errnoText(errno));
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    throw EFOpenError(u"Cannot open file " + quoted(FileName) +
                      u". It is not a regular file or a pipe");
  auto tooLarge = [&] {
    return EReadError(u"File " + quoted(FileName) + u" is larger than " +
                      FromUtf8(std::to_string(MaxBytes)) +
                      u" bytes, more than any file of this kind holds");
  };
  if (S_ISREG(st.st_mode) && st.st_size > MaxBytes) throw tooLarge();
  // Read to the end rather than to the size fstat gave: a pipe has none,
  // and a file may grow meanwhile.
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  while (std::int64_t n = f.Read(buf, sizeof buf)) {
    if (static_cast<std::int64_t>(bytes.size()) + n > MaxBytes) throw tooLarge();
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

void TMemoryStream::LoadFromFile(const String& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
  std::int64_t n = f.Size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  f.ReadBuffer(bytes.data(), n);
  data_ = std::move(bytes);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const String& FileName) {
  TFileStream f(FileName, fmCreate);
  f.WriteBuffer(data_.data(), Size());
}

}  // namespace framework
