// Settings files and print-system settings as a hostile user gives them:
// planted links, huge and special files, bad component names, damaged and
// padded streams, a broken print system.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/tool_machine.h"

namespace {

using tooltest::Machine;
using tooltest::Result;

std::string printers() {
  return testsupport::Description(
      "Office", {testsupport::PrinterJson(
                    "Office", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES"])")});
}

bool exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// A user other than this process's, to own planted files.
constexpr uid_t kOther = 65534;
constexpr gid_t kOtherGroup = 65534;

}  // namespace

// save refuses a link that another user planted in a world-writable sticky
// folder and leaves its target alone; a link of one's own there is followed.
// Only root can plant another user's link; everyone checks their own.
TEST(HostileFiles, SaveRefusesAPlantedLinkInAStickyFolder) {
  Machine m(printers());
  ASSERT_EQ(::mkdir(m.path("shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(m.path("shared").c_str(), 01777), 0);
  std::ofstream(m.path("victim")) << "precious\n";
  if (::geteuid() == 0) {
    ASSERT_EQ(::symlink(m.path("victim").c_str(), m.path("shared/planted.zps").c_str()), 0);
    ASSERT_EQ(::lchown(m.path("shared/planted.zps").c_str(), kOther, kOtherGroup), 0);
    Result r = m.tool("save shared/planted.zps");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
    EXPECT_EQ(tooltest::slurp(m.path("victim")), "precious\n");
  }

  ASSERT_EQ(::symlink(m.path("victim").c_str(), m.path("shared/mine.zps").c_str()), 0);
  Result own = m.tool("save shared/mine.zps");
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(tooltest::slurp(m.path("victim")).substr(0, 4), "TPF0");
  struct stat st;
  ASSERT_EQ(::lstat(m.path("shared/mine.zps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced instead of its target";
}

// A replaced file keeps its owner, group and permissions. Only root can give
// the file another user; everyone checks that the permissions stay.
TEST(HostileFiles, ReplacedFileKeepsItsOwnerAndGroup) {
  Machine m(printers());
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? kOther : ::geteuid();
  const gid_t group = root ? kOtherGroup : ::getegid();
  std::ofstream(m.path("theirs.zps")) << "old\n";
  ASSERT_EQ(::chown(m.path("theirs.zps").c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(m.path("theirs.zps").c_str(), 0640), 0);
  Result r = m.tool("save theirs.zps orientation=landscape");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(m.path("theirs.zps").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tooltest::slurp(m.path("theirs.zps")).substr(0, 4), "TPF0");
}

// A settings file past the size limit is refused with a message, not read
// into memory (a sparse file of 2 GB).
TEST(HostileFiles, HugeFilesAreRefused) {
  Machine m(printers());
  std::ofstream(m.path("huge.zps")).close();
  ASSERT_EQ(::truncate(m.path("huge.zps").c_str(), 2LL << 30), 0);
  for (const char* args : {"dump huge.zps", "load huge.zps", "convert --to text huge.zps out.txt",
                           "show --settings huge.zps"}) {
    Result r = m.tool(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("larger than"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(exists(m.path("out.txt")));
}

// dump and convert read a pipe; load, which needs a file, says so; a named
// pipe no program writes to ends every command at once.
TEST(HostileFiles, PipesWorkOrAreRefusedAndNeverHang) {
  Machine m(printers());
  ASSERT_EQ(m.tool("save good.zps").status, 0);
  Result piped =
      m.shell("cat '" + m.path("good.zps") + "' | { " + m.env() + ZM_TOOL + " dump /dev/stdin; }");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("object TzmSetPrinter"), std::string::npos) << piped.out;

  ASSERT_EQ(::mkfifo(m.path("fifo").c_str(), 0600), 0);
  std::ofstream(m.path("memo.txt")) << "memo\n";
  for (const char* args :
       {"dump fifo", "load fifo", "convert --to binary fifo out.zps", "show --settings fifo",
        "set --settings fifo copies=2", "print memo.txt --settings fifo"}) {
    // timeout's own status 124 would mean the command hung.
    Result r = m.shell(m.env() + "timeout 20 " + ZM_TOOL + " " + args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.err;
    EXPECT_NE(r.err.find("fifo"), std::string::npos) << args << ": " << r.err;
  }
}

// A component name is checked when given: one dump could not show, or too
// long to store, is a usage error and writes no file.
TEST(HostileFiles, ComponentNamesAreChecked) {
  Machine m(printers());
  for (const std::string& name : std::vector<std::string>{
           "My Prn", "9start", "a'b", "a.b", std::string(256, 'n'), std::string("\xff")}) {
    Result r =
        m.tool("save named.zps --name '" + (name == "a'b" ? std::string("a'\\''b") : name) + "'");
    EXPECT_EQ(r.status, 2) << name << ": " << r.err;
    EXPECT_NE(r.err.find("--name"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(m.path("named.zps"))) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"Setup_2", "_x", "設定", std::string(255, 'n')}) {
    ASSERT_EQ(m.tool("save named.zps --name '" + name + "'").status, 0) << name;
    Result dump = m.tool("dump named.zps");
    EXPECT_EQ(dump.status, 0) << name << ": " << dump.err;
    EXPECT_EQ(dump.out.rfind("object " + name + ": TzmSetPrinter\n", 0), 0u)
        << dump.out.substr(0, 300);
    Result text = m.tool("convert --to text named.zps named.txt");
    EXPECT_EQ(text.status, 0) << name << ": " << text.err;
  }
}

// The component's reader and the text converter accept the same streams:
// a good file both, a padded or cut one neither; convert never copies a
// damaged file.
TEST(HostileFiles, BothReadersAcceptTheSameFiles) {
  Machine m(printers());
  ASSERT_EQ(m.tool("save good.zps").status, 0);
  const std::string good = tooltest::slurp(m.path("good.zps"));
  std::ofstream(m.path("padded.zps"), std::ios::binary) << good << "X";
  std::ofstream(m.path("cut.zps"), std::ios::binary) << good.substr(0, good.size() - 1);
  EXPECT_EQ(m.tool("load good.zps").status, 0);
  EXPECT_EQ(m.tool("dump good.zps").status, 0);
  for (const char* file : {"padded.zps", "cut.zps"}) {
    Result load = m.tool(std::string("load ") + file);
    EXPECT_EQ(load.status, 1) << file;
    EXPECT_NE(load.err.find(file), std::string::npos) << load.err;
    Result dump = m.tool(std::string("dump ") + file);
    EXPECT_EQ(dump.status, 1) << file;
    EXPECT_NE(dump.err.find(file), std::string::npos) << dump.err;
    for (const char* to : {"binary", "text"}) {
      Result convert = m.tool(std::string("convert --to ") + to + " " + file + " copy.out");
      EXPECT_EQ(convert.status, 1) << to << " " << file;
      EXPECT_FALSE(exists(m.path("copy.out"))) << to << " " << file;
    }
  }
  Result padded = m.tool("load padded.zps");
  EXPECT_NE(padded.err.find("Data after the end of the object"), std::string::npos) << padded.err;
}

struct BrokenSystem {
  const char* label;
  const char* env;       // for env, after the machine's own settings
  const char* expected;  // in the message
  bool printersFails;    // a machine without printers lists none and exits 0
};

class BrokenPrintSystem : public testing::TestWithParam<BrokenSystem> {};

// show and set with a print system that cannot be used report the fault and
// exit 1, as printers does, instead of showing all-zero settings.
TEST_P(BrokenPrintSystem, ReportedAndExitOne) {
  Machine m(printers());
  std::ofstream(m.path("broken.json")) << "{\"printers\": [";
  std::ofstream(m.path("empty.json")) << "{\"printers\": []}";
  std::ofstream(m.path("x.txt")) << "memo\n";
  for (const char* args : {"printers", "show", "show --json", "set copies=2", "save x.zps",
                           "load x.zps", "print x.txt", "form add Memo 1000 1500",
                           "form delete Memo", "export --lp", "export --gtk x.ini"}) {
    if (std::string(args) == "printers" && !GetParam().printersFails) continue;
    Result r = m.shell(m.env() + GetParam().env + " " + ZM_TOOL + " " + args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << args << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenPrintSystem,
    testing::Values(
        BrokenSystem{"MissingDescription", "PRINTSYS_PRINTERS=/nonexistent", "/nonexistent", true},
        BrokenSystem{"InvalidJson", "PRINTSYS_PRINTERS=broken.json", "not valid JSON", true},
        BrokenSystem{"UnknownBackend", "PRINTSYS_BACKEND=bogus", "unknown back end 'bogus'", true},
        // A setting that is not one of its values is refused, never read as another.
        BrokenSystem{"PlatformZero", "PRINTSYS_PLATFORM=0", "PRINTSYS_PLATFORM: '0' is not", true},
        BrokenSystem{"PlatformNegative", "PRINTSYS_PLATFORM=-1", "PRINTSYS_PLATFORM: '-1' is not",
                     true},
        BrokenSystem{"PlatformWord", "PRINTSYS_PLATFORM=abc", "PRINTSYS_PLATFORM: 'abc' is not",
                     true},
        BrokenSystem{"PlatformBeyond32Bits", "PRINTSYS_PLATFORM=99999999999",
                     "PRINTSYS_PLATFORM: '99999999999' is not", true},
        BrokenSystem{"TimeoutWord", "PRINTSYS_CUPS_TIMEOUT=abc",
                     "PRINTSYS_CUPS_TIMEOUT: 'abc' is not", true},
        BrokenSystem{"TimeoutZero", "PRINTSYS_CUPS_TIMEOUT=0", "PRINTSYS_CUPS_TIMEOUT: '0' is not",
                     true},
        BrokenSystem{"NoCupsServer", "PRINTSYS_BACKEND=cups CUPS_SERVER=127.0.0.1:9",
                     "the CUPS server 127.0.0.1:9 does not answer", true},
        // The server the user named is down: no falling back on virtual printers.
        BrokenSystem{"NamedCupsServerDown", "PRINTSYS_BACKEND=auto CUPS_SERVER=127.0.0.1:9",
                     "the CUPS server 127.0.0.1:9 does not answer", true},
        BrokenSystem{"NoPrinters", "PRINTSYS_PRINTERS=empty.json", "no printer is installed",
                     false}),
    [](const auto& info) { return std::string(info.param.label); });
