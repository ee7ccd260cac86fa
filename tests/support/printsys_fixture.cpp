/*
 * Gives a test its own spooler state and checks afterwards what it left behind. The
 * InstallPrinters functions and InstallBuiltInPrinters all end in install, which builds a virtual
 * back end over a new temporary folder, wraps it in a SpoolerDouble and makes that the process's
 * back end; Spooler returns the same double, so an install must come first. Installing also resets
 * the misuse counts that ExpectMemoryBalanced later reads. The remaining helpers build printer
 * descriptions, print a simple job, read fixture files and run shell commands.
 */
#include "tests/support/printsys_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/Printers.h"
#include "printsys/dc.h"
#include "printsys/memory.h"
#include "printsys/winspool.h"
#include "tests/support/memory_faults.h"
#include "tests/support/spooler_double.h"

namespace testsupport {
namespace {

// Tests run over the virtual spooler unless their environment names another
// back end, so they never reach a print server of the machine.
[[maybe_unused]] const bool kVirtualByDefault = [] {
  setenv("PRINTSYS_BACKEND", "virtual", 0);
  return true;
}();

namespace fs = std::filesystem;

struct TempRoot {
  std::string path;
  int next = 0;
  TempRoot() {
    char tmpl[] = "/tmp/zmtest-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
  }
  ~TempRoot() {
    std::error_code ec;
    // When mkdtemp failed, path is the shared /tmp itself, which must not be deleted.
    if (path != "/tmp") fs::remove_all(path, ec);
  }
};

TempRoot& root() {
  static TempRoot r;
  return r;
}

std::shared_ptr<SpoolerDouble>& lastDouble() {
  static std::shared_ptr<SpoolerDouble> d;
  return d;
}

std::shared_ptr<printsys::virt::VirtualBackend> install(printsys::virt::Description d) {
  std::string dir = TempDir();
  auto b = std::make_shared<printsys::virt::VirtualBackend>(std::move(d), dir + "/spool",
                                                            dir + "/state");
  framework::ResetPrinter();
  lastDouble() = std::make_shared<SpoolerDouble>(b);
  printsys::InstallBackend(lastDouble());
  printsys::InstallStateFiles(nullptr);
  // Reset last, so that misuse counted while the previous printer object and back end are replaced
  // is not charged to the new test.
  ResetMemoryFaults();
  return b;
}

}  // namespace

SpoolerDouble& Spooler() {
  if (!lastDouble()) ADD_FAILURE() << "no spooler double: install printers first";
  // ADD_FAILURE lets the test run on, so a reference is still needed. This double has no back end
  // behind it: arming and counting work, but a call it would forward has nowhere to go.
  if (!lastDouble()) lastDouble() = std::make_shared<SpoolerDouble>(nullptr);
  return *lastDouble();
}

std::string TempDir() {
  std::string dir = root().path + "/t" + std::to_string(++root().next);
  fs::create_directories(dir);
  return dir;
}

std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(const std::string& Json) {
  return install(printsys::virt::ParseDescription(Json, "test description"));
}

std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(printsys::virt::Description D) {
  return install(std::move(D));
}

std::shared_ptr<printsys::virt::VirtualBackend> InstallBuiltInPrinters() {
  return install(printsys::virt::BuiltInDescription());
}

std::string Fixture(const std::string& Name) {
  // A file that cannot be opened gives an empty string and no test failure.
  std::ifstream in(std::string(ZM_FIXTURE_DIR) + "/" + Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void PrintNumberedPages(const std::u16string& Printer, const std::u16string& Title, int Pages) {
  using namespace printsys;
  HDC dc = CreateDCW(nullptr, Printer.c_str(), nullptr, nullptr);
  // A failed ASSERT leaves only this function, before the null DC is used; the calling test goes
  // on.
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = Title.c_str();
  EXPECT_GT(StartDocW(dc, &info), 0);
  for (int p = 1; p <= Pages; ++p) {
    EXPECT_GT(StartPage(dc), 0);
    // One character holds the number, so Pages may be at most 9; a tenth page would read "page :".
    const std::u16string text = u"page " + std::u16string(1, static_cast<char16_t>(u'0' + p));
    EXPECT_TRUE(TextOutW(dc, 300, 300, text.c_str(), static_cast<int>(text.size())));
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

std::string PrinterJson(const std::string& Name, const std::string& Extra) {
  std::string s = R"({"name": ")" + Name +
                  R"(", )"
                  R"("papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},)"
                  R"( {"number": 1, "name": "Letter", "width": 2159, "height": 2794}])";
  // Extra is one or more complete JSON members without a leading comma, such as "maxCopies": 9.
  if (!Extra.empty()) s += ", " + Extra;
  return s + "}";
}

std::string Description(const std::string& DefaultName, const std::vector<std::string>& Printers) {
  std::string s = R"({"default": ")" + DefaultName + R"(", "printers": [)";
  for (std::size_t i = 0; i < Printers.size(); ++i) s += (i ? ", " : "") + Printers[i];
  return s + "]}";
}

void ExpectMemoryBalanced() {
  using namespace printsys::memdebug;
  EXPECT_EQ(TotalLocks(), 0) << "memory locks left held";
  EXPECT_EQ(FreedWhileLocked(), 0) << "a locked block was freed";
  EXPECT_EQ(UnbalancedUnlocks(), 0) << "a block was unlocked more often than locked";
  // The printer object owns at most one block; nobody else keeps one.
  printsys::HGLOBAL held = framework::Printer()->DeviceModeHandle();
  EXPECT_EQ(LiveHandles(), held ? 1 : 0) << "memory blocks leaked or freed twice";
  // The count alone could hide an exchange: one leaked block and the printer object's own block
  // freed still add up to 1.
  if (held) {
    EXPECT_TRUE(IsLive(held)) << "the printer object's block was freed by someone else";
  }
}

ShellRun RunShell(const std::string& Command) {
  ShellRun r;
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  if (!p) return {-1, "popen failed"};
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int s = ::pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

}  // namespace testsupport
