// zmsetprinter show / set: every setting of the component, and writes to them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "framework/Streams.h"
#include "printsys/backend.h"
#include "printsys/devmode.h"
#include "printsys/memory.h"
#include "printsys/state_files.h"
#include "printsys/view.h"
#include "printsys/winspool.h"
#include "tools/cli.h"

namespace cli {
namespace {

using nlohmann::json;

json stringList(const framework::TStringList* L) {
  json a = json::array();
  for (const auto& s : *L) a.push_back(Utf8(s));
  return a;
}

// A whole number in Text; Fits tells a number too large for the field
// apart from one that is not a number at all.
bool parseInt(const std::string& Text, int& Out, bool& Fits) {
  const char* end = Text.data() + Text.size();
  auto [p, ec] = std::from_chars(Text.data(), end, Out);
  Fits = ec != std::errc::result_out_of_range;
  return ec == std::errc() && p == end && !Text.empty();
}

// One parsed write, applied later; it gives the message for a value the
// printer did not take, or "" when the value was taken (or one of the
// component's own write rules left it aside, which it says on Err).
using Write = std::function<std::string(zm::TzmSetPrinter&, std::ostream& Err)>;

std::string refused(const std::string& Key, const std::string& Value, const std::string& Now) {
  return Key + "=" + Value + " was not taken (the printer kept " + Now + ")";
}

Write parseAssignment(const std::string& Assignment) {
  const auto eq = Assignment.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("'" + Assignment + "' is not KEY=VALUE");
  const std::string key = Assignment.substr(0, eq), value = Assignment.substr(eq + 1);
  using Getter = int (zm::TzmSetPrinter::*)();
  using Setter = void (zm::TzmSetPrinter::*)(int);
  auto number = [&](Setter set, Getter get, int Lowest, int Highest = INT_MAX) -> Write {
    int n = 0;
    bool fits = true;
    if (!parseInt(value, n, fits))
      throw UsageError(key + ": '" + value +
                       (fits ? "' is not a whole number" : "' is too large a number"));
    if (n < Lowest)
      throw UsageError(key + ": '" + value + "' can never be right; it starts at " +
                       std::to_string(Lowest));
    if (n > Highest)
      throw UsageError(key + ": '" + value + "' can never be right; it is " +
                       std::to_string(Lowest) + " or " + std::to_string(Highest));
    return [=](zm::TzmSetPrinter& c, std::ostream& Err) -> std::string {
      (c.*set)(n);
      const int now = (c.*get)();
      if (now == n) return "";
      // Collation is written only with two or more copies: the component's
      // own rule, said rather than refused.
      if (key == "collate" && c.Copies() < 2) {
        Err << "zmsetprinter: collate=" << value << " left aside: collation is set only with "
            << "two or more copies (copies is " << c.Copies() << ", Collate stays " << now << ")\n";
        return "";
      }
      return refused(key, value, std::to_string(now));
    };
  };
  if (key == "orientation") {
    if (value != "portrait" && value != "landscape")
      throw UsageError("orientation: '" + value + "' is not portrait or landscape");
    const zm::TPrinterOrientation o = value == "portrait" ? zm::poPortrait : zm::poLandscape;
    return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
      c.Orientation(o);
      if (c.Orientation() == o) return "";
      return refused(key, value, c.Orientation() == zm::poPortrait ? "portrait" : "landscape");
    };
  }
  if (key == "paper")
    return number(&zm::TzmSetPrinter::PaperNumber, &zm::TzmSetPrinter::PaperNumber, 0);
  if (key == "bin") return number(&zm::TzmSetPrinter::BinNumber, &zm::TzmSetPrinter::BinNumber, 0);
  if (key == "color") return number(&zm::TzmSetPrinter::Color, &zm::TzmSetPrinter::Color, 0);
  if (key == "copies") return number(&zm::TzmSetPrinter::Copies, &zm::TzmSetPrinter::Copies, 1);
  if (key == "collate")
    return number(&zm::TzmSetPrinter::Collate, &zm::TzmSetPrinter::Collate, 0, 1);
  if (key == "duplex") return number(&zm::TzmSetPrinter::Duplex, &zm::TzmSetPrinter::Duplex, 0);
  if (key == "resolution") {
    // "600" or "600x300": pixels per inch across the paper, then down it.
    const auto x = value.find('x');
    int across = 0, down = 0;
    bool fits = true, fitsDown = true;
    const bool ok = x == std::string::npos ? parseInt(value, across, fits)
                                           : parseInt(value.substr(0, x), across, fits) &&
                                                 parseInt(value.substr(x + 1), down, fitsDown);
    if (!ok || !fits || !fitsDown || across < 1 || across > 32767 || down < 0 || down > 32767 ||
        (x != std::string::npos && down < 1))
      throw UsageError("resolution: '" + value + "' is not N or NxM pixels per inch");
    if (down == 0) down = across;
    return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
      SetResolution(c, across, down);
      // YResolution reports the resolution across the paper, XResolution down it.
      const int nowAcross = c.YResolution(), nowDown = c.XResolution();
      if (nowAcross == across && nowDown == down) return "";
      return refused(key, value, std::to_string(nowAcross) + "x" + std::to_string(nowDown));
    };
  }
  if (key == "papername" || key == "binname") {
    const framework::String name = Utf16(value);
    const bool paper = key == "papername";
    return [=](zm::TzmSetPrinter& c, std::ostream&) -> std::string {
      if (paper)
        c.PaperName(name);
      else
        c.BinName(name);
      const framework::String now = paper ? c.PaperName() : c.BinName();
      if (now == name) return "";
      return refused(key, value, "'" + Utf8(now) + "'");
    };
  }
  throw UsageError(
      "unknown setting '" + key +
      "' (orientation, paper, papername, bin, binname, color, copies, collate, duplex, "
      "resolution)");
}

