// Byte streams: the abstract stream, files and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Classes.h"

namespace framework {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  String ClassName() const override { return u"TStream"; }

  // Up to Count bytes; the number moved (0 at the end). Raise only on a
  // system failure.
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void Position(std::int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
  virtual std::int64_t Size();
  // Bytes between the position and the end.
  std::int64_t Remaining() { return Size() - Position(); }
  // Copies Count bytes (all the rest when 0) from Source; the number copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// File modes: one access mode, or fmCreate, combined with one sharing mode.
enum : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,  // others may read and write the file meanwhile
  fmCreate = 0xFF00,         // create, or truncate an existing file; read and write
};

class TFileStream : public TStream {
 public:
  // Raises EFCreateError (fmCreate) or EFOpenError when the file cannot be had.
  TFileStream(const String& FileName, unsigned Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  String ClassName() const override { return u"TFileStream"; }

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override;
  const String& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 protected:
  // Adopts an open descriptor (for files made by subclasses).
  TFileStream(const String& FileName, int Fd);
  int fd_ = -1;

 private:
  String fileName_;
};

// A file written beside FileName and renamed over it by Commit, so readers
// never see a half-written file and a failed write leaves the old one. A link
// in a world-writable sticky folder is followed only when it belongs to this
// process's user or to the folder's owner, as the kernel allows for opens, so
// a link planted in a shared folder cannot redirect the write.
// Only a regular file or a new name is replaced so. A character device or a
// named pipe is written to as it is, and "-", /dev/stdout, /dev/stderr and
// /dev/fd/N write to that descriptor of this process (appending where it
// appends); a folder, block device or socket is refused.
class TReplacingFileStream : public TFileStream {
 public:
  // Raises EFCreateError when the new file cannot be created or FileName is
  // of a kind that is never written. A new file is made 0600 (less the
  // umask): settings are their user's.
  explicit TReplacingFileStream(const String& FileName);
  // Without Commit the new file is removed and the old one stays.
  ~TReplacingFileStream() override;
  // Flushes the new file to disk, gives it the old file's owner and group
  // (as far as the process may set them) and permissions, and renames it
  // over the old one; raises EWriteError and keeps the old file.
  void Commit();
  const String& Target() const { return target_; }

 private:
  String target_;
  std::string tempPath_;
  int mode_ = 0;
  bool replaces_ = false;  // an existing file, whose owner and group the new one keeps
  bool streams_ = false;   // written as it is, not replaced (a device, a pipe, a descriptor)
  unsigned owner_ = 0, group_ = 0;
  bool committed_ = false;
};

// An exclusive lock held while a program reads a file, changes it and
// replaces it, so that changes made at once land one after the other: the
// lock is taken on "NAME.lock" beside the file a name finally stands for,
// made 0600 and kept, and only ever a regular file of this user that is not
// a link. A name that is written as it is (a device, a pipe, a descriptor)
// takes no lock.
class TFileUpdateLock {
 public:
  // Waits for the lock; raises EFCreateError when it cannot be had.
  explicit TFileUpdateLock(const String& FileName);
  ~TFileUpdateLock();
  TFileUpdateLock(const TFileUpdateLock&) = delete;
  TFileUpdateLock& operator=(const TFileUpdateLock&) = delete;

 private:
  int fd_ = -1;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> Bytes) : data_(std::move(Bytes)) {}
  TMemoryStream(const void* Bytes, std::size_t Count);
  String ClassName() const override { return u"TMemoryStream"; }

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t Value);
  void Clear();
  const std::uint8_t* Memory() const { return data_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  void LoadFromFile(const String& FileName);
  void SaveToFile(const String& FileName);

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

// Stream files (settings files, form resources) are kilobytes; reading one
// whole stops here, so a huge or endless input is refused, not swallowed.
constexpr std::int64_t kMaxStreamFileBytes = 16 * 1024 * 1024;

// The whole content of a regular file or a pipe, at most MaxBytes of it.
// Raises EFOpenError when the file cannot be opened or is neither (a folder,
// a device), EReadError when it holds more than MaxBytes. A named pipe that
// no program writes to reads as empty instead of waiting for a writer.
std::vector<std::uint8_t> ReadFileBounded(const String& FileName,
                                          std::int64_t MaxBytes = kMaxStreamFileBytes);

// The system calls through which file streams change files on disk: one
// seam, so that a test can stand in for a full or failing disk. The installed
// calls are shared by all threads; install a replacement before the streams
// that should use it are made, and remove it after they are gone.
namespace fileseam {
class Calls {
 public:
  virtual ~Calls() = default;
  // As write(2) and rename(2).
  virtual long Write(int Fd, const void* Buffer, std::size_t Count);
  virtual int Rename(const char* From, const char* To);
};
// The calls in use: the installed replacement, or the system's.
Calls& Current();
// Null returns to the system's calls.
void Install(Calls* Replacement);
}  // namespace fileseam

}  // namespace framework
