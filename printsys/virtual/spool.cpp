#include "printsys/virtual/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "printsys/devmode.h"
#include "printsys/render/renderer.h"
#include "printsys/state_files.h"
#include "printsys/text.h"
#include "printsys/winspool.h"

namespace printsys::virt {
namespace {

namespace fs = std::filesystem;

// The settings a job prints with, read from its block (a block too short to
// hold them gives a plain one-copy job).
DEVMODEW jobSettings(const JobTicket& Ticket) {
  DEVMODEW dm{};
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmColor = DMCOLOR_MONOCHROME;
  dm.dmDuplex = DMDUP_SIMPLEX;
  if (Ticket.devmode.size() >= sizeof(DEVMODEW)) std::memcpy(&dm, Ticket.devmode.data(), sizeof dm);
  return dm;
}

// Writes Text to a new file at Path whole and flushed to disk; false (and no
// file) on failure.
bool writeNewFile(const std::string& Path, const std::string& Text) {
  std::string why;
  const int fd = OpenOwnFile(Path, O_WRONLY | O_CREAT | O_EXCL, 0600, why);
  if (fd < 0) return false;
  bool ok = true;
  const char* data = Text.data();
  std::size_t left = Text.size();
  while (ok && left > 0) {
    const ssize_t n = CurrentStateFiles()->Write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(Path.c_str());
  return ok;
}

// The spool folder's lock, held while a program picks a job number (and
// removes what dead jobs left) or puts a finished job's files in place, so
// that no program reads the folder half-way through another's change.
class FolderLock {
 public:
  explicit FolderLock(const std::string& Dir)
      : fd_(::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class SpoolJob : public JobOutput {
 public:
  SpoolJob(int fd, std::string dir, std::string partPath, std::string finalPath,
           const JobTicket& Ticket)
      : fd_(fd),
        dir_(std::move(dir)),
        part_(std::move(partPath)),
        final_(std::move(finalPath)),
        printer_(Ticket.printer),
        title_(Ticket.title),
        settings_(jobSettings(Ticket)),
        layout_(Ticket.layout) {}
  ~SpoolJob() override {
    if (fd_ >= 0) Abort();
  }

  const DocumentFormat& Format() const override { return render::PdfFormat(); }
  // The PDF stands for the paper, so it holds every copy itself.
  bool HoldsCopies() const override { return true; }

  void PageCount(int Pages) override { pages_ = Pages; }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (fd_ < 0) return false;
    const std::shared_ptr<StateFiles> files = CurrentStateFiles();
    while (length > 0) {
      ssize_t n = files->Write(fd_, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed("cannot be written", errno);
      }
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Finish() override {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    if (!ok) failed("cannot be written", errno);
    // The ticket takes its name first, so whoever sees the PDF finds it
    // beside; the finished file takes the job's name; a file of either name
    // that appeared in the meantime is never overwritten. The part is renamed
    // and removed while its lock is held, so no other program takes it for
    // the part of a dead job.
    const std::string ticket = final_ + ".json";
    const std::string ticketPart = ticket + ".part";
    bool ticketPlaced = false;
    // Only a ticket part this job made is removed below: a file that took
    // the name meanwhile is someone else's.
    const bool ticketPartMade = ok && writeNewFile(ticketPart, TicketJson() + "\n");
    if (ok && !ticketPartMade) {
      ok = false;
      failedWith("the job ticket '" + ticketPart + "' cannot be written", errno);
    }
    // The job's files change names under the folder's lock, so a program
    // choosing a number sees the part or the PDF, never neither.
    const FolderLock lock(dir_);
    if (ok && !lock.Held()) {
      ok = false;
      failedWith("the spool folder '" + dir_ + "' cannot be locked", lock.Error());
    }
    if (ok) {
      ticketPlaced = ::link(ticketPart.c_str(), ticket.c_str()) == 0;
      if (!ticketPlaced) {
        ok = false;
        failedWith("the job ticket '" + ticket + "' cannot be made", errno);
      }
    }
    if (ticketPartMade) ::unlink(ticketPart.c_str());
    bool linked = false;
    if (ok) {
      linked = ::link(part_.c_str(), final_.c_str()) == 0;
      if (!linked) {
        ok = false;
        failedWith("the spool file '" + final_ + "' cannot be made", errno);
      }
    }
    ::unlink(part_.c_str());
    const bool closed = ::close(fd_) == 0;
    if (!closed && linked) failed("cannot be written", errno);
    ok = closed && linked;
    fd_ = -1;
    if (linked && !ok) ::unlink(final_.c_str());
    if (!ok && ticketPlaced) ::unlink(ticket.c_str());
    return ok;
  }

  // What the job asked for, in the values `zmsetprinter set` takes.
  std::string TicketJson() const {
    const DEVMODEW& d = settings_;
    nlohmann::json j = {
        {"printer", Utf16ToUtf8(printer_)},
        {"title", Utf16ToUtf8(title_)},
        {"pages", pages_},
        {"copies", layout_.copies},
        {"collate", layout_.collate ? 1 : 0},
        {"duplex", d.dmDuplex},
        {"color", d.dmColor},
        {"paper",
         {{"number", static_cast<WORD>(d.dmPaperSize)},
          {"width", d.dmPaperWidth},
          {"length", d.dmPaperLength}}},
        {"bin", static_cast<WORD>(d.dmDefaultSource)},
        {"orientation", d.dmOrientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait"},
        {"resolution", {d.dmPrintQuality, d.dmYResolution}},
    };
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  void Abort() override {
    if (fd_ < 0) return;
    ::unlink(part_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

  std::string Destination() const override { return final_; }
  std::string FailureText() const override { return failure_; }

 private:
  // Records the first failure of the job's files; always false.
  bool failed(const char* What, int Errno) {
    return failedWith("the spool file '" + part_ + "' " + What, Errno);
  }
  bool failedWith(const std::string& What, int Errno) {
    if (failure_.empty()) failure_ = What + ": " + std::strerror(Errno);
    SetLastError(ERROR_WRITE_FAULT, failure_);
    return false;
  }

  std::string failure_;
  int fd_;
  std::string dir_;
  std::string part_;
  std::string final_;
  std::u16string printer_, title_;
  DEVMODEW settings_;
  DocumentLayout layout_;
  int pages_ = 0;
};

// Job numbers have six digits or more; past this one they start again at the
// lowest number no file of the folder uses.
constexpr long kLastJobNumber = 999999999999L;
constexpr std::size_t kMaxJobDigits = 12;
constexpr char kPartSuffix[] = ".pdf.part";

// The job number a spool file's name starts with ("000042-Title.pdf"); -1
// for a name of another form.
long jobNumberOf(const std::string& name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits < 6 || digits > kMaxJobDigits || digits >= name.size() || name[digits] != '-')
    return -1;
  return std::strtol(name.c_str(), nullptr, 10);
}

bool endsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Removes Path when it is the part file of a job that died: a regular file of
// this user (never a link), no live job holding its lock, and empty or the
// start of a PDF, as a job that was killed leaves it. Anything else is kept.
bool removeIfDeadPart(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  char head[5] = {};
  const bool candidate = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (candidate) {
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    struct stat now {};
    // Still the same file under that name, and it looks like our output.
    if ((n == 0 || (n == 5 && std::memcmp(head, "%PDF-", 5) == 0)) &&
        ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

bool missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Removes Path, a ticket ("….pdf.json") or the part of one, when its job is
// over and left no PDF: a job that lives keeps its part file until its PDF
// has its name, so a ticket whose job has neither is an orphan. The part is
// looked for before the PDF, so a job finishing in between is never taken
// for a dead one. Only a regular file of this user that reads as a ticket
// (a JSON object, or empty for a part) is removed.
bool removeIfOrphanTicket(const fs::path& dir, const std::string& name) {
  const std::string stem = name.substr(0, name.find(".pdf.json") + 4);  // "….pdf"
  const std::string path = (dir / name).string();
  if (!missing((dir / (stem + ".part")).string()) || !missing((dir / stem).string())) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  char head = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_size < (1 << 20)) {
    const ssize_t n = ::pread(fd, &head, 1, 0);
    struct stat now {};
    if ((n == 1 ? head == '{' : n == 0 && endsWith(name, ".part")) &&
        ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// Removes the parts of dead jobs and their orphan tickets, and gives the next
// job number: one past the highest of the folder's files, or the lowest free
// one once the numbers ran out; 0 when none is free. Called with the spool
// folder's lock held, so no other program picks a number meanwhile.
long nextJobNumber(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (jobNumberOf(name) >= 0) names.push_back(std::move(name));
  }
  // Every name read counts, but for what is removed here: a file that went
  // meanwhile may have made way for one of the same number.
  std::set<std::string> removed;
  for (const std::string& name : names)
    if (endsWith(name, kPartSuffix) && removeIfDeadPart((dir / name).string()))
      removed.insert(name);
  for (const std::string& name : names)
    if ((endsWith(name, ".pdf.json") || endsWith(name, ".pdf.json.part")) &&
        removeIfOrphanTicket(dir, name))
      removed.insert(name);
  std::set<long> used;
  for (const std::string& name : names)
    if (!removed.count(name)) used.insert(jobNumberOf(name));
  if (used.empty()) return 1;
  if (*used.rbegin() < kLastJobNumber) return *used.rbegin() + 1;
  long n = 1;
  for (long u : used) {
    if (u > n) break;
    if (u == n) ++n;
  }
  return n <= kLastJobNumber ? n : 0;
}

}  // namespace

std::string SpoolFileTitle(const std::u16string& Title) {
  std::string utf8 = Utf16ToUtf8(Title);
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
      out.push_back('_');
    else
      out.push_back(static_cast<char>(c));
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
  // A user's print-out is private: the folder is the user's alone.
  std::string why;
  if (!PrivateFolder(Dir, "the spool folder", why)) {
    SetLastError(ERROR_ACCESS_DENIED, why);
    return nullptr;
  }
  // One program at a time picks a number and reserves it by creating its
  // part file, so jobs never share a number whatever their titles. The lock
  // is the folder's own, so no lock file lies among the jobs.
  const FolderLock lock(Dir);
  if (!lock.Held()) {
    SetLastError(ERROR_ACCESS_DENIED,
                 "the spool folder '" + Dir + "' cannot be locked: " + std::strerror(lock.Error()));
    return nullptr;
  }
  const std::string title = SpoolFileTitle(Ticket.title);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const long number = nextJobNumber(Dir);
    if (number <= 0) break;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%06ld-", number);
    std::string finalPath = Dir + "/" + prefix + title + ".pdf";
    std::string partPath = Dir + "/" + prefix + title + kPartSuffix;
    const int fd = OpenOwnFile(partPath, O_WRONLY | O_CREAT | O_EXCL, 0600, why);
    if (fd >= 0) {
      // The part's lock tells other programs the job is alive.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      return std::make_unique<SpoolJob>(fd, Dir, partPath, finalPath, Ticket);
    }
    // A file no job of ours made took the name: try the next number.
    if (errno != EEXIST) {
      SetLastError(ERROR_ACCESS_DENIED, "the spool file " + why);
      return nullptr;
    }
  }
  SetLastError(ERROR_ACCESS_DENIED, "no free job number in the spool folder '" + Dir + "'");
  return nullptr;
}

}  // namespace printsys::virt