// What the bound printer offers, for a message about a value it refused.
void printChoices(zm::TzmSetPrinter& C, std::ostream& Err) {
  const auto driver = printsys::CurrentBackend().OpenDriver(C.PrinterName());
  if (!driver) return;
  const std::string name = Utf8(C.PrinterName());
  Err << "the choices of " << name << ":\n  papers (paper=N papername=NAME):";
  for (const auto& p : driver->Papers()) Err << " " << p.number << " '" << Utf8(p.name) << "'";
  Err << "\n  bins (bin=N binname=NAME):";
  const auto bins = driver->Bins();
  if (bins.empty()) Err << " none";
  for (const auto& b : bins) Err << " " << b.number << " '" << Utf8(b.name) << "'";
  const printsys::DWORD fields = driver->SupportedFields();
  auto has = [&](printsys::DWORD f) { return (fields & f) != 0; };
  Err << "\n  copies: "
      << (has(printsys::DM_COPIES) ? "1 to " + std::to_string(driver->MaxCopies()) : "1 only")
      << "\n  orientation: " << (has(printsys::DM_ORIENTATION) ? "portrait, landscape" : "fixed")
      << "\n  color: " << (has(printsys::DM_COLOR) ? "1 monochrome, 2 colour" : "not supported")
      << "\n  duplex: "
      << (has(printsys::DM_DUPLEX) ? "1 one-sided, 2 long edge, 3 short edge" : "not supported")
      << "\n  collate: "
      << (has(printsys::DM_COLLATE) ? "0 off, 1 on (with 2 or more copies)" : "not supported")
      << "\n  resolution:";
  for (const auto& [x, y] : driver->Resolutions()) Err << " " << x << "x" << y;
  Err << "\n";
}

}  // namespace

void SetResolution(zm::TzmSetPrinter& C, int Across, int Down) {
  // The component has no resolution property: the bound printer's block is
  // changed on the printer object and the component takes it back as its
  // settings, as it does after the printer's own property sheet.
  C.CallSetting();
  framework::TPrinter* p = framework::Printer();
  printsys::WCHAR device[framework::PRINTER_NAME_CHARS], driver[framework::PRINTER_NAME_CHARS],
      port[framework::PRINTER_NAME_CHARS];
  printsys::HGLOBAL handle = nullptr;
  p->GetPrinter(device, driver, port, handle);
  if (auto* dm = static_cast<printsys::DEVMODEW*>(printsys::GlobalLock(handle))) {
    dm->dmPrintQuality = static_cast<printsys::SHORT>(Across);
    dm->dmYResolution = static_cast<printsys::SHORT>(Down);
    dm->dmFields |= printsys::DM_PRINTQUALITY | printsys::DM_YRESOLUTION;
    printsys::PrinterHandle printer(device);
    printsys::DocumentPropertiesW(nullptr, printer.get(), device, dm, dm,
                                  printsys::DM_IN_BUFFER | printsys::DM_OUT_BUFFER);
    printsys::GlobalUnlock(handle);
  }
  p->SetPrinter(device, driver, port, handle);
  C.GetPrinterInfo(false);
}

void RequirePrintSystem() {
  // Choosing the back end reads its settings (the description file, the
  // server); a fault there is the message, as `printers` gives it.
  printsys::CurrentBackend();
}

