#include "printsys/virtual/forms_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "printsys/text.h"
#include "printsys/winspool.h"

namespace printsys::virt {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int kFormatVersion = 1;
// The driver keeps paper sizes in 16-bit tenths of a millimetre.
constexpr LONG kMaxSizeMicrons = 32767L * 100;
// A longer name would not fit the driver's 64-character paper-name slot.
constexpr std::size_t kMaxNameChars = PAPERNAME_SLOT - 1;

struct Contents {
  WORD nextPaper = kFirstFormPaper;
  std::vector<StoredForm> forms;
};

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
    case EIO:
      return ERROR_WRITE_FAULT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

bool readAll(int fd, std::string& out) {
  out.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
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

bool validGeometry(const SIZEL& size, const RECTL& area) {
  return size.cx > 0 && size.cy > 0 && size.cx <= kMaxSizeMicrons && size.cy <= kMaxSizeMicrons &&
         area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
         area.right <= size.cx && area.bottom <= size.cy;
}

bool inRange(long n) { return n >= kFirstFormPaper && n <= kLastFormPaper; }

// Parses the file's text; false when it is not a database this code wrote.
bool parse(const std::string& text, Contents& out) {
  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return false;
  auto version = root.find("version");
  auto next = root.find("nextPaperNumber");
  auto forms = root.find("forms");
  if (version == root.end() || !version->is_number_integer() || *version != kFormatVersion)
    return false;
  if (next == root.end() || !next->is_number_integer() || !inRange(next->get<long>()))
    return false;
  if (forms == root.end() || !forms->is_array()) return false;
  out.nextPaper = static_cast<WORD>(next->get<long>());
  out.forms.clear();
  std::set<std::u16string> names;
  std::set<WORD> numbers;
  for (const json& f : *forms) {
    if (!f.is_object()) return false;
    auto name = f.find("name");
    auto number = f.find("paperNumber");
    auto size = f.find("size");
    auto area = f.find("imageableArea");
    if (name == f.end() || !name->is_string() || number == f.end() ||
        !number->is_number_integer() || size == f.end() || !size->is_array() ||
        size->size() != 2 || area == f.end() || !area->is_array() || area->size() != 4)
      return false;
    for (const json& v : *size)
      if (!v.is_number_integer()) return false;
    for (const json& v : *area)
      if (!v.is_number_integer()) return false;
    StoredForm s;
    s.form.flags = FORM_USER;
    s.form.name = Utf8ToUtf16(name->get<std::string>());
    if (!inRange(number->get<long>())) return false;
    s.paperNumber = static_cast<WORD>(number->get<long>());
    s.form.size = {(*size)[0].get<LONG>(), (*size)[1].get<LONG>()};
    s.form.imageableArea = {(*area)[0].get<LONG>(), (*area)[1].get<LONG>(),
                            (*area)[2].get<LONG>(), (*area)[3].get<LONG>()};
    if (!validName(s.form.name) || !validGeometry(s.form.size, s.form.imageableArea)) return false;
    if (!names.insert(s.form.name).second || !numbers.insert(s.paperNumber).second) return false;
    out.forms.push_back(std::move(s));
  }
  return true;
}

std::string serialise(const Contents& c) {
  json forms = json::array();
  for (const auto& s : c.forms) {
    const RECTL& a = s.form.imageableArea;
    forms.push_back({{"name", Utf16ToUtf8(s.form.name)},
                     {"paperNumber", s.paperNumber},
                     {"size", {s.form.size.cx, s.form.size.cy}},
                     {"imageableArea", {a.left, a.top, a.right, a.bottom}}});
  }
  json root = {{"version", kFormatVersion}, {"nextPaperNumber", c.nextPaper}, {"forms", forms}};
  return root.dump(2) + "\n";
}

// Reads the database; a missing file is an empty one.
bool load(const std::string& path, Contents& out) {
  out = Contents{};
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) {
    if (errno == ENOENT) return true;
    return fail(errnoToError(errno));
  }
  std::string text;
  if (!readAll(f.fd, text)) return fail(errnoToError(errno));
  if (!parse(text, out)) return fail(ERROR_FILE_CORRUPT);
  return true;
}

// Writes a temporary file beside the database, syncs it and renames it over
// the database, so the file is always either the old or the new whole.
bool store(const std::string& path, const Contents& c) {
  const std::string dir = fs::path(path).parent_path().string();
  std::string tmpl = path + ".XXXXXX";
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) return fail(errnoToError(errno));
  bool renamed = false;
  struct Cleanup {
    const std::string& name;
    bool& done;
    ~Cleanup() {
      if (!done) ::unlink(name.c_str());
    }
  } cleanup{tmpl, renamed};
  {
    Fd f(raw);
    // Every program of the machine reads the forms.
    ::fchmod(f.fd, 0644);
    const std::string text = serialise(c);
    if (faults::ShouldFail(faults::Call::WriteForms)) {
      writeAll(f.fd, text.substr(0, text.size() / 2));
      return fail(ERROR_WRITE_FAULT);
    }
    if (!writeAll(f.fd, text) || ::fsync(f.fd) != 0) return fail(errnoToError(errno));
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return fail(errnoToError(errno));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errnoToError(errno));
  renamed = true;
  // The rename itself must reach the disk too.
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
  return true;
}

