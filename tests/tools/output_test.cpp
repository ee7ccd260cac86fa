// Output that cannot be written is a failure: with standard output on a full
// device or file system every command exits 1 and says why on stderr.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/tool_machine.h"

namespace {

using tooltest::Machine;
using tooltest::Result;

Machine officeMachine() {
  Machine m(testsupport::Description(
      "Office", {testsupport::PrinterJson("Office", R"("customSizes": true)")}));
  std::ofstream(m.path("memo.txt")) << "one line\n";
  EXPECT_EQ(m.tool("save saved.zps orientation=landscape").status, 0);
  return m;
}

// Each command, first on a writable standard output (it succeeds), then on
// /dev/full (it must fail, saying so).
const char* const kCommands[] = {
    "printers",       "show",
    "show --json",    "dump saved.zps",
    "load saved.zps", "set orientation=landscape",
    "print memo.txt", "form add Card 850 540",
    "--help",         "show --help",
    "--version",
};

void expectFailsOnFullDevice(const Machine& M, const std::string& Tool, const std::string& Args) {
  const std::string run = M.env() + " " + Tool + " " + Args;
  const Result ok = M.shell(run + " >/dev/null");
  ASSERT_EQ(ok.status, 0) << Args << ": " << ok.err;
  const Result full = M.shell(run + " >/dev/full");
  EXPECT_EQ(full.status, 1) << Args;
  EXPECT_NE(full.err.find("zmsetprinter: cannot write standard output: No space left on device"),
            std::string::npos)
      << Args << ": " << full.err;
}

TEST(OutputFailure, EveryCommandOnAFullDevice) {
  const Machine m = officeMachine();
  for (const char* args : kCommands) expectFailsOnFullDevice(m, ZM_TOOL, args);
}

#ifdef ZM_HAVE_QT
// The tool with the dialogs shares the exit path.
TEST(OutputFailure, DialogsProgramOnAFullDevice) {
  const Machine m = officeMachine();
  const std::string dialogs =
      (std::filesystem::path(ZM_TOOL).parent_path() / "zmsetprinter-dialogs").string();
  for (const char* args : {"printers", "show --json", "--version"})
    expectFailsOnFullDevice(m, dialogs, args);
}
#endif

// Standard error is checked too: a note that cannot be written fails the
// command, and with both streams full the status still tells.
TEST(OutputFailure, StandardErrorFull) {
  const Machine m = officeMachine();
  // set without a file says on stderr that nothing was kept.
  ASSERT_EQ(m.tool("set orientation=landscape >/dev/null").status, 0);
  EXPECT_EQ(m.tool("set orientation=landscape >/dev/null 2>/dev/full").status, 1);
  EXPECT_EQ(m.tool("show >/dev/full 2>/dev/full").status, 1);
  // A usage error keeps its own status.
  EXPECT_EQ(m.tool("show --bogus >/dev/full 2>/dev/full").status, 2);
}

// A regular file that cannot grow past 1 KiB (the file-size limit, which
// needs no privileges; stderr's file has room for the message): dump and
// show --json, each longer, fail instead of leaving a cut file.
TEST(OutputFailure, FileThatCannotGrow) {
  const Machine m = officeMachine();
  for (const char* args : {"dump saved.zps", "show --json"}) {
    const Result r =
        m.shell("trap '' XFSZ; ulimit -f 1; " + m.env() + " " + ZM_TOOL + " " + args + " >out.txt");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("cannot write standard output: File too large"), std::string::npos)
        << args << ": " << r.err;
  }
}

// A full file system: a small tmpfs filled up, in a mount namespace of the
// test's own. Mounting needs root (as in CI); elsewhere the test says so.
TEST(OutputFailure, FullFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a full tmpfs needs root";
  const Machine m = officeMachine();
  std::filesystem::create_directory(m.path("full"));
  const Result probe = m.shell("unshare -m true");
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  for (const char* args : {"dump saved.zps", "show --json"}) {
    const Result r =
        m.shell("cd '" + m.dir +
                "' && unshare -m sh -c \"mount -t tmpfs -o size=16k tmpfs full && "
                "{ dd if=/dev/zero of=full/fill bs=4k 2>/dev/null; true; } && " +
                m.env() + " " + ZM_TOOL + " " + args + " >full/out.txt; echo status=\\$?\"");
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << args << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"),
              std::string::npos)
        << args << ": " << r.err;
  }
}

}  // namespace
