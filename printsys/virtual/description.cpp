/*
 * Turns a JSON description of virtual printers into checked Description data, or throws
 * DescriptionError at the first fault. LoadDescriptionFile reads a file and BuiltInDescription
 * supplies a fixed text; both go through ParseDescription, so they obey the same rules.
 * ParseDescription checks the root, hands each entry of the printer list to parsePrinter, and
 * checks what spans printers: unique names and a default that exists. A Checker carries the
 * source's name along and does the typed reads, so its messages say where a fault lies. Keys that
 * nothing looks up are ignored.
 */
#include "printsys/virtual/description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "printsys/devmode.h"
#include "printsys/text.h"

namespace printsys::virt {
namespace {

using nlohmann::json;

// Every fault names the file that documents the format.
constexpr const char* kSchemaHint =
    " (the format: printers.schema.json, installed in share/zmsetprinter)";

// Paper and bin numbers travel in the block's signed 16-bit fields, where a
// larger number would read back negative (a custom size) and no longer match
// its paper; descriptions keep to the positive half.
constexpr long kMaxNumber = 32767;

// "where.key", or "key" at the top.
std::string join(const std::string& where, const char* key) {
  return where.empty() ? std::string(key) : where + "." + key;
}

// Typed reads of JSON values that either return a usable value or throw. Each takes the place of
// the value as text, used only for the message.
class Checker {
 public:
  explicit Checker(std::string source) : source_(std::move(source)) {}

  // A message reads: source, place, fault, hint, such as: built-in printers: printer "Label
  // Printer".papers[1].number: paper number 300 is listed twice. An empty place is left out, for
  // faults of the whole document.
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw DescriptionError(source_ + ": " + (where.empty() ? "" : where + ": ") + what +
                           kSchemaHint);
  }

  // The reference points into the parsed document, so it must not outlive the root that
  // ParseDescription holds.
  const json& member(const json& obj, const char* key, const std::string& where) const {
    auto it = obj.find(key);
    if (it == obj.end()) fail(where, std::string("missing \"") + key + "\"");
    return *it;
  }

  long integer(const json& v, const std::string& where, long lo, long hi) const {
    // A number written with a fraction, even 1.0, is stored as floating point by the parser and is
    // refused here.
    if (!v.is_number_integer()) fail(where, "must be an integer");
    long n = v.get<long>();
    if (n < lo || n > hi)
      fail(where, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    return n;
  }

  // The fallback is returned as it is, without the range check. Only a missing key selects it: a
  // key set to null is present and fails as a non-integer.
  long optInt(const json& obj, const char* key, const std::string& where, long lo, long hi,
              long fallback) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    return integer(*it, join(where, key), lo, hi);
  }

  // Names travel NUL-terminated through the spooler calls: one with a NUL
  // would be listed cut short, and then match nothing.
  std::u16string str(const json& v, const std::string& where) const {
    // An empty string passes; parsePrinter itself refuses one as a printer's name.
    if (!v.is_string()) fail(where, "must be a string");
    const std::string& text = v.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) fail(where, "must not contain a NUL character");
    return Utf8ToUtf16(text);
  }

  std::u16string optStr(const json& obj, const char* key, const std::string& where,
                        const std::u16string& fallback) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    return str(*it, join(where, key));
  }

  bool optBool(const json& obj, const char* key, const std::string& where, bool fallback) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) fail(join(where, key), "must be true or false");
    return it->get<bool>();
  }

 private:
  std::string source_;
};