std::string InstalledPrinters(zm::TzmSetPrinter& C) {
  std::string installed;
  for (const auto& n : *C.PrinterList())
    installed += (installed.empty() ? "" : ", ") + ("'" + Utf8(n) + "'");
  return installed.empty() ? std::string("none (every installed printer is hidden)") : installed;
}

void RequireBound(zm::TzmSetPrinter& C) {
  if (C.PrintersCount() == 0)
    throw std::runtime_error("no printer is installed, or the print system did not answer");
  // A hidden printer is never bound, not even as the default one; the
  // printer object would still print to it behind the component's back.
  if (!C.PrinterName().empty()) return;
  const std::string def = Utf8(printsys::view::DefaultPrinter());
  const std::string visible = InstalledPrinters(C);
  throw std::runtime_error("no visible printer to fall back on: the default printer" +
                           (def.empty() ? std::string() : " '" + def + "'") +
                           " is hidden, and the installed printers are " + visible +
                           (C.PrinterList()->Count() > 0 ? "; --printer NAME chooses one" : ""));
}

void BindPrinter(zm::TzmSetPrinter& C, const Args& A, std::ostream& Err) {
  RequirePrintSystem();
  const framework::String wanted = Utf16(A.Value("--printer"));
  C.PrinterName(wanted);
  if (C.PrintersCount() == 0)
    throw std::runtime_error("no printer is installed, or the print system did not answer");
  if (!A.Has("--printer")) {
    RequireBound(C);
    return;
  }
  const framework::String bound = C.PrinterName();
  if (bound.empty() || framework::UpperCaseAscii(wanted).find(framework::UpperCaseAscii(bound)) ==
                           framework::String::npos)
    throw std::runtime_error("no printer matches '" + A.Value("--printer") +
                             "'; the installed printers are " + InstalledPrinters(C));
  // A printer is bound by the first installed name the text contains; say so
  // when that is not simply the name given.
  if (framework::UpperCaseAscii(wanted) != framework::UpperCaseAscii(bound))
    Err << "zmsetprinter: --printer '" << A.Value("--printer") << "' bound '" << Utf8(bound)
        << "', the first installed printer whose name it contains\n";
}

void SayFormsTrouble(zm::TzmSetPrinter& C, std::ostream& Err) {
  auto& backend = printsys::CurrentBackend();
  const framework::String name = C.PrinterName();
  const auto driver = backend.OpenDriver(name);
  if (!driver || !driver->CustomSizes()) return;
  std::vector<printsys::FormRecord> forms;
  if (backend.EnumForms(name, forms)) return;
  // The printer or the server failing is said elsewhere; this is the store.
  const printsys::DWORD why = printsys::GetLastError();
  if (why == printsys::ERROR_INVALID_PRINTER_NAME || why == printsys::ERROR_TIMEOUT) return;
  Err << "zmsetprinter: the user forms cannot be read, so " << Utf8(name)
      << " lists none of them: " << printsys::LastErrorText() << "\n";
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

void PrintSettings(zm::TzmSetPrinter& C, bool Json, std::ostream& Out,
                   const std::string* SettingsFile) {
  // In the order the component's members are grouped: binding, settings, papers, metrics.
  json j = json::object();
  std::vector<std::string> order;
  auto put = [&](const char* name, json value) {
    j[name] = std::move(value);
    order.emplace_back(name);
  };
  if (SettingsFile)
    put("SettingsFile", SettingsFile->empty() ? json(nullptr) : json(*SettingsFile));
  put("PrinterName", Utf8(C.PrinterName()));
  put("PrinterNumber", C.PrinterNumber());
  put("dsPrinterName", Utf8(C.dsPrinterName()));
  put("PrintersCount", C.PrintersCount());
  put("Orientation", C.Orientation() == zm::poPortrait ? "poPortrait" : "poLandscape");
  put("PaperNumber", C.PaperNumber());
  put("PaperName", Utf8(C.PaperName()));
  put("BinNumber", C.BinNumber());
  put("BinName", Utf8(C.BinName()));
  put("Color", C.Color());
  put("ColorBit", C.ColorBit());
  put("Copies", C.Copies());
  put("Collate", C.Collate());
  put("Duplex", C.Duplex());
  put("DriverVersion", C.DriverVersion());
  put("YResolution", C.YResolution());
  put("XResolution", C.XResolution());
  put("PaperWidth", C.PaperWidth());
  put("PaperHeight", C.PaperHeight());
  put("PageWidth", C.PageWidth());
  put("PageHeight", C.PageHeight());
  put("TopOffset", C.TopOffset());
  put("BottomOffset", C.BottomOffset());
  put("LeftOffset", C.LeftOffset());
  put("RightOffset", C.RightOffset());
  put("PaperList", stringList(C.PaperList()));
  put("BinList", stringList(C.BinList()));
  // The numbers behind the names, for paper=N and bin=N.
  json papers = json::array(), bins = json::array();
  if (const auto driver = printsys::CurrentBackend().OpenDriver(C.PrinterName())) {
    for (const auto& p : driver->Papers())
      papers.push_back({{"number", p.number}, {"name", Utf8(p.name)}});
    for (const auto& b : driver->Bins())
      bins.push_back({{"number", b.number}, {"name", Utf8(b.name)}});
  }
  json resolutions = json::array();
  if (const auto driver = printsys::CurrentBackend().OpenDriver(C.PrinterName()))
    for (const auto& [x, y] : driver->Resolutions())
      resolutions.push_back(std::to_string(x) + "x" + std::to_string(y));
  put("Papers", papers);
  put("Bins", bins);
  put("Resolutions", resolutions);
  if (Json) {
    PrintJson(Out, j);
    return;
  }
  for (const auto& name : order) {
    const json& v = j[name];
    Out << name << ": ";
    if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) {
        Out << (i ? ", " : "");
        if (v[i].is_object())
          Out << v[i]["number"].get<int>() << " " << v[i]["name"].get<std::string>();
        else
          Out << v[i].get<std::string>();
      }
    } else if (v.is_null()) {
      Out << "(none)";
    } else if (v.is_string()) {
      Out << v.get<std::string>();
    } else {
      Out << v.dump();
    }
    Out << "\n";
  }
}

