// The settings keys of set and save: one table says, for each key, what it
// sets, how its value is read and checked, what show prints for it, its
// help line and the printer's choices a refusal lists.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>

#include "component/zmSetPrinter.h"
#include "printsys/devmode.h"
#include "tools/cli.h"

namespace cli {
namespace {

// One parsed write, applied later; it gives the message for a value the
// printer did not take, or "" when the value was taken (or one of the
// component's own write rules left it aside, which it says on Err).
using Write = std::function<std::string(zm::TzmSetPrinter&, std::ostream& Err)>;

struct SettingKey {
  const char* name;   // as set and save take it: name=VALUE
  const char* value;  // what the help shows after '='
  const char* help;   // the help line, after the column of keys; "" none
  // The dmFields bit the printer must declare to take the key; 0 none.
  printsys::DWORD field;
  // Reads and checks Value; raises UsageError naming the key.
  Write (*parse)(const SettingKey& Key, const std::string& Value);
  // Puts show's members for the key (in text and JSON alike); null when
  // another key's row shows what it sets.
  void (*show)(zm::TzmSetPrinter& C, const ShowMember& Put);
  // The line of the bound printer's choices a refusal lists, Takes telling
  // whether it declares the field; null when another row says them.
  std::string (*choices)(zm::TzmSetPrinter& C, bool Takes);
};

std::string refused(const std::string& Key, const std::string& Value, const std::string& Now) {
  return Key + "=" + Value + " was not taken (the printer kept " + Now + ")";
}

// A whole number from Lowest to Highest in Value, else a usage error that
// tells a number too large for the field apart from one that is none.
int wholeNumber(const SettingKey& K, const std::string& Value, int Lowest, int Highest) {
  const std::string key = K.name;
  int n = 0;
  const char* end = Value.data() + Value.size();
  auto [p, ec] = std::from_chars(Value.data(), end, n);
  if (ec != std::errc() || p != end || Value.empty())
    throw UsageError(key + ": '" + Value +
                     (ec == std::errc::result_out_of_range ? "' is too large a number"
                                                           : "' is not a whole number"));
  if (n < Lowest)
    throw UsageError(key + ": '" + Value + "' can never be right; it starts at " +
                     std::to_string(Lowest));
  if (n > Highest)
    throw UsageError(key + ": '" + Value + "' can never be right; it is " + std::to_string(Lowest) +
                     " or " + std::to_string(Highest));
  return n;
}

using Getter = int (zm::TzmSetPrinter::*)();
using Setter = void (zm::TzmSetPrinter::*)(int);

// A numbered setting written through Set and read back through Get.
template <Getter Get, Setter Set, int Lowest, int Highest = INT_MAX>
Write number(const SettingKey& K, const std::string& Value) {
  const int n = wholeNumber(K, Value, Lowest, Highest);
  const std::string key = K.name;
  return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
    (c.*Set)(n);
    const int now = (c.*Get)();
    return now == n ? std::string() : refused(key, Value, std::to_string(now));
  };
}

Write collate(const SettingKey& K, const std::string& Value) {
  const int n = wholeNumber(K, Value, 0, 1);
  return [=](zm::TzmSetPrinter& c, std::ostream& Err) -> std::string {
    c.Collate(n);
    const int now = c.Collate();
    if (now == n) return "";
    // Collation is written only with two or more copies: the component's
    // own rule, said rather than refused.
    if (c.Copies() < 2) {
      Err << "zmsetprinter: collate=" << Value << " left aside: collation is set only with "
          << "two or more copies (copies is " << c.Copies() << ", Collate stays " << now << ")\n";
      return "";
    }
    return refused("collate", Value, std::to_string(now));
  };
}

const char* orientationName(zm::TPrinterOrientation O) {
  return O == zm::poPortrait ? "portrait" : "landscape";
}

Write orientation(const SettingKey&, const std::string& Value) {
  if (Value != "portrait" && Value != "landscape")
    throw UsageError("orientation: '" + Value + "' is not portrait or landscape");
  const zm::TPrinterOrientation o = Value == "portrait" ? zm::poPortrait : zm::poLandscape;
  return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
    c.Orientation(o);
    if (c.Orientation() == o) return "";
    return refused("orientation", Value, orientationName(c.Orientation()));
  };
}

// A paper or bin chosen by its name, spelt as the printer lists it.
template <void (zm::TzmSetPrinter::*Set)(const framework::String&),
          framework::String (zm::TzmSetPrinter::*Get)()>
