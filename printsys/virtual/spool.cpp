#include "printsys/virtual/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "printsys/text.h"
#include "printsys/winspool.h"

namespace printsys::virt {
namespace {

namespace fs = std::filesystem;

class SpoolJob : public JobOutput {
 public:
  SpoolJob(int fd, std::string partPath, std::string finalPath)
      : fd_(fd), part_(std::move(partPath)), final_(std::move(finalPath)) {}
  ~SpoolJob() override {
    if (fd_ >= 0) Abort();
  }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (fd_ < 0) return false;
    if (faults::ShouldFail(faults::Call::WriteJob)) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    while (length > 0) {
      ssize_t n = ::write(fd_, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastError(ERROR_WRITE_FAULT);
        return false;
      }
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Finish() override {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // The finished file takes the job's name; a file of that name that
    // appeared in the meantime is never overwritten.
    if (ok) ok = ::link(part_.c_str(), final_.c_str()) == 0;
    ::unlink(part_.c_str());
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
    return ok;
  }

  void Abort() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(part_.c_str());
  }

  std::string Destination() const override { return final_; }

 private:
  int fd_;
  std::string part_;
  std::string final_;
};

// The highest job number among the folder's files and reservations.
long highestJob(const fs::path& dir) {
  long best = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() < 7 || name[6] != '-') continue;
    char* end = nullptr;
    long n = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() + 6 && n > best) best = n;
  }
  return best;
}

}  // namespace

std::string SpoolFileTitle(const std::u16string& Title) {
  std::string utf8 = Utf16ToUtf8(Title);
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') out.push_back('_');
    else out.push_back(static_cast<char>(c));
  }
  // Cut at 100 bytes without splitting a UTF-8 sequence.
  if (out.size() > 100) {
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") out = "untitled";
  return out;
}

std::unique_ptr<JobOutput> OpenSpoolJob(const std::string& Dir, const JobTicket& Ticket) {
  std::error_code ec;
  fs::create_directories(Dir, ec);
  if (!fs::is_directory(Dir, ec)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string title = SpoolFileTitle(Ticket.title);
  // Reserve a job number by creating its placeholder exclusively, so two
  // programs printing at once never share a number.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    long number = highestJob(Dir) + 1;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%06ld-", number);
    std::string finalPath = Dir + "/" + prefix + title + ".pdf";
    std::string partPath = Dir + "/" + prefix + title + ".pdf.part";
    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (::access(finalPath.c_str(), F_OK) == 0) {  // taken meanwhile
        ::close(fd);
        ::unlink(partPath.c_str());
        continue;
      }
      return std::make_unique<SpoolJob>(fd, partPath, finalPath);
    }
    if (errno != EEXIST) break;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

}  // namespace printsys::virt