// Builds one printer, and the order of the steps matters. The name comes first because later
// messages use it, the default resolution before the list that starts with it, the margins before
// the papers that copy them, and papers, bins and maxCopies before the defaults that are checked
// against them.
VirtualPrinter parsePrinter(const Checker& c, const json& p, const std::string& where) {
  if (!p.is_object()) c.fail(where, "must be an object");
  VirtualPrinter out;
  DriverCaps& d = out.caps;
  d.name = c.str(c.member(p, "name", where), where + ".name");
  if (d.name.empty()) c.fail(where + ".name", "must not be empty");
  // Until the name is known, faults are placed by index, such as printers[2]; from here on the
  // printer is named, which is easier to find in a long file.
  const std::string at = "printer \"" + Utf16ToUtf8(d.name) + "\"";
  out.hidden = c.optBool(p, "hidden", at, false);
  // Without a driver name of its own, the printer's name serves as one.
  d.driver = c.optStr(p, "driver", at, d.name);
  d.port = c.optStr(p, "port", at, u"VIRTUAL:");
  d.driverVersion = static_cast<WORD>(c.optInt(p, "driverVersion", at, 0, 0xFFFF, 0x0100));
  // The whole block must stay below 64 KiB: dmSize + dmDriverExtra are WORDs.
  d.driverExtra = static_cast<WORD>(c.optInt(p, "driverExtra", at, 0, 0xFFFF - 220, 0));

  if (auto it = p.find("fields"); it != p.end()) {
    if (!it->is_array()) c.fail(at + ".fields", "must be a list of names");
    for (const auto& f : *it) {
      if (!f.is_string()) c.fail(at + ".fields", "must be a list of names");
      DWORD bit = FieldBit(f.get<std::string>());
      if (bit == 0) c.fail(at + ".fields", "unknown field \"" + f.get<std::string>() + "\"");
      // Bits are combined, so the order of the names and repeated names make no difference. An
      // empty list adds nothing and does not bring in the three fields used when the key is
      // missing.
      d.fields |= bit;
    }
  } else {
    d.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  }

  if (auto it = p.find("resolution"); it != p.end()) {
    if (!it->is_array() || it->size() != 2) c.fail(at + ".resolution", "must be [x, y]");
    d.resolutionX = static_cast<int>(c.integer((*it)[0], at + ".resolution", 1, 10000));
    d.resolutionY = static_cast<int>(c.integer((*it)[1], at + ".resolution", 1, 10000));
  }
  // The description lists the others a block may choose besides the default;
  // the driver takes the whole choice, the default first.
  if (auto it = p.find("resolutions"); it != p.end()) {
    if (!it->is_array()) c.fail(at + ".resolutions", "must be a list of [x, y]");
    // With resolution [600, 600] and resolutions [[300, 300]], the driver gets 600 x 600 and then
    // 300 x 300. An empty list adds no entry, not even the default.
    if (!it->empty()) d.resolutions.emplace_back(d.resolutionX, d.resolutionY);
    for (const auto& r : *it) {
      if (!r.is_array() || r.size() != 2) c.fail(at + ".resolutions", "must be a list of [x, y]");
      d.resolutions.emplace_back(static_cast<int>(c.integer(r[0], at + ".resolutions", 1, 10000)),
                                 static_cast<int>(c.integer(r[1], at + ".resolutions", 1, 10000)));
    }
  }
  d.bitsPerPixel = static_cast<int>(c.optInt(p, "bitsPerPixel", at, 1, 64, 1));
  d.planes = static_cast<int>(c.optInt(p, "planes", at, 1, 16, 1));
  // One set of margins for the whole printer: every paper, user form and
  // custom size keeps it.
  if (auto it = p.find("margins"); it != p.end()) {
    if (!it->is_array() || it->size() != 4)
      c.fail(at + ".margins", "must be [left, top, right, bottom]");
    // The order is left, top, right, bottom, as the message above gives it. The values must be in
    // place before the papers are read, since each paper takes a copy.
    for (int i = 0; i < 4; ++i)
      d.customMargins[i] = static_cast<int>(c.integer((*it)[i], at + ".margins", 0, 1000));
  }

  const json& papers = c.member(p, "papers", at);
  // At least one paper is required, because the first one becomes the default paper further down.
  if (!papers.is_array() || papers.empty()) c.fail(at + ".papers", "must be a non-empty list");
  // Numbers seen so far in this printer. Two printers may use the same number, as the built-in
  // ones do with 9 for A4.
  std::set<int> paperNumbers;
  for (std::size_t i = 0; i < papers.size(); ++i) {
    const json& q = papers[i];
    const std::string w = at + ".papers[" + std::to_string(i) + "]";
    if (!q.is_object()) c.fail(w, "must be an object");
    PaperInfo info;
    // The range check runs before the cast, so narrowing to WORD cannot change the number.
    info.number =
        static_cast<WORD>(c.integer(c.member(q, "number", w), w + ".number", 1, kMaxNumber));
    info.name = c.str(c.member(q, "name", w), w + ".name");
    // Checked before the lookups below: operator[] on a const JSON object must not be given a key
    // that is missing.
    if (q.find("width") == q.end() || q.find("height") == q.end())
      c.fail(w, "a paper needs a width and a height");
    // Sizes are in tenths of a millimetre: the built-in A4 is 2100 by 2970 for 210 x 297 mm. The
    // limit of 32767 is therefore a little under 3.28 m.
    info.width = c.integer(q["width"], w + ".width", 1, 32767);
    info.height = c.integer(q["height"], w + ".height", 1, 32767);
    if (!paperNumbers.insert(info.number).second)
      c.fail(w + ".number", "paper number " + std::to_string(info.number) + " is listed twice");
    // The paper starts with empty margins, and the copy below fills in the printer's.
    DriverPaper paper{std::move(info), {}};
    std::copy(std::begin(d.customMargins), std::end(d.customMargins), paper.margins);
    d.papers.push_back(std::move(paper));
  }

  // Bins are optional, and an empty list has the same effect as none.
  if (auto it = p.find("bins"); it != p.end()) {
    if (!it->is_array()) c.fail(at + ".bins", "must be a list");
    // One number is one bin, or a setting could not say which it means.
    std::set<int> binNumbers;
    for (std::size_t i = 0; i < it->size(); ++i) {
      const json& b = (*it)[i];
      const std::string w = at + ".bins[" + std::to_string(i) + "]";
      if (!b.is_object()) c.fail(w, "must be an object");
      BinInfo info;
      info.number =
          static_cast<WORD>(c.integer(c.member(b, "number", w), w + ".number", 1, kMaxNumber));
      info.name = c.str(c.member(b, "name", w), w + ".name");
      if (!binNumbers.insert(info.number).second)
        c.fail(w + ".number", "bin number " + std::to_string(info.number) + " is listed twice");
      d.bins.push_back(std::move(info));
    }
  }
  d.customSizes = c.optBool(p, "customSizes", at, false);
  // Also the upper limit for the default number of copies below, so it has to be read first.
  // Without the key only one copy is allowed.
  d.maxCopies = static_cast<int>(c.optInt(p, "maxCopies", at, 1, 32767, 1));

  DriverDefaults& df = d.defaults;
  // The first paper and the first bin listed are the defaults unless the description says
  // otherwise. A printer without bins, such as the built-in Fax Service, gets bin 0.
  df.paper = static_cast<SHORT>(d.papers.front().info.number);
  df.bin = d.bins.empty() ? 0 : static_cast<SHORT>(d.bins.front().number);
  if (auto it = p.find("defaults"); it != p.end()) {
    const json& v = *it;
    const std::string w = at + ".defaults";
    if (!v.is_object()) c.fail(w, "must be an object");
    // Each read passes the current value as its fallback, so a "defaults" object may give just
    // some of the settings and leave the rest alone.
    df.orientation = static_cast<SHORT>(c.optInt(v, "orientation", w, 1, 2, df.orientation));
    df.paper = static_cast<SHORT>(c.optInt(v, "paper", w, 1, kMaxNumber, df.paper));
    // 0 is within the range, but listed bins start at 1, so with bins present the check below
    // refuses it.
    df.bin = static_cast<SHORT>(c.optInt(v, "bin", w, 0, kMaxNumber, df.bin));
    df.color = static_cast<SHORT>(c.optInt(v, "color", w, 1, 2, df.color));
    df.duplex = static_cast<SHORT>(c.optInt(v, "duplex", w, 1, 3, df.duplex));
    // For the built-in Draft Laser, with maxCopies 99, a default of 100 copies would be refused.
    df.copies = static_cast<SHORT>(c.optInt(v, "copies", w, 1, d.maxCopies, df.copies));
    df.collate = static_cast<SHORT>(c.optInt(v, "collate", w, 0, 1, df.collate));
  }
  // Done after the defaults are read, so it covers the value finally chosen. The SHORT goes back
  // to WORD to match the listed numbers; limited to 32767, it keeps its value both ways.
  if (!paperNumbers.count(static_cast<WORD>(df.paper)))
    c.fail(at + ".defaults.paper", "paper " + std::to_string(static_cast<WORD>(df.paper)) +
                                       " is not among the printer's papers");
  // Without bins there is nothing to compare with, so whatever default bin was read is kept.
  if (!d.bins.empty()) {
    bool found = false;
    for (const auto& b : d.bins) found = found || b.number == static_cast<WORD>(df.bin);
    if (!found)
      c.fail(at + ".defaults.bin", "bin " + std::to_string(static_cast<WORD>(df.bin)) +
                                       " is not among the printer's bins");
  }
  return out;
}

}  // namespace

