// zmsetprinter show / set: every setting of the component, and writes to them.
#include <charconv>
#include <functional>
#include <ostream>

#include "component/zmSetPrinter.h"
#include "tools/cli.h"

namespace cli {
namespace {

using nlohmann::json;

json stringList(const framework::TStringList* L) {
  json a = json::array();
  for (const auto& s : *L) a.push_back(Utf8(s));
  return a;
}

bool parseInt(const std::string& Text, int& Out) {
  const char* end = Text.data() + Text.size();
  auto [p, ec] = std::from_chars(Text.data(), end, Out);
  return ec == std::errc() && p == end && !Text.empty();
}

// One parsed write, applied later.
using Write = std::function<void(zm::TzmSetPrinter&)>;

Write parseAssignment(const std::string& Assignment) {
  const auto eq = Assignment.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("'" + Assignment + "' is not KEY=VALUE");
  const std::string key = Assignment.substr(0, eq), value = Assignment.substr(eq + 1);
  auto number = [&](void (zm::TzmSetPrinter::*setter)(int)) -> Write {
    int n = 0;
    if (!parseInt(value, n)) throw UsageError(key + ": '" + value + "' is not a whole number");
    return [setter, n](zm::TzmSetPrinter& c) { (c.*setter)(n); };
  };
  if (key == "orientation") {
    if (value != "portrait" && value != "landscape")
      throw UsageError("orientation: '" + value + "' is not portrait or landscape");
    const zm::TPrinterOrientation o = value == "portrait" ? zm::poPortrait : zm::poLandscape;
    return [o](zm::TzmSetPrinter& c) { c.Orientation(o); };
  }
  if (key == "paper") return number(&zm::TzmSetPrinter::PaperNumber);
  if (key == "bin") return number(&zm::TzmSetPrinter::BinNumber);
  if (key == "color") return number(&zm::TzmSetPrinter::Color);
  if (key == "copies") return number(&zm::TzmSetPrinter::Copies);
  if (key == "collate") return number(&zm::TzmSetPrinter::Collate);
  if (key == "duplex") return number(&zm::TzmSetPrinter::Duplex);
  if (key == "papername") {
    const framework::String name = Utf16(value);
    return [name](zm::TzmSetPrinter& c) { c.PaperName(name); };
  }
  if (key == "binname") {
    const framework::String name = Utf16(value);
    return [name](zm::TzmSetPrinter& c) { c.BinName(name); };
  }
  throw UsageError("unknown setting '" + key +
                   "' (orientation, paper, papername, bin, binname, color, copies, collate, duplex)");
}

}  // namespace

void BindPrinter(zm::TzmSetPrinter& C, const Args& A) {
  const framework::String wanted = Utf16(A.Value("--printer"));
  C.PrinterName(wanted);
  if (A.Has("--printer")) {
    const framework::String bound = C.PrinterName();
    if (bound.empty() || framework::UpperCaseAscii(wanted).find(framework::UpperCaseAscii(bound)) ==
                             framework::String::npos)
      throw std::runtime_error("no printer matches '" + A.Value("--printer") + "'");
  }
}

void ApplySettings(zm::TzmSetPrinter& C, const std::vector<std::string>& Assignments) {
  std::vector<Write> writes;
  for (const auto& a : Assignments) writes.push_back(parseAssignment(a));
  for (const auto& w : writes) w(C);
}

void PrintSettings(zm::TzmSetPrinter& C, bool Json, std::ostream& Out) {
  // In the order the component's members are grouped: binding, settings, papers, metrics.
  json j = json::object();
  std::vector<std::string> order;
  auto put = [&](const char* name, json value) {
    j[name] = std::move(value);
    order.emplace_back(name);
  };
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
  if (Json) {
    PrintJson(Out, j);
    return;
  }
  for (const auto& name : order) {
    const json& v = j[name];
    Out << name << ": ";
    if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) Out << (i ? ", " : "") << v[i].get<std::string>();
    } else if (v.is_string()) {
      Out << v.get<std::string>();
    } else {
      Out << v.dump();
    }
    Out << "\n";
  }
}

int RunShow(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {"--json"}, {"--printer"});
  if (!args.Positional().empty()) throw UsageError("show takes no arguments");
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, args);
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

int RunSet(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {"--json"}, {"--printer"});
  if (args.Positional().empty()) throw UsageError("set needs at least one KEY=VALUE");
  // Parse every write before binding, so a bad value applies nothing.
  for (const auto& a : args.Positional()) parseAssignment(a);
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, args);
  ApplySettings(c, args.Positional());
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

}  // namespace cli
