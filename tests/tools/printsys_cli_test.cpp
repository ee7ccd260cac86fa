// The print system's own files met through the command line: the spool folder
// of the virtual printers and the printer description.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/printsys_fixture.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = testsupport::ShellRun;

// Runs Shell (stderr to stdout) and gives its exit status and output.
ToolRun run(const std::string& Shell) { return testsupport::RunShell(Shell); }

class Spool : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    spool = dir + "/spool";
    fs::create_directories(spool);
    std::ofstream(dir + "/printers.json")
        << testsupport::Description("Office", {testsupport::PrinterJson("Office")});
    std::ofstream(dir + "/memo.txt") << "one line\n";
  }
  // Prints the memo; Shell runs first in the same shell.
  ToolRun print(const std::string& Shell = "") const {
    return run(Shell + "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir +
               "/printers.json' PRINTSYS_STATE_DIR='" + dir + "/state' PRINTSYS_SPOOL_DIR='" +
               spool + "' " + ZM_TOOL + " print '" + dir + "/memo.txt'");
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(spool)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir, spool;
};

}  // namespace

// A print killed while it writes (here by its file-size limit) leaves its
// part file; the next print removes it and finishes its own job.
TEST_F(Spool, KilledPrintsPartIsRemoved) {
  std::ofstream memo(dir + "/memo.txt");
  for (int i = 0; i < 400; ++i)
    memo << "line " << i << " of a memo long enough to outgrow one block\n";
  memo.close();
  ToolRun killed = print("ulimit -f 1; ");
  ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.out;
  ASSERT_EQ(files(), std::vector<std::string>{"000001-テスト文書.pdf.part"});
  ToolRun next = print();
  ASSERT_EQ(next.status, 0) << next.out;
  const std::vector<std::string> left = files();
  EXPECT_EQ(std::count(left.begin(), left.end(), "000001-テスト文書.pdf.part"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "000001-テスト文書.pdf"), 1);
}

namespace {

struct KeptCase {
  const char* label;
  const char* setup;  // shell commands run in the spool folder
  const char* kept;   // the file that must survive a print
};

class SpoolKeeps : public Spool, public testing::WithParamInterface<KeptCase> {};

}  // namespace

// A print removes only the parts of dead jobs: a job still running (holding
// its part's lock) and files that only look like parts stay as they are.
TEST_P(SpoolKeeps, FilesNotOfDeadJobs) {
  ASSERT_EQ(run("cd '" + spool + "' && " + GetParam().setup).status, 0);
  const fs::path kept = fs::path(spool) / GetParam().kept;
  const auto kind = fs::symlink_status(kept).type();
  ToolRun r = print();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::symlink_status(kept).type(), kind) << GetParam().kept << " is gone";
  run("cd '" + spool + "' && kill $(cat holder.pid) 2>/dev/null; true");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpoolKeeps,
    testing::Values(
        // flock(1) holds the lock as a running print does; its command says
        // when the lock is held.
        KeptCase{
            "LiveJob",
            "printf '%%PDF-1.5' > 000005-Live.pdf.part && "
            "{ flock 000005-Live.pdf.part sh -c ': > locked; exec sleep 60' >/dev/null 2>&1 & "
            "echo $! > holder.pid; } && "
            "for i in $(seq 600); do [ -e locked ] && break; sleep 0.05; done && [ -e locked ]",
            "000005-Live.pdf.part"},
        KeptCase{"NotAPdf", "echo 'my notes' > 000006-Notes.pdf.part", "000006-Notes.pdf.part"},
        KeptCase{"LinkToAPdf",
                 "printf '%%PDF-1.5' > ../mine.pdf && ln -s ../mine.pdf 000007-Link.pdf.part",
                 "000007-Link.pdf.part"},
        KeptCase{"Folder", "mkdir 000008-Folder.pdf.part", "000008-Folder.pdf.part"},
        KeptCase{"NoJobNumber", "printf '%%PDF-1.5' > download.pdf.part", "download.pdf.part"},
        KeptCase{"FiveDigits", "printf '%%PDF-1.5' > 00009-Short.pdf.part",
                 "00009-Short.pdf.part"}),
    [](const auto& info) { return std::string(info.param.label); });