// Source serves only as a label, at the head of each message and in the result. Nothing is
// returned on a fault, since the exception leaves before a partly filled Description could get
// out.
Description ParseDescription(const std::string& Json, const std::string& Source) {
  Checker c(Source);
  json root;
  try {
    root = json::parse(Json);
  } catch (const json::exception& e) {  // also a number too large for a double
    // The library's own exception becomes a DescriptionError here, so callers meet one type for
    // bad text and bad content alike.
    c.fail("", std::string("not valid JSON: ") + e.what());
  }
  if (!root.is_object()) c.fail("", "the description must be a JSON object");
  Description d;
  d.source = Source;
  // A missing default and an empty one mean the same: no default printer is named.
  d.defaultPrinter = c.optStr(root, "default", "", u"");
  const json& printers = c.member(root, "printers", "");
  // An empty list is accepted and gives a description without printers, provided no default is
  // named.
  if (!printers.is_array()) c.fail("printers", "must be a list");
  std::set<std::u16string> names;
  for (std::size_t i = 0; i < printers.size(); ++i) {
    VirtualPrinter p = parsePrinter(c, printers[i], "printers[" + std::to_string(i) + "]");
    // Names are compared exactly, so two that differ only in case count as different printers.
    if (!names.insert(p.caps.name).second)
      c.fail("printers[" + std::to_string(i) + "]",
             "two printers are named \"" + Utf16ToUtf8(p.caps.name) + "\"");
    d.printers.push_back(std::move(p));
  }
  // Must wait until all printers are read, since the default may name one listed anywhere.
  if (!d.defaultPrinter.empty() && !names.count(d.defaultPrinter))
    c.fail("default", "no printer is named \"" + Utf16ToUtf8(d.defaultPrinter) + "\"");
  return d;
}

