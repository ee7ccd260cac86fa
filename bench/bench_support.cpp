/*
 * Builds virtual printers in memory and installs them as the spooler the benchmarks print to. Each
 * installation gets its own numbered folder for spool and state, under one temporary root that is
 * created on first use and removed at normal exit. Installing also resets the framework's printer
 * object, so a pointer to it fetched earlier must be fetched again.
 */
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/Printers.h"
#include "printsys/virtual/description.h"

namespace benchsupport {
namespace {

namespace fs = std::filesystem;

struct Root {
  std::string path;
  int next = 0;
  Root() {
    std::string tmpl = (fs::temp_directory_path() / "zmbench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path = tmpl;
  }
  ~Root() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Root& root() {
  static Root r;
  return r;
}

printsys::virt::VirtualPrinter printer(const std::u16string& Name) {
  using namespace printsys;
  virt::VirtualPrinter v;
  DriverCaps& p = v.caps;
  p.name = Name;
  p.driver = u"Bench Driver";
  p.port = u"VIRTUAL:bench";
  p.driverVersion = 0x0600;
  p.driverExtra = 256;
  p.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
             DM_DEFAULTSOURCE | DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_FORMNAME;
  p.resolutionX = p.resolutionY = 600;
  // Sizes are in tenths of a millimetre: A4 is 2100 by 2970. The default paper and bin set below
  // refer to entries here by number.
  p.papers = {{{9, u"A4", 2100, 2970, false}, {}},
              {{1, u"Letter", 2159, 2794, false}, {}},
              {{8, u"A3", 2970, 4200, false}, {}}};
  p.bins = {{7, u"Automatically Select"}, {1, u"Tray 1"}};
  p.customSizes = true;
  p.maxCopies = 999;
  p.defaults.paper = 9;
  p.defaults.bin = 7;
  p.defaults.duplex = DMDUP_SIMPLEX;
  return v;
}

}  // namespace

std::string TempDir() {
  std::string dir = root().path + "/b" + std::to_string(++root().next);
  fs::create_directories(dir);
  return dir;
}

std::u16string PrinterName(int I, int N) {
  // 7919 is prime, so i -> i * 7919 mod N is a permutation for every N used.
  long spread = (static_cast<long>(I) * 7919) % N;
  char buf[32];
  std::snprintf(buf, sizeof buf, "Bench Printer %05ld", spread);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(int Count) {
  printsys::virt::Description d;
  d.source = "benchmark";
  for (int i = 0; i < Count; ++i) d.printers.push_back(printer(PrinterName(i, Count)));
  // Read before d is moved into the back end.
  if (Count > 0) d.defaultPrinter = d.printers.front().caps.name;
  std::string dir = TempDir();
  auto b = std::make_shared<printsys::virt::VirtualBackend>(std::move(d), dir + "/spool",
                                                            dir + "/state");
  framework::ResetPrinter();
  printsys::InstallBackend(b);
  return b;
}

// The inner parentheses make this a comma expression: the printers are installed first, then c is
// constructed with nullptr alone.
Bound::Bound() : c((InstallPrinters(kBoundPrinters), nullptr)) {
  c.PrinterName(PrinterName(4, kBoundPrinters));
}

}  // namespace benchsupport
