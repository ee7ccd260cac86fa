// form and dialog commands: several runs of the tool over one machine, whose
// forms database every run shares.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/printsys_fixture.h"

namespace {

using ToolRun = testsupport::ShellRun;

class FormCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    std::ofstream(dir + "/printers.json") << testsupport::Description(
        "Office",
        {testsupport::PrinterJson("Office", R"("customSizes": true, "resolution": [600, 600])"),
         testsupport::PrinterJson("Plain")});
  }
  // The shell command line that runs the tool over this machine.
  // Wrapper runs the tool (timeout, setpriv) when given.
  std::string command(const std::string& Args, const std::string& Wrapper = "") const {
    return "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir +
           "/printers.json' PRINTSYS_STATE_DIR='" + dir + "/state' PRINTSYS_SPOOL_DIR='" + dir +
           "/spool' " + Wrapper + (Wrapper.empty() ? "" : " ") + ZM_TOOL + " " + Args;
  }
  // Runs Shell (stderr to stdout) and gives its exit status and output.
  static ToolRun run(const std::string& Shell) { return testsupport::RunShell(Shell); }
  ToolRun tool(const std::string& Args) const { return run(command(Args)); }
  nlohmann::json paperList(const std::string& Printer) const {
    ToolRun r = tool("show --json --printer " + Printer);
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(r.out)["PaperList"];
  }
  std::string dir;
};

// A shell line that runs Jobs at once and waits for each by its process id:
// it names every job that failed and exits 1 if any did.
std::string allAtOnce(const std::vector<std::string>& Jobs) {
  std::string shell, waits = "s=0; ";
  for (std::size_t i = 0; i < Jobs.size(); ++i) {
    const std::string n = std::to_string(i);
    shell += "{ " + Jobs[i] + " ; } & p" + n + "=$!; ";
    waits += "wait $p" + n + " || { echo job " + n + " exited $?; s=1; }; ";
  }
  return shell + waits + "exit $s";
}

}  // namespace

// A form added by one run is a paper of the next run, and deleting it works once.
TEST_F(FormCommands, AddThenDelete) {
  ToolRun add = tool("form add 'Label 100x150' 1000 1500 --json");
  ASSERT_EQ(add.status, 0) << add.out;
  EXPECT_EQ(nlohmann::json::parse(add.out), nlohmann::json({{"SetUserPaper", true}}));
  EXPECT_EQ(paperList("Office"), nlohmann::json({"A4", "Letter", "Label 100x150"}));
  ToolRun del = tool("form delete 'Label 100x150' --json");
  EXPECT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(nlohmann::json::parse(del.out), nlohmann::json({{"DeleteUserPaper", true}}));
  ToolRun again = tool("form delete 'Label 100x150' --json");
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_EQ(nlohmann::json::parse(again.out), nlohmann::json({{"DeleteUserPaper", false}}));
  EXPECT_EQ(paperList("Office"), nlohmann::json({"A4", "Letter"}));
}

// The text answer says whether the page has the size; a printer without
// custom sizes keeps its own paper and the command exits 1.
TEST_F(FormCommands, TextAnswerAndFailure) {
  ToolRun ok = tool("form add Card 910 550");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("on Office: the page now measures 910 x 550"), std::string::npos) << ok.out;
  ToolRun plain = tool("form add Card 910 550 --printer Plain");
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_NE(
      plain.out.find("does not measure 910 x 550 tenths of a millimetre (it measures 2100 x 2971)"),
      std::string::npos)
      << plain.out;
}

// Tools run at once each add their form; none is lost.
TEST_F(FormCommands, ParallelRunsLoseNoForm) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 8; ++i)
    jobs.push_back(
        command("form add F" + std::to_string(i) + " " + std::to_string(500 + i) + " 700") +
        " >/dev/null");
  ToolRun all = run(allAtOnce(jobs));
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(all.out, "");
  nlohmann::json papers = paperList("Office");
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(std::find(papers.begin(), papers.end(), "F" + std::to_string(i)), papers.end())
        << "F" << i << " is missing from " << papers.dump();
  EXPECT_EQ(papers.size(), 10u) << papers.dump();
}

// A settings file saved with a form that a driver paper displaced keeps
// naming that form after another form is added.
TEST_F(FormCommands, SavedDisplacedFormStaysThatForm) {
  ASSERT_EQ(tool("form add FormA 1000 1000").status, 0);
  ASSERT_EQ(tool("form add FormB 1100 1100").status, 0);
  // The printer's driver now has a paper of its own under FormA's number.
  std::ofstream(dir + "/printers.json") << testsupport::Description(
      "Office", {R"({"name": "Office", "customSizes": true, "papers": [)"
                 R"({"number": 9, "name": "A4", "width": 2100, "height": 2970},)"
                 R"({"number": 257, "name": "Photo", "width": 1000, "height": 1500}]})"});
  ToolRun save = tool("save '" + dir + "/a.zps' papername=FormA --json");
  ASSERT_EQ(save.status, 0) << save.out;
  EXPECT_EQ(nlohmann::json::parse(save.out)["PaperName"], "FormA");
  ASSERT_EQ(tool("form add FormC 1200 1200").status, 0);
  ToolRun load = tool("load '" + dir + "/a.zps' --json");
  ASSERT_EQ(load.status, 0) << load.out;
  const nlohmann::json shown = nlohmann::json::parse(load.out);
  EXPECT_EQ(shown["PaperName"], "FormA") << load.out;
  EXPECT_EQ(shown["PaperWidth"], 1181);  // 100 mm at 300 dpi
  EXPECT_EQ(shown["PaperList"], nlohmann::json({"A4", "Photo", "FormA", "FormB", "FormC"}));
}

