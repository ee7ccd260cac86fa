#include "printsys/forms_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "printsys/state_files.h"
#include "printsys/text.h"
#include "printsys/winspool.h"

namespace printsys {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int kFormatVersion = 1;
// The driver keeps paper sizes in 16-bit tenths of a millimetre.
constexpr LONG kMaxSizeMicrons = 32767L * 100;
// A longer name would not fit the driver's 64-character paper-name slot.
constexpr std::size_t kMaxNameChars = PAPERNAME_SLOT - 1;
// The largest database this code writes (every paper number taken, each name
// at its longest) is about 11 MiB; anything larger is not ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;
// What the lock file holds while a writer has a temporary file open: its name
// and identity, so the next writer removes exactly that file and no other.
constexpr char kTemporaryRecord[] = "temporary ";

struct Contents {
  WORD nextPaper = kFirstFormPaper;
  std::vector<StoredForm> forms;
  // Keys of the file this code does not know (a newer program's), kept as
  // they are when the file is rewritten: the file's own and each form's.
  json extra = json::object();
  std::map<std::u16string, json> formExtra;
};

// The keys this code reads and writes; any other is kept.
constexpr const char* kRootKeys[] = {"version", "nextPaperNumber", "forms"};
constexpr const char* kFormKeys[] = {"name", "paperNumber", "otherPaperNumbers", "size",
                                     "imageableArea"};

template <std::size_t N>
json unknownKeys(const json& object, const char* const (&known)[N]) {
  json out = json::object();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::find_if(std::begin(known), std::end(known),
                     [&](const char* k) { return it.key() == k; }) == std::end(known))
      out[it.key()] = it.value();
  return out;
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

DWORD errnoToError(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return ERROR_WRITE_FAULT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool fail(DWORD code, std::string detail) {
  SetLastError(code, std::move(detail));
  return false;
}

// A system call's failure on Path, named for the user.
bool failErrno(const std::string& path, int e) {
  return fail(errnoToError(e), path + ": " + std::strerror(e));
}

bool failDamaged(const std::string& path, const std::string& why) {
  return fail(ERROR_FILE_CORRUPT,
              path + ": " + why + "; the forms database is left as it is, repair or remove it");
}

// Reads up to Limit + 1 bytes, so a caller sees that a file is too long
// without reading all of it.
bool readAll(int fd, std::string& out, std::size_t limit) {
  out.clear();
  char buf[8192];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool writeAll(int fd, const std::string& data) {
  const std::shared_ptr<StateFiles> files = CurrentStateFiles();
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = files->Write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool validName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  for (char16_t c : name)
    if (c == 0) return false;
  // Lone surrogates would not survive the file's UTF-8.
  return Utf8ToUtf16(Utf16ToUtf8(name)) == name;
}

// A control character or line break: a paper name holding one would break
// every list and line that shows it. Files of earlier versions may hold
// such names; they are still read, so the form can be deleted.
bool isControl(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool validNewName(const std::u16string& name) {
  return validName(name) && std::none_of(name.begin(), name.end(), isControl);
}

// Why validNewName refused Name, for the user.
std::string whyNameInvalid(const std::u16string& name) {
  if (name.empty()) return "a form needs a name";
  if (name.size() > kMaxNameChars)
    return "the form name has " + std::to_string(name.size()) + " characters; at most " +
           std::to_string(kMaxNameChars) + " fit";
  if (!validName(name)) return "the form name holds a NUL or a character that cannot be stored";
  const auto c = std::find_if(name.begin(), name.end(), isControl);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
  return std::string("the form name holds a control character (") + code +
         (*c == u'\n' ? ", a newline" : "") + "); a paper name must be one line of text";
}

bool validGeometry(const SIZEL& size, const RECTL& area) {
  return size.cx > 0 && size.cy > 0 && size.cx <= kMaxSizeMicrons && size.cy <= kMaxSizeMicrons &&
         area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
         area.right <= size.cx && area.bottom <= size.cy;
}

// The integer V holds, when it is one from Lo to Hi. Integers past the
// signed 64-bit range arrive as unsigned ones; neither kind may wrap on its way.
bool integerIn(const json& v, long long lo, long long hi, long long& out) {
  if (v.is_number_unsigned()) {
    const unsigned long long u = v.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(hi)) return false;
    out = static_cast<long long>(u);
  } else if (v.is_number_integer()) {
    out = v.get<long long>();
  } else {
    return false;
  }
  return out >= lo && out <= hi;
}

bool paperNumberIn(const json& v, WORD& out) {
  long long n = 0;
  if (!integerIn(v, kFirstFormPaper, kLastFormPaper, n)) return false;
  out = static_cast<WORD>(n);
  return true;
}

// A size or offset in thousandths of a millimetre; larger ones no driver holds.
bool micronsIn(const json& v, LONG& out) {
  long long n = 0;
  if (!integerIn(v, 0, kMaxSizeMicrons, n)) return false;
  out = static_cast<LONG>(n);
  return true;
}

// Parses the file's text; false when it is not a database this code wrote.
bool parse(const std::string& text, Contents& out) {
  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return false;
  auto version = root.find("version");
  auto next = root.find("nextPaperNumber");
  auto forms = root.find("forms");
  if (version == root.end() || !version->is_number_integer() || *version != kFormatVersion)
    return false;
  if (next == root.end() || !paperNumberIn(*next, out.nextPaper)) return false;
  if (forms == root.end() || !forms->is_array()) return false;
  out.forms.clear();
  out.formExtra.clear();
  out.extra = unknownKeys(root, kRootKeys);
  std::set<std::u16string> names;
  std::set<WORD> numbers;
  for (const json& f : *forms) {
    if (!f.is_object()) return false;
    auto name = f.find("name");
    auto number = f.find("paperNumber");
    auto others = f.find("otherPaperNumbers");
    auto size = f.find("size");
    auto area = f.find("imageableArea");
    if (name == f.end() || !name->is_string() || number == f.end() || size == f.end() ||
        !size->is_array() || size->size() != 2 || area == f.end() || !area->is_array() ||
        area->size() != 4 || (others != f.end() && !others->is_array()))
      return false;
    StoredForm s;
    s.form.flags = FORM_USER;
    s.form.name = Utf8ToUtf16(name->get<std::string>());
    RECTL& a = s.form.imageableArea;
    if (!paperNumberIn(*number, s.paperNumber) || !micronsIn((*size)[0], s.form.size.cx) ||
        !micronsIn((*size)[1], s.form.size.cy) || !micronsIn((*area)[0], a.left) ||
        !micronsIn((*area)[1], a.top) || !micronsIn((*area)[2], a.right) ||
        !micronsIn((*area)[3], a.bottom))
      return false;
    if (!validName(s.form.name) || !validGeometry(s.form.size, s.form.imageableArea)) return false;
    if (!names.insert(s.form.name).second || !numbers.insert(s.paperNumber).second) return false;
    if (others != f.end()) {
      for (const json& o : *others) {
        WORD n = 0;
        // A number is one form's only, or a setting could name two forms.
        if (!paperNumberIn(o, n) || !numbers.insert(n).second) return false;
        s.otherNumbers.push_back(n);
      }
    }
    json extra = unknownKeys(f, kFormKeys);
    if (!extra.empty()) out.formExtra[s.form.name] = std::move(extra);
    out.forms.push_back(std::move(s));
  }
  return true;
}

std::string serialise(const Contents& c) {
  json forms = json::array();
  for (const auto& s : c.forms) {
    const RECTL& a = s.form.imageableArea;
    auto extra = c.formExtra.find(s.form.name);
    json f = extra == c.formExtra.end() ? json::object() : extra->second;
    f["name"] = Utf16ToUtf8(s.form.name);
    f["paperNumber"] = s.paperNumber;
    if (!s.otherNumbers.empty()) f["otherPaperNumbers"] = s.otherNumbers;
    f["size"] = {s.form.size.cx, s.form.size.cy};
    f["imageableArea"] = {a.left, a.top, a.right, a.bottom};
    forms.push_back(std::move(f));
  }
  json root = c.extra;
  root["version"] = kFormatVersion;
  root["nextPaperNumber"] = c.nextPaper;
  root["forms"] = std::move(forms);
  return root.dump(2) + "\n";
}

// Reads the database; a missing file is an empty one. Only a regular file of
// bounded size is read, and opening never waits (as it would on a FIFO).
bool load(const std::string& path, Contents& out) {
  out = Contents{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return failErrno(path, errno);
  }
  // Checked before opening too: opening a device can have effects of its own.
  if (!S_ISREG(st.st_mode)) return failDamaged(path, "not a regular file");
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.fd < 0) {
    if (errno == ENOENT) return true;
    return failErrno(path, errno);
  }
  if (::fstat(f.fd, &st) != 0) return failErrno(path, errno);
  if (!S_ISREG(st.st_mode)) return failDamaged(path, "not a regular file");
  std::string text;
  if (!readAll(f.fd, text, kMaxFileBytes)) return failErrno(path, errno);
  if (text.size() > kMaxFileBytes)
    return failDamaged(path, "larger than any forms database (16 MiB)");
  if (!parse(text, out)) return failDamaged(path, "not a forms database this program can read");
  return true;
}

// The lock file names a writer's temporary file while it exists:
// "temporary NAME DEVICE INODE". Cleared when the writer is done.
bool recordTemporary(int lockFd, const std::string& name, int tmpFd) {
  struct stat st {};
  if (::fstat(tmpFd, &st) != 0) return false;
  const std::string line = kTemporaryRecord + name + " " + std::to_string(st.st_dev) + " " +
                           std::to_string(st.st_ino) + "\n";
  return ::ftruncate(lockFd, 0) == 0 &&
         ::pwrite(lockFd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
}

void clearRecord(int lockFd) { (void)::ftruncate(lockFd, 0); }

// Writes a temporary file beside the database, syncs it and renames it over
// the database, so the file is always either the old or the new whole.
bool store(const std::string& path, const Contents& c, int lockFd) {
  const std::string dir = fs::path(path).parent_path().string();
  std::string tmpl = path + ".tmp-XXXXXX";
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) {
    const int e = errno;
    return fail(errnoToError(e), "cannot create a file in " +
                                     (dir.empty() ? std::string(".") : dir) + ": " +
                                     std::strerror(e));
  }
  bool renamed = false;
  struct Cleanup {
    const std::string& name;
    bool& done;
    int lockFd;
    ~Cleanup() {
      if (!done) ::unlink(name.c_str());
      clearRecord(lockFd);
    }
  } cleanup{tmpl, renamed, lockFd};
  {
    Fd f(raw);
    // Recorded before any byte is written: a writer killed from here on
    // leaves a temporary the next writer can tell from any file of the user's.
    if (!recordTemporary(lockFd, fs::path(tmpl).filename().string(), f.fd))
      return failErrno(path + ".lock", errno);
    // Every program of the machine reads the forms.
    ::fchmod(f.fd, 0644);
    const std::string text = serialise(c);
    if (!writeAll(f.fd, text) || ::fsync(f.fd) != 0) return failErrno(path, errno);
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return failErrno(path, errno);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return failErrno(path, errno);
  renamed = true;
  // The rename itself must reach the disk too.
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
  return true;
}

// Temporary files are only written under the lock, so the one the lock file
// names, found while holding the lock, was left by a writer that died before
// its rename. It is removed only while it is still that very file; any other
// file beside the database (a backup of the user's) is never touched.
void removeDeadWritersTemporary(int lockFd, const std::string& path) {
  char buf[512];
  ssize_t n = ::pread(lockFd, buf, sizeof buf, 0);
  if (n <= 0) return;
  std::string line(buf, static_cast<std::size_t>(n));
  const std::size_t end = line.find('\n');
  const std::string prefix = kTemporaryRecord + fs::path(path).filename().string() + ".tmp-";
  if (end == std::string::npos || line.compare(0, prefix.size(), prefix) != 0) return;
  std::istringstream fields(line.substr(sizeof kTemporaryRecord - 1, end));
  std::string name;
  unsigned long long dev = 0, ino = 0;
  if (!(fields >> name >> dev >> ino) || name.find('/') != std::string::npos) return;
  const fs::path tmp = fs::path(path).parent_path() / name;
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_dev) == dev &&
      static_cast<unsigned long long>(st.st_ino) == ino)
    ::unlink(tmp.c_str());
  clearRecord(lockFd);
}

// Runs Change on the database under the exclusive lock and stores the result
// when Change returns true.
template <typename F>
bool update(const std::string& path, F Change) {
  std::string why;
  if (!PrivateFolder(fs::path(path).parent_path().string(), "the state folder", why))
    return fail(ERROR_ACCESS_DENIED, why);
  // Truncated and written later: only ever a regular file of ours, not a link.
  const std::string lockPath = path + ".lock";
  Fd lock(OpenOwnFile(lockPath, O_RDWR | O_CREAT, 0600, why));
  if (lock.fd < 0) return fail(errnoToError(errno), why);
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return failErrno(lockPath, errno);
  // The lock is released when the descriptor closes, after the rename.
  removeDeadWritersTemporary(lock.fd, path);
  Contents c;
  if (!load(path, c)) return false;
  if (!Change(c)) return false;
  if (!store(path, c, lock.fd)) return false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

StoredForm* findForm(Contents& c, const std::u16string& name) {
  for (auto& s : c.forms)
    if (s.form.name == name) return &s;
  return nullptr;
}

// The first number from c.nextPaper on (wrapping round the range) that
// neither a stored form nor a reserved driver paper uses; 0 when none is left.
WORD allocatePaper(const Contents& c, const std::set<WORD>& reserved) {
  std::set<WORD> used(reserved);
  for (const auto& s : c.forms) {
    used.insert(s.paperNumber);
    used.insert(s.otherNumbers.begin(), s.otherNumbers.end());
  }
  const long span = kLastFormPaper - kFirstFormPaper + 1;
  for (long i = 0; i < span; ++i) {
    long n = kFirstFormPaper + (c.nextPaper - kFirstFormPaper + i) % span;
    if (!used.count(static_cast<WORD>(n))) return static_cast<WORD>(n);
  }
  return 0;
}

WORD nextAfter(WORD number) {
  return number == kLastFormPaper ? kFirstFormPaper : static_cast<WORD>(number + 1);
}

// The form's first number that none of Own uses; 0 when it has none.
WORD numberBeside(const StoredForm& s, const std::set<WORD>& own) {
  if (!own.count(s.paperNumber)) return s.paperNumber;
  for (WORD n : s.otherNumbers)
    if (!own.count(n)) return n;
  return 0;
}

struct DriverPaperSets {
  std::set<WORD> numbers;
  std::set<std::u16string> names;
};

DriverPaperSets driverSets(const std::vector<PaperInfo>& papers) {
  DriverPaperSets d;
  for (const auto& p : papers) {
    d.numbers.insert(p.number);
    d.names.insert(p.name);
  }
  return d;
}

// Whether a form of Forms is offered beside Driver's papers with no number of its own.
bool anyUnnumbered(const std::vector<StoredForm>& forms, const DriverPaperSets& driver) {
  for (const auto& s : forms)
    if (!driver.names.count(s.form.name) && numberBeside(s, driver.numbers) == 0) return true;
  return false;
}

}  // namespace

FormsStore::FormsStore(std::string Path) : path_(std::move(Path)) {}

bool FormsStore::List(std::vector<StoredForm>& Out) const {
  Out.clear();
  std::string why;
  if (!PrivateFolderIfExists(fs::path(path_).parent_path().string(), "the state folder", why))
    return fail(ERROR_ACCESS_DENIED, why);
  Contents c;
  if (!load(path_, c)) return false;
  Out = std::move(c.forms);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FormsStore::ListFor(const std::vector<PaperInfo>& DriverPapers, std::vector<StoredForm>& Out,
                         const std::set<WORD>& Reserved) {
  if (!List(Out)) return false;
  const DriverPaperSets driver = driverSets(DriverPapers);
  if (!anyUnnumbered(Out, driver)) return true;
  std::set<WORD> reserved(Reserved);
  reserved.insert(driver.numbers.begin(), driver.numbers.end());
  std::optional<std::vector<StoredForm>> numbered;
  bool changed = false;
  const bool stored = update(path_, [&](Contents& c) {
    // Read again under the lock: another program may have numbered them since.
    const bool unnumbered = anyUnnumbered(c.forms, driver);
    for (auto& s : c.forms) {
      if (!unnumbered) break;
      if (driver.names.count(s.form.name) || numberBeside(s, driver.numbers) != 0) continue;
      const WORD number = allocatePaper(c, reserved);
      if (number == 0) break;  // the range is full; such a form takes a number unrecorded
      s.otherNumbers.push_back(number);
      c.nextPaper = nextAfter(number);
    }
    numbered = c.forms;
    changed = unnumbered;
    return changed;  // stored only when something changed
  });
  // Unrecorded (a read-only state folder, say): the forms as listed, numbered
  // by UserFormPapers's fallback, which holds while the file cannot change.
  if (numbered && (stored || !changed)) Out = std::move(*numbered);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FormsStore::Add(const FormRecord& Form, const std::set<WORD>& Reserved) {
  if (!validNewName(Form.name)) return fail(ERROR_INVALID_FORM_NAME, whyNameInvalid(Form.name));
  if (!validGeometry(Form.size, Form.imageableArea))
    return fail(ERROR_INVALID_PARAMETER, "a form size must be 1 to 32767 tenths of a millimetre");
  return update(path_, [&](Contents& c) {
    if (findForm(c, Form.name))
      return fail(ERROR_ALREADY_EXISTS, "a form named '" + Utf16ToUtf8(Form.name) + "' exists");
    WORD number = allocatePaper(c, Reserved);
    if (number == 0)
      return fail(ERROR_NOT_ENOUGH_MEMORY, path_ + ": every paper number for forms is taken");
    StoredForm s{Form, number, {}};
    s.form.flags = FORM_USER;
    c.forms.push_back(std::move(s));
    c.formExtra.erase(Form.name);
    // Numbers of deleted forms come back only after the whole range was used,
    // so a saved setting does not silently name a different form.
    c.nextPaper = nextAfter(number);
    return true;
  });
}

bool FormsStore::Set(const std::u16string& Name, const FormRecord& Form) {
  if (!validGeometry(Form.size, Form.imageableArea))
    return fail(ERROR_INVALID_PARAMETER, "a form size must be 1 to 32767 tenths of a millimetre");
  return update(path_, [&](Contents& c) {
    StoredForm* s = findForm(c, Name);
    if (!s) return fail(ERROR_INVALID_FORM_NAME, "no form is named '" + Utf16ToUtf8(Name) + "'");
    s->form.size = Form.size;
    s->form.imageableArea = Form.imageableArea;
    return true;
  });
}

bool FormsStore::Delete(const std::u16string& Name) {
  return update(path_, [&](Contents& c) {
    for (auto it = c.forms.begin(); it != c.forms.end(); ++it) {
      if (it->form.name == Name) {
        c.formExtra.erase(Name);
        c.forms.erase(it);
        return true;
      }
    }
    return fail(ERROR_INVALID_FORM_NAME, "no form is named '" + Utf16ToUtf8(Name) + "'");
  });
}

std::vector<PaperInfo> UserFormPapers(const std::vector<StoredForm>& Stored,
                                      const std::vector<PaperInfo>& DriverPapers) {
  const DriverPaperSets driver = driverSets(DriverPapers);
  std::set<WORD> taken = driver.numbers;
  for (const auto& s : Stored) {
    taken.insert(s.paperNumber);
    taken.insert(s.otherNumbers.begin(), s.otherNumbers.end());
  }
  std::vector<PaperInfo> out;
  WORD spare = kFirstFormPaper;
  for (const auto& s : Stored) {
    if (driver.names.count(s.form.name)) continue;
    PaperInfo info;
    info.number = numberBeside(s, driver.numbers);
    if (info.number == 0) {
      while (spare < kLastFormPaper && taken.count(spare)) ++spare;
      if (taken.count(spare)) continue;  // no number left on this driver
      info.number = spare;
      taken.insert(spare);
    }
    info.name = s.form.name;
    info.width = static_cast<LONG>(std::lround(s.form.size.cx / 100.0));
    info.height = static_cast<LONG>(std::lround(s.form.size.cy / 100.0));
    info.userForm = true;
    out.push_back(std::move(info));
  }
  return out;
}

FormRecord DriverPaperForm(const PaperInfo& Paper, const int (&Margins)[4]) {
  FormRecord f;
  f.flags = FORM_PRINTER;
  f.name = Paper.name;
  f.size = {Paper.width * 100, Paper.height * 100};
  f.imageableArea = {Margins[0] * 100, Margins[1] * 100, (Paper.width - Margins[2]) * 100,
                     (Paper.height - Margins[3]) * 100};
  return f;
}

bool AppendStoredForms(const FormsStore& Store, std::vector<FormRecord>& Out) {
  std::vector<StoredForm> stored;
  if (!Store.List(stored)) return false;
  for (auto& s : stored) Out.push_back(std::move(s.form));
  return true;
}

}  // namespace printsys