Description LoadDescriptionFile(const std::string& Path) {
  // A description is kilobytes; only a regular file of a sane size is read,
  // opened without blocking so that a named pipe never stops the program.
  constexpr std::size_t kMaxBytes = 16u << 20;
  struct stat st {};
  // This first look keeps devices and pipes from being opened at all, and gives a clear reason
  // when the path does not exist.
  if (::stat(Path.c_str(), &st) != 0)
    throw DescriptionError(Path + ": cannot be read: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw DescriptionError(Path + ": not a regular file");
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw DescriptionError(Path + ": cannot be read: " + std::strerror(errno));
  std::string text;
  // Looks again, now at the opened file, because the path may have come to name something else
  // since the first look.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  // Stops once the text passes the limit, so at most one buffer (64 KiB) beyond 16 MiB is held,
  // however large the file is or grows while being read.
  while (ok && text.size() <= kMaxBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and a success; a negative count is an error, and the text read
      // so far is dropped.
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) throw DescriptionError(Path + ": cannot be read");
  // Exactly 16 MiB still passes; one byte more is refused.
  if (text.size() > kMaxBytes)
    throw DescriptionError(Path + ": larger than any printer description (16 MiB)");
  // The path becomes the source, so faults in the content name the file too.
  return ParseDescription(text, Path);
}

Description BuiltInDescription() {
  // Follows the same format as a description file. What an entry leaves out takes the parser's
  // fallbacks: Fax Service gives no driverVersion, bins or maxCopies and gets 0x0100, no bins and
  // 1.
  static const char* kBuiltIn = R"json({
  "default": "Office Color MFP",
  "printers": [
    {
      "name": "Office Color MFP", "driver": "Virtual PCL Color", "port": "VIRTUAL:office",
      "driverVersion": 1536, "driverExtra": 908,
      "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH", "DM_PAPERWIDTH", "DM_SCALE",
                 "DM_COPIES", "DM_DEFAULTSOURCE", "DM_PRINTQUALITY", "DM_COLOR", "DM_DUPLEX",
                 "DM_YRESOLUTION", "DM_TTOPTION", "DM_COLLATE", "DM_FORMNAME"],
      "resolution": [600, 600], "bitsPerPixel": 24, "planes": 1, "margins": [42, 42, 42, 42],
      "papers": [
        {"number": 9, "name": "A4", "width": 2100, "height": 2970},
        {"number": 1, "name": "Letter", "width": 2159, "height": 2794},
        {"number": 5, "name": "Legal", "width": 2159, "height": 3556},
        {"number": 8, "name": "A3", "width": 2970, "height": 4200},
        {"number": 11, "name": "A5", "width": 1480, "height": 2100},
        {"number": 13, "name": "B5 (JIS)", "width": 1820, "height": 2570},
        {"number": 20, "name": "Envelope #10", "width": 1048, "height": 2413}
      ],
      "bins": [
        {"number": 7, "name": "Automatically Select"},
        {"number": 1, "name": "Tray 1"},
        {"number": 2, "name": "Tray 2"},
        {"number": 4, "name": "Manual Feed"}
      ],
      "customSizes": true, "maxCopies": 999,
      "defaults": {"orientation": 1, "paper": 9, "bin": 7, "color": 2, "duplex": 1,
                   "copies": 1, "collate": 0}
    },
    {
      "name": "Label Printer", "driver": "Virtual Thermal Label", "port": "VIRTUAL:label",
      "driverVersion": 256, "driverExtra": 64,
      "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH", "DM_PAPERWIDTH",
                 "DM_COPIES", "DM_FORMNAME"],
      "resolution": [203, 203], "bitsPerPixel": 1, "planes": 1, "margins": [10, 10, 10, 10],
      "papers": [
        {"number": 300, "name": "Label 62 x 29 mm", "width": 620, "height": 290},
        {"number": 301, "name": "Label 62 x 100 mm", "width": 620, "height": 1000},
        {"number": 302, "name": "Label 102 x 152 mm", "width": 1020, "height": 1520}
      ],
      "customSizes": true, "maxCopies": 500,
      "defaults": {"orientation": 1, "paper": 301, "copies": 1}
    },
    {
      "name": "Draft Laser", "driver": "Virtual PostScript Mono", "port": "VIRTUAL:draft",
      "driverVersion": 768, "driverExtra": 128,
      "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE",
                 "DM_PRINTQUALITY", "DM_COLLATE", "DM_FORMNAME"],
      "resolution": [1200, 600], "bitsPerPixel": 1, "planes": 1, "margins": [50, 50, 50, 50],
      "papers": [
        {"number": 9, "name": "A4", "width": 2100, "height": 2970},
        {"number": 1, "name": "Letter", "width": 2159, "height": 2794}
      ],
      "bins": [{"number": 1, "name": "Upper Tray"}, {"number": 4, "name": "Manual Feed"}],
      "maxCopies": 99,
      "defaults": {"orientation": 1, "paper": 9, "bin": 1, "copies": 1, "collate": 0}
    },
    {
      "name": "Fax Service", "hidden": true, "driver": "Virtual Fax", "port": "VIRTUAL:fax",
      "fields": ["DM_ORIENTATION", "DM_PAPERSIZE"],
      "resolution": [200, 200], "margins": [0, 0, 0, 0],
      "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970}]
    }
  ]
})json";
  // Parsed afresh on each call, with the full checks: a slip made while editing the text above
  // shows up as a DescriptionError at run time, not when compiling.
  return ParseDescription(kBuiltIn, "built-in printers");
}

}  // namespace printsys::virt