namespace {

struct NumberCase {
  const char* label;
  std::vector<const char*> present;  // files in the spool folder before
  std::vector<const char*> next;     // the numbers of the next two jobs
};

class JobNumbers : public Spool, public testing::WithParamInterface<NumberCase> {};

}  // namespace

// Job numbers go on past six digits, and start again at the lowest free
// number once they reach twelve; a print never fails for want of a number.
TEST_P(JobNumbers, NextTwoJobs) {
  for (const char* f : GetParam().present) std::ofstream(fs::path(spool) / f) << "%PDF-1.5\n";
  for (const char* number : GetParam().next) {
    ToolRun r = print();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(fs::path(spool) / (std::string(number) + "-テスト文書.pdf")))
        << number << " missing; " << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobNumbers,
    testing::Values(
        NumberCase{"Empty", {}, {"000001", "000002"}},
        NumberCase{"After999999", {"999999-Old.pdf"}, {"1000000", "1000001"}},
        NumberCase{"AfterSevenDigits", {"000003-a.pdf", "1234567-b.pdf"}, {"1234568", "1234569"}},
        NumberCase{"WrapsToLowestFree",
                   {"000001-a.pdf", "000003-b.pdf", "999999999999-Last.pdf"},
                   {"000002", "000004"}}),
    [](const auto& info) { return std::string(info.param.label); });

namespace {

struct DescriptionCase {
  const char* label;
  const char* json;
  const char* expected;
};

class RefusedDescription : public testing::TestWithParam<DescriptionCase> {};

}  // namespace

// A description whose printer names hold a NUL, whose paper and bin numbers
// pass 32767 or whose printer lists one bin number twice is refused when read:
// the command says so and exits 1.
TEST_P(RefusedDescription, PrintersExitsOne) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/printers.json") << GetParam().json;
  ToolRun r =
      run("PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir +
          "/printers.json' PRINTSYS_STATE_DIR='" + dir + "/state' " + ZM_TOOL + " printers");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(GetParam().expected), std::string::npos) << r.out;
}

#define PAPER(NUMBER) R"({"number": )" #NUMBER R"(, "name": "P", "width": 2100, "height": 2970})"

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDescription,
    testing::Values(
        DescriptionCase{"NulInName",
                        R"({"printers": [{"name": "A\u0000B", "papers": [)" PAPER(9) "]}]}",
                        "printers[0].name: must not contain a NUL character"},
        DescriptionCase{"Paper32768",
                        R"({"printers": [{"name": "A", "papers": [)" PAPER(32768) "]}]}",
                        "must be between 1 and 32767"},
        DescriptionCase{"Paper65535",
                        R"({"printers": [{"name": "A", "papers": [)" PAPER(65535) "]}]}",
                        "must be between 1 and 32767"},
        DescriptionCase{
            "Bin40000",
            R"({"printers": [{"name": "A", "bins": [{"number": 40000, "name": "T"}], "papers": [)" PAPER(
                9) "]}]}",
            "must be between 1 and 32767"},
        DescriptionCase{"TwoBinsOfOneNumber",
                        R"({"printers": [{"name": "A", "bins": [{"number": 1, "name": "Upper"}, )"
                        R"({"number": 1, "name": "Lower"}], "papers": [)" PAPER(9) "]}]}",
                        "bins[1].number: bin number 1 is listed twice"}),
    [](const auto& info) { return std::string(info.param.label); });

// A description that is no regular file (a named pipe with no writer, a link
// to an endless device) is refused at once; it never stops the command or
// fills the memory.
TEST(SpecialDescription, PrintersExitsOne) {
  const std::string dir = testsupport::TempDir();
  ASSERT_EQ(::mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir + "/zero.json");
  for (const char* name : {"fifo.json", "zero.json"}) {
    ToolRun r = run("PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir + "/" + name +
                    "' PRINTSYS_STATE_DIR='" + dir + "/state' timeout 20 " + ZM_TOOL + " printers");
    EXPECT_EQ(r.status, 1) << name << ": " << r.out;
    EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << name << ": " << r.out;
  }
}
