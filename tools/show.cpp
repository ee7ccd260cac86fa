// zmsetprinter show / set: every setting of the component, and set itself
// (its keys are in settings_keys.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "framework/Streams.h"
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

void FailOnPrintSystemError(const zm::TzmSetPrinter& C) {
  // The component gives neutral results when the print system fails; the
  // command must not pass them for the printer's.
  if (C.PrintSystemError() != printsys::ERROR_SUCCESS)
    throw std::runtime_error(Utf8(C.PrintSystemErrorText()));
}

void RequirePrintSystem(zm::TzmSetPrinter& C) {
  C.PrintersCount();
  FailOnPrintSystemError(C);
}

namespace {

// A print system with no printer at all: its own reason first, when it failed.
void requireInstalled(zm::TzmSetPrinter& C) {
  if (C.PrintersCount() != 0) return;
  FailOnPrintSystemError(C);
  throw std::runtime_error("no printer is installed, or the print system did not answer");
}

}  // namespace

std::string InstalledPrinters(zm::TzmSetPrinter& C) {
  std::string installed;
  for (const auto& n : *C.PrinterList())
    installed += (installed.empty() ? "" : ", ") + ("'" + Utf8(n) + "'");
  return installed.empty() ? std::string("none (every installed printer is hidden)") : installed;
}

void RequireBound(zm::TzmSetPrinter& C) {
  requireInstalled(C);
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
  RequirePrintSystem(C);
  const framework::String wanted = Utf16(A.Value("--printer"));
  C.PrinterName(wanted);
  requireInstalled(C);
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
  const framework::String why = C.UserFormsTrouble();
  if (why.empty()) return;
  Err << "zmsetprinter: the user forms cannot be read, so " << Utf8(C.PrinterName())
      << " lists none of them: " << Utf8(why) << "\n";
}

void PrintSettings(zm::TzmSetPrinter& C, bool Json, std::ostream& Out,
                   const std::string* SettingsFile) {
  // In the order the component's members are grouped: binding, settings, papers, metrics.
  json j = json::object();
  std::vector<std::string> order;
  const ShowMember put = [&](const char* name, json value) {
    j[name] = std::move(value);
    order.emplace_back(name);
  };
  if (SettingsFile)
    put("SettingsFile", SettingsFile->empty() ? json(nullptr) : json(*SettingsFile));
  put("PrinterName", Utf8(C.PrinterName()));
  put("PrinterNumber", C.PrinterNumber());
  put("dsPrinterName", Utf8(C.dsPrinterName()));
  put("PrintersCount", C.PrintersCount());
  ShowSettings(C, put);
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
  for (const auto& p : C.NumberedPapers())
    papers.push_back({{"number", p.Number}, {"name", Utf8(p.Name)}});
  for (const auto& b : C.NumberedBins())
    bins.push_back({{"number", b.Number}, {"name", Utf8(b.Name)}});
  json resolutions = json::array();
  for (const auto& [x, y] : C.Resolutions())
    resolutions.push_back(std::to_string(x) + "x" + std::to_string(y));
  put("Papers", papers);
  put("Bins", bins);
  put("Resolutions", resolutions);
  FailOnPrintSystemError(C);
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
  const std::string file = RequiredDefaultSettingsFile();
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
  if (args.Has("--save-default")) file = RequiredDefaultSettingsFile();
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