int RunShow(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {"--printer", "--settings"});
  if (!args.Positional().empty()) throw UsageError("show takes no arguments");
  zm::TzmSetPrinter c(nullptr);
  const std::string read = StartSettings(c, args, SettingsOption(args), true, Err);
  SayFormsTrouble(c, Err);
  PrintSettings(c, args.Has("--json"), Out, &read);
  return 0;
}

namespace {

// set --reset-default: the user's default settings file goes, damaged or not,
// so commands start from the printer's own settings again.
int resetDefault(std::ostream& Out) {
  const std::string file = DefaultSettingsFile();
  if (file.empty())
    throw std::runtime_error("no default settings file: neither XDG_CONFIG_HOME nor HOME is set");
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) throw std::runtime_error(file + ": " + std::strerror(errno));
    Out << "there is no default settings file (" << file << ")\n";
    return 0;
  }
  // Whatever stands there is removed as a name (a link, not what it points
  // at); a folder is not a settings file anyone wrote.
  if (S_ISDIR(st.st_mode))
    throw std::runtime_error(file + " is a folder, not a settings file; it is left as it is");
  if (::unlink(file.c_str()) != 0)
    throw std::runtime_error("cannot remove " + file + ": " + std::strerror(errno));
  Out << "removed the default settings file " << file << "\n";
  return 0;
}

}  // namespace

int RunSet(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json", "--save-default", "--reset-default"}, {"--printer", "--settings"});
  if (args.Has("--reset-default")) {
    if (!args.Positional().empty() || args.Has("--settings") || args.Has("--save-default") ||
        args.Has("--printer") || args.Has("--json"))
      throw UsageError("--reset-default takes nothing else");
    return resetDefault(Out);
  }
  if (args.Positional().empty()) throw UsageError("set needs at least one KEY=VALUE");
  if (args.Has("--settings") && args.Has("--save-default"))
    throw UsageError("--settings and --save-default name two files; give one");
  // Parse every write before binding, so a bad value applies nothing.
  CheckSettings(args.Positional());
  std::string file = SettingsOption(args);
  if (args.Has("--save-default")) {
    file = DefaultSettingsFile();
    if (file.empty())
      throw std::runtime_error("no default settings file: neither XDG_CONFIG_HOME nor HOME is set");
  }
  // The file is read, changed and replaced under its lock, so that changes
  // made at once all land.
  std::optional<framework::TFileUpdateLock> lock;
  LockSettings(lock, file, args.Has("--save-default"));
  zm::TzmSetPrinter c(nullptr);
  StartSettings(c, args, file, false, Err,
                file.empty() ? MissingPrinter::Show : MissingPrinter::Rewrite);
  if (!ApplySettings(c, args.Positional(), Err)) {
    Err << "zmsetprinter set: nothing was saved\n";
    return 1;
  }
  if (!file.empty()) SaveSettings(c, file, args.Has("--save-default"));
  PrintSettings(c, args.Has("--json"), Out);
  if (file.empty())
    Err << "zmsetprinter set: nothing was saved; --settings FILE or --save-default keeps these "
           "settings\n";
  return 0;
}

}  // namespace cli