Write named(const SettingKey& K, const std::string& Value) {
  const framework::String name = Utf16(Value);
  const std::string key = K.name;
  return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
    (c.*Set)(name);
    const framework::String now = (c.*Get)();
    if (now == name) return "";
    return refused(key, Value, "'" + Utf8(now) + "'");
  };
}

// "600" or "600x300": pixels per inch across the paper, then down it.
Write resolution(const SettingKey&, const std::string& Value) {
  const auto x = Value.find('x');
  int across = 0, down = 0;
  auto whole = [](const std::string& Text, int& Out) {
    const char* end = Text.data() + Text.size();
    auto [p, ec] = std::from_chars(Text.data(), end, Out);
    return ec == std::errc() && p == end && !Text.empty();
  };
  const bool ok = x == std::string::npos
                      ? whole(Value, across)
                      : whole(Value.substr(0, x), across) && whole(Value.substr(x + 1), down);
  if (!ok || across < 1 || across > 32767 || down < 0 || down > 32767 ||
      (x != std::string::npos && down < 1))
    throw UsageError("resolution: '" + Value + "' is not N or NxM pixels per inch");
  if (down == 0) down = across;
  return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
    SetResolution(c, across, down);
    // YResolution reports the resolution across the paper, XResolution down it.
    const int nowAcross = c.YResolution(), nowDown = c.XResolution();
    if (nowAcross == across && nowDown == down) return "";
    return refused("resolution", Value, std::to_string(nowAcross) + "x" + std::to_string(nowDown));
  };
}

std::string numberedNames(const std::vector<zm::TzmSetPrinter::TNumberedName>& List) {
  std::string out;
  for (const auto& n : List) out += " " + std::to_string(n.Number) + " '" + Utf8(n.Name) + "'";
  return out;
}

// The keys, in show's order of the component's settings. A new key is one
// row here: its parse (a new kind of value gets its function above), what
// show prints and the choices a refusal lists.
const SettingKey kKeys[] = {
    {"orientation", "portrait|landscape", "", printsys::DM_ORIENTATION, orientation,
     [](zm::TzmSetPrinter& c, const ShowMember& put) {
       put("Orientation", c.Orientation() == zm::poPortrait ? "poPortrait" : "poLandscape");
     },
     [](zm::TzmSetPrinter&, bool takes) -> std::string {
       return std::string("orientation: ") + (takes ? "portrait, landscape" : "fixed");
     }},
    {"paper", "N", "a paper number, as listed under Papers by 'show'", printsys::DM_PAPERSIZE,
     number<&zm::TzmSetPrinter::PaperNumber, &zm::TzmSetPrinter::PaperNumber, 0>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("PaperNumber", c.PaperNumber()); },
     [](zm::TzmSetPrinter& c, bool) {
       return "papers (paper=N papername=NAME):" + numberedNames(c.NumberedPapers());
     }},
    {"papername", "NAME", "a paper name, spelt as listed by 'show'", printsys::DM_PAPERSIZE,
     named<&zm::TzmSetPrinter::PaperName, &zm::TzmSetPrinter::PaperName>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("PaperName", Utf8(c.PaperName())); },
     nullptr},
    {"bin", "N", "a paper source (bin) number, as listed under Bins by 'show'",
     printsys::DM_DEFAULTSOURCE,
     number<&zm::TzmSetPrinter::BinNumber, &zm::TzmSetPrinter::BinNumber, 0>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("BinNumber", c.BinNumber()); },
     [](zm::TzmSetPrinter& c, bool) {
       const auto bins = c.NumberedBins();
       return "bins (bin=N binname=NAME):" + (bins.empty() ? " none" : numberedNames(bins));
     }},
    {"binname", "NAME", "a bin name, spelt as listed by 'show'", printsys::DM_DEFAULTSOURCE,
     named<&zm::TzmSetPrinter::BinName, &zm::TzmSetPrinter::BinName>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("BinName", Utf8(c.BinName())); },
     nullptr},
    {"color", "N", "1 monochrome, 2 colour", printsys::DM_COLOR,
     number<&zm::TzmSetPrinter::Color, &zm::TzmSetPrinter::Color, 0>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) {
       put("Color", c.Color());
       put("ColorBit", c.ColorBit());
     },
     [](zm::TzmSetPrinter&, bool takes) -> std::string {
       return std::string("color: ") + (takes ? "1 monochrome, 2 colour" : "not supported");
     }},
    {"copies", "N", "1 up to the printer's maximum", printsys::DM_COPIES,
     number<&zm::TzmSetPrinter::Copies, &zm::TzmSetPrinter::Copies, 1>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("Copies", c.Copies()); },
     [](zm::TzmSetPrinter& c, bool takes) -> std::string {
       return "copies: " + (takes ? "1 to " + std::to_string(c.MaxCopies()) : "1 only");
     }},
    {"collate", "N", "0 copies uncollated, 1 collated", printsys::DM_COLLATE, collate,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("Collate", c.Collate()); },
     [](zm::TzmSetPrinter&, bool takes) -> std::string {
       return std::string("collate: ") +
              (takes ? "0 off, 1 on (with 2 or more copies)" : "not supported");
     }},
    {"duplex", "N", "1 one-sided, 2 two-sided on the long edge, 3 on the short edge",
     printsys::DM_DUPLEX, number<&zm::TzmSetPrinter::Duplex, &zm::TzmSetPrinter::Duplex, 0>,
     [](zm::TzmSetPrinter& c, const ShowMember& put) { put("Duplex", c.Duplex()); },
     [](zm::TzmSetPrinter&, bool takes) -> std::string {
       return std::string("duplex: ") +
              (takes ? "1 one-sided, 2 long edge, 3 short edge" : "not supported");
     }},
    {"resolution", "N or NxM", "pixels per inch (across, down), as listed by 'show'", 0, resolution,
     nullptr,
     [](zm::TzmSetPrinter& c, bool) {
       std::string out = "resolution:";
       for (const auto& [x, y] : c.Resolutions())
         out += " " + std::to_string(x) + "x" + std::to_string(y);
       return out;
     }},
};