// Temporary files are only written under the lock, so one found while
// holding it was left by a writer that died before its rename.
void removeStrayTemporaries(const std::string& path) {
  const fs::path db(path);
  const std::string prefix = db.filename().string() + ".";
  const std::size_t tmplLength = prefix.size() + 6;  // the XXXXXX of mkostemp
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(db.parent_path().empty() ? "." : db.parent_path(), ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() == tmplLength && n.compare(0, prefix.size(), prefix) == 0 &&
        n != prefix + "lock" && e.is_regular_file(ec))
      fs::remove(e.path(), ec);
  }
}

// Runs Change on the database under the exclusive lock and stores the result
// when Change returns true.
template <typename F>
bool update(const std::string& path, F Change) {
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) return fail(errnoToError(ec.value()));
  const std::string lockPath = path + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.fd < 0) return fail(errnoToError(errno));
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(errnoToError(errno));
  // The lock is released when the descriptor closes, after the rename.
  removeStrayTemporaries(path);
  Contents c;
  if (!load(path, c)) return false;
  if (!Change(c)) return false;
  if (!store(path, c)) return false;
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
  for (const auto& s : c.forms) used.insert(s.paperNumber);
  const long span = kLastFormPaper - kFirstFormPaper + 1;
  for (long i = 0; i < span; ++i) {
    long n = kFirstFormPaper + (c.nextPaper - kFirstFormPaper + i) % span;
    if (!used.count(static_cast<WORD>(n))) return static_cast<WORD>(n);
  }
  return 0;
}

}  // namespace

FormsDatabase::FormsDatabase(std::string Path) : path_(std::move(Path)) {}

bool FormsDatabase::List(std::vector<StoredForm>& Out) const {
  Out.clear();
  Contents c;
  if (!load(path_, c)) return false;
  Out = std::move(c.forms);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FormsDatabase::Add(const FormRecord& Form, const std::set<WORD>& Reserved) {
  if (!validName(Form.name)) return fail(ERROR_INVALID_FORM_NAME);
  if (!validGeometry(Form.size, Form.imageableArea)) return fail(ERROR_INVALID_PARAMETER);
  return update(path_, [&](Contents& c) {
    if (findForm(c, Form.name)) return fail(ERROR_ALREADY_EXISTS);
    WORD number = allocatePaper(c, Reserved);
    if (number == 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
    StoredForm s{Form, number};
    s.form.flags = FORM_USER;
    c.forms.push_back(std::move(s));
    // Numbers of deleted forms come back only after the whole range was used,
    // so a saved setting does not silently name a different form.
    c.nextPaper = number == kLastFormPaper ? kFirstFormPaper : static_cast<WORD>(number + 1);
    return true;
  });
}

bool FormsDatabase::Set(const std::u16string& Name, const FormRecord& Form) {
  if (!validGeometry(Form.size, Form.imageableArea)) return fail(ERROR_INVALID_PARAMETER);
  return update(path_, [&](Contents& c) {
    StoredForm* s = findForm(c, Name);
    if (!s) return fail(ERROR_INVALID_FORM_NAME);
    s->form.size = Form.size;
    s->form.imageableArea = Form.imageableArea;
    return true;
  });
}

bool FormsDatabase::Delete(const std::u16string& Name) {
  return update(path_, [&](Contents& c) {
    for (auto it = c.forms.begin(); it != c.forms.end(); ++it) {
      if (it->form.name == Name) {
        c.forms.erase(it);
        return true;
      }
    }
    return fail(ERROR_INVALID_FORM_NAME);
  });
}

}  // namespace printsys::virt
