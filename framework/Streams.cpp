#include "framework/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace framework {
namespace {

std::int64_t writeBudget = -1;  // bytes file writes may still take; -1 unlimited
bool failReplace = false;

String errnoText(int err) { return FromUtf8(std::strerror(err)); }

String quoted(const String& FileName) { return u"\"" + FileName + u"\""; }

// The process's file-creation mask, read without changing it for good.
mode_t currentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

namespace filefaults {
void FailWritesAfter(std::int64_t Bytes) { writeBudget = Bytes; }
void FailReplace(bool Fail) { failReplace = Fail; }
void Clear() {
  writeBudget = -1;
  failReplace = false;
}
}  // namespace filefaults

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
  int flags = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0)
    throw EFOpenError(u"Cannot open file " + quoted(FileName) + u". " + errnoText(errno));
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
  if (writeBudget >= 0) {
    if (writeBudget == 0) throw EWriteError(u"Cannot write file " + quoted(fileName_) + u". " + errnoText(ENOSPC));
    Count = std::min(Count, writeBudget);
    writeBudget -= Count;
  }
  ssize_t n;
  do n = ::write(fd_, Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, SSIZE_MAX)));
  while (n < 0 && errno == EINTR);
  if (n < 0) throw EWriteError(u"Cannot write file " + quoted(fileName_) + u". " + errnoText(errno));
  return n;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  if (r < 0) throw EReadError(u"Cannot seek in file " + quoted(fileName_) + u". " + errnoText(errno));
  return r;
}

std::int64_t TFileStream::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return TStream::Size();
  return st.st_size;
}

// ------------------------------------------------------- TReplacingFileStream

namespace {

// The file a name finally stands for, so that replacing a link replaces what
// it points at and leaves the link.
std::string resolveTarget(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  return out;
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

}  // namespace

TReplacingFileStream::TReplacingFileStream(const String& FileName)
    : TFileStream(FileName, -1), target_(FileName) {
  std::string target = resolveTarget(ToUtf8(FileName));
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      throw EFCreateError(u"Cannot create file " + quoted(FileName) + u". " + errnoText(EISDIR));
    // Renaming over a file one may not write would get round its protection.
    if (::access(target.c_str(), W_OK) != 0)
      throw EFCreateError(u"Cannot create file " + quoted(FileName) + u". " + errnoText(errno));
    mode_ = static_cast<int>(st.st_mode & 07777);
  } else {
    mode_ = static_cast<int>(0666 & ~currentUmask());
  }
  fd_ = makeTemp(target, tempPath_);
  if (fd_ < 0)
    throw EFCreateError(u"Cannot create file " + quoted(FileName) + u". " + errnoText(errno));
  target_ = FromUtf8(target);
}

TReplacingFileStream::~TReplacingFileStream() {
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void TReplacingFileStream::Commit() {
  auto fail = [&](int err) {
    throw EWriteError(u"Cannot write file " + quoted(target_) + u". " + errnoText(err));
  };
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(errno);
  if (::fsync(fd_) != 0) fail(errno);
  if (failReplace) fail(EIO);
  if (::rename(tempPath_.c_str(), ToUtf8(target_).c_str()) != 0) fail(errno);
  committed_ = true;
}

// -------------------------------------------------------------- TMemoryStream

TMemoryStream::TMemoryStream(const void* Bytes, std::size_t Count)
    : data_(static_cast<const std::uint8_t*>(Bytes), static_cast<const std::uint8_t*>(Bytes) + Count) {}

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
                      : Origin == TSeekOrigin::soCurrent  ? pos_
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