std::string keyNames() {
  std::string out;
  for (const auto& k : kKeys) out += (out.empty() ? "" : ", ") + std::string(k.name);
  return out;
}

Write parseAssignment(const std::string& Assignment) {
  const auto eq = Assignment.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("'" + Assignment + "' is not KEY=VALUE");
  const std::string key = Assignment.substr(0, eq), value = Assignment.substr(eq + 1);
  for (const auto& k : kKeys)
    if (key == k.name) return k.parse(k, value);
  throw UsageError("unknown setting '" + key + "' (" + keyNames() + ")");
}

void printChoices(zm::TzmSetPrinter& C, std::ostream& Err) {
  const framework::String name = C.PrinterName();
  if (name.empty()) return;
  const printsys::DWORD fields = C.SupportedFields();
  Err << "the choices of " << Utf8(name) << ":\n";
  for (const auto& k : kKeys)
    if (k.choices) Err << "  " << k.choices(C, (fields & k.field) != 0) << "\n";
}

}  // namespace

std::string KeysHelp() {
  // The help lines start in one column; a key that reaches it is followed
  // by two spaces.
  constexpr std::size_t kColumn = 17;
  std::string out = "keys, applied in the order given:\n";
  for (const auto& k : kKeys) {
    std::string line = "  " + std::string(k.name) + "=" + k.value;
    if (*k.help)
      line += std::string(line.size() < kColumn ? kColumn - line.size() : 2, ' ') + k.help;
    out += line + "\n";
  }
  return out +
         "A value the printer does not take is reported with the printer's choices; the\n"
         "command then exits 1 and saves nothing. copies=0 or a negative number, or one\n"
         "too large to be a number, is a usage error (exit 2).\n"
         "The component's own write rules are not errors: with one copy there is nothing\n"
         "to collate, so collate=1 before copies=2 leaves collation off, and copies=1\n"
         "turns it off.\n";
}

void ShowSettings(zm::TzmSetPrinter& C, const ShowMember& Put) {
  for (const auto& k : kKeys)
    if (k.show) k.show(C, Put);
}

void CheckSettings(const std::vector<std::string>& Assignments) {
  for (const auto& a : Assignments) parseAssignment(a);
}

bool ApplySettings(zm::TzmSetPrinter& C, const std::vector<std::string>& Assignments,
                   std::ostream& Err) {
  std::vector<Write> writes;
  for (const auto& a : Assignments) writes.push_back(parseAssignment(a));
  std::vector<std::string> refusals;
  for (const auto& w : writes)
    if (std::string m = w(C, Err); !m.empty()) refusals.push_back(std::move(m));
  if (refusals.empty()) return true;
  for (const auto& m : refusals) Err << "zmsetprinter: " << m << "\n";
  printChoices(C, Err);
  return false;
}

}  // namespace cli