namespace {

struct FormUsageCase {
  const char* label;
  const char* args;
  int status;
  const char* expected;
};

class FormUsage : public FormCommands, public testing::WithParamInterface<FormUsageCase> {};

}  // namespace

// Malformed form and dialog command lines are usage errors.
TEST_P(FormUsage, ExitStatusAndMessage) {
  ToolRun r =
      run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command(GetParam().args));
  EXPECT_EQ(r.status, GetParam().status) << r.out;
  EXPECT_NE(r.out.find(GetParam().expected), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormUsage,
    testing::Values(
        FormUsageCase{"NoAction", "form", 2, "form needs add or delete"},
        FormUsageCase{"UnknownAction", "form rename A B", 2, "unknown form action 'rename'"},
        FormUsageCase{"AddWithoutHeight", "form add Card 910", 2, "NAME WIDTH HEIGHT"},
        FormUsageCase{"WidthNotANumber", "form add Card wide 550", 2, "WIDTH 'wide'"},
        FormUsageCase{"ZeroHeight", "form add Card 910 0", 2, "HEIGHT '0'"},
        FormUsageCase{"WidthOver16Bits", "form add Card 32768 550", 2, "from 1 to 32767"},
        FormUsageCase{"DeleteWithoutName", "form delete", 2, "form delete needs NAME"},
        FormUsageCase{"UnknownPrinter", "form add Card 910 550 --printer Nobody", 1,
                      "no printer matches 'Nobody'"},
        FormUsageCase{"DialogArguments", "dialog now", 2, "dialog takes no arguments"}),
    [](const auto& info) { return std::string(info.param.label); });

namespace {

namespace fs = std::filesystem;

// What a folder holds: each entry's name and kind, and a regular file's size
// and (when small) its bytes; the lock file, which every update rewrites, and
// the names in Skip aside.
std::string folderState(const std::string& Dir, const std::set<std::string>& Skip = {}) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string n = e.path().filename().string();
    if (n == "forms.json.lock" || Skip.count(n)) continue;
    std::string what;
    if (e.is_symlink()) {
      what = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_fifo()) {
      what = "fifo";
    } else if (e.is_regular_file()) {
      what = std::to_string(e.file_size()) + " bytes";
      if (e.file_size() < 65536) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        what += ": " + text.str();
      }
    } else {
      what = "other";
    }
    entries[n] = what;
  }
  std::string out;
  for (const auto& [n, what] : entries) out += n + " = " + what + "\n";
  return out;
}

struct RefusedAddCase {
  const char* label;
  const char* setup;  // shell commands run in the state folder first
  const char* shell;  // shell commands run before the tool, in its shell
  bool otherUser;     // run as an unprivileged user when the tests run as root
  const char* name;   // the form added
  const char* expected;
};

class RefusedAdd : public FormCommands, public testing::WithParamInterface<RefusedAddCase> {};

}  // namespace

// A form the spooler did not store is never reported as added: `form add`
// exits 1 with the reason (naming the file at fault), the form is no paper
// afterwards and the state folder is as it was; no forms file makes it hang.
TEST_P(RefusedAdd, ExitsOneWithTheReason) {
  const RefusedAddCase& c = GetParam();
  const std::string state = dir + "/state";
  fs::create_directories(state);
  ASSERT_EQ(run("cd '" + state + "' && " + c.setup).status, 0);
  std::string wrapper = "timeout 60";
  if (c.otherUser && ::geteuid() == 0) {
    // Root writes into any folder; an ordinary user must read the test's files.
    for (fs::path p = dir; p != fs::path("/tmp") && p.has_relative_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    wrapper += " setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  const std::string before = folderState(state);
  ToolRun r = run(std::string(c.shell) +
                  command(std::string("form add '") + c.name + "' 910 550", wrapper));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("now measures"), std::string::npos) << r.out;
  EXPECT_EQ(folderState(state), before);
  // Its stderr says when the forms cannot be read; the JSON is on stdout.
  ToolRun shown =
      run("{ " + command("show --json --printer Office", "timeout 60") + " 2>/dev/null ; }");
  ASSERT_EQ(shown.status, 0) << shown.out;
  nlohmann::json papers = nlohmann::json::parse(shown.out)["PaperList"];
  EXPECT_EQ(std::find(papers.begin(), papers.end(), c.name), papers.end()) << papers.dump();
}

#define FORMS_FILE(SIZE)                                                                         \
  "printf '%s' '{\"version\": 1, \"nextPaperNumber\": 258, \"forms\": [{\"name\": \"Wrapped\", " \
  "\"paperNumber\": 257, \"size\": " SIZE                                                        \
  ", \"imageableArea\": [0, 0, 1000, 1000]}]}' > forms.json"

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAdd,
    testing::Values(
        RefusedAddCase{"DamagedFile", "printf '{\"version\": 1, \"forms\"' > forms.json", "", false,
                       "Card", "/state/forms.json: not a forms database"},
        // 4294968296 is 1000 more than 2^32: read as 32 bits it would be 1000.
        RefusedAddCase{"SizeBeyond32Bits", FORMS_FILE("[4294968296, 1000]"), "", false, "Card",
                       "/state/forms.json: not a forms database"},
        RefusedAddCase{"SizeBeyond64Bits", FORMS_FILE("[18446744073709552616, 1000]"), "", false,
                       "Card", "/state/forms.json: not a forms database"},
        RefusedAddCase{"Fifo", "mkfifo forms.json", "", false, "Card",
                       "/state/forms.json: not a regular file"},
        RefusedAddCase{"LinkToDevZero", "ln -s /dev/zero forms.json", "", false, "Card",
                       "/state/forms.json: not a regular file"},
        RefusedAddCase{"Oversized", "truncate -s 17M forms.json", "", false, "Card",
                       "/state/forms.json: larger than any forms database"},
        // The folder is the user's own: another user's is refused before its mode counts.
        RefusedAddCase{"ReadOnlyFolder",
                       "{ [ $(id -u) != 0 ] || chown 65534:65534 .; } && chmod 555 .", "", true,
                       "Card", "Permission denied"},
        // A file-size limit of 0 fails every write as a full disk does.
        RefusedAddCase{"WritesFail", "true", "trap '' XFSZ; ulimit -f 0; ", false, "Card",
                       "File too large"},
        RefusedAddCase{"EmptyName", "true", "", false, "", "a form needs a name"},
        RefusedAddCase{"NameOf64", "true", "", false,
                       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                       "the form name has 64 characters; at most 63 fit"},
        RefusedAddCase{"NameWithNewline", "true", "", false, "Two\nLines",
                       "control character (U+000A, a newline)"},
        RefusedAddCase{"NameWithTab", "true", "", false, "Tab\tStop",
                       "control character (U+0009)"}),
    [](const auto& info) { return std::string(info.param.label); });

// Files beside the forms database that only look like temporaries (a user's
// backups) survive adding and deleting forms, byte for byte.
TEST_F(FormCommands, UsersFilesBesideTheFormsSurvive) {
  const std::string state = dir + "/state";
  fs::create_directories(state);
  for (const char* n :
       {"forms.json.backup", "forms.json.broken", "forms.json.Ab12Z9", "forms.json.tmp-Qx81Zz"})
    std::ofstream(state + "/" + n) << "the user's own " << n << "\n";
  const std::string before = folderState(state);
  ASSERT_EQ(tool("form add Card 910 550").status, 0);
  ASSERT_EQ(tool("form delete Card").status, 0);
  // The database itself now exists; every other file is unchanged.
  EXPECT_EQ(folderState(state, {"forms.json"}), before);
}

// On a platform without spooler forms, `form delete` says nothing was deleted
// and exits 1, and the form stays; `form add` says why it fails.
TEST_F(FormCommands, PlatformWithoutForms) {
  ASSERT_EQ(tool("form add Keep 910 550").status, 0);
  ToolRun del = run("PRINTSYS_PLATFORM=1 " + command("form delete Keep"));
  EXPECT_EQ(del.status, 1) << del.out;
  EXPECT_EQ(del.out.find("deleted\n"), std::string::npos) << del.out;
  EXPECT_NE(del.out.find("no spooler forms"), std::string::npos) << del.out;
  ToolRun add = run("PRINTSYS_PLATFORM=1 " + command("form add Other 910 550"));
  EXPECT_EQ(add.status, 1) << add.out;
  EXPECT_NE(add.out.find("no spooler forms"), std::string::npos) << add.out;
  nlohmann::json papers = paperList("Office");
  EXPECT_NE(std::find(papers.begin(), papers.end(), "Keep"), papers.end()) << papers.dump();
  EXPECT_EQ(std::find(papers.begin(), papers.end(), "Other"), papers.end()) << papers.dump();
}

// Many runs at once each add a form of their own size and each measures its
// own page: no run pairs its form's name with another run's paper number.
TEST_F(FormCommands, ParallelRunsMeasureTheirOwnForm) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 24; ++i) {
    const std::string w = std::to_string(500 + 10 * i),
                      out = "'" + dir + "/G" + std::to_string(i) + "'";
    jobs.push_back(command("form add G" + std::to_string(i) + " " + w + " 700") + " >" + out +
                   " && grep -q 'now measures " + w + " x 700' " + out);
  }
  ToolRun all = run(allAtOnce(jobs));
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(all.out, "");
}
