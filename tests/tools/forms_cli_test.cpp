// form and dialog commands: several runs of the tool over one machine, whose
// forms database every run shares.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/printsys_fixture.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

class FormCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    std::ofstream(dir + "/printers.json") << testsupport::Description(
        "Office", {testsupport::PrinterJson("Office", R"("customSizes": true, "resolution": [600, 600])"),
                   testsupport::PrinterJson("Plain")});
  }
  // The shell command line that runs the tool over this machine.
  std::string command(const std::string& Args) const {
    return "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir + "/printers.json' PRINTSYS_STATE_DIR='" +
           dir + "/state' PRINTSYS_SPOOL_DIR='" + dir + "/spool' " + ZM_TOOL + " " + Args;
  }
  // Runs Shell (stderr to stdout) and gives its exit status and output.
  static ToolRun run(const std::string& Shell) {
    ToolRun r{0, ""};
    FILE* p = popen((Shell + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
  }
  ToolRun tool(const std::string& Args) const { return run(command(Args)); }
  nlohmann::json paperList(const std::string& Printer) const {
    ToolRun r = tool("show --json --printer " + Printer);
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(r.out)["PaperList"];
  }
  std::string dir;
};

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
  EXPECT_NE(plain.out.find("does not measure 910 x 550 tenths of a millimetre (it measures 2100 x 2971)"),
            std::string::npos)
      << plain.out;
}

// Tools run at once each add their form; none is lost.
TEST_F(FormCommands, ParallelRunsLoseNoForm) {
  std::string shell;
  for (int i = 0; i < 8; ++i)
    shell += "{ " + command("form add F" + std::to_string(i) + " " + std::to_string(500 + i) + " 700") +
             " >/dev/null || echo F" + std::to_string(i) + " failed; } & ";
  shell += "wait";
  ToolRun all = run(shell);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(all.out, "");
  nlohmann::json papers = paperList("Office");
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(std::find(papers.begin(), papers.end(), "F" + std::to_string(i)), papers.end())
        << "F" << i << " is missing from " << papers.dump();
  EXPECT_EQ(papers.size(), 10u) << papers.dump();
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

// Malformed form and dialog command lines are usage errors; without a display
// the dialog command says so and exits 1.
TEST_P(FormUsage, ExitStatusAndMessage) {
  ToolRun r = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command(GetParam().args));
  EXPECT_EQ(r.status, GetParam().status) << r.out;
  EXPECT_NE(r.out.find(GetParam().expected), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormUsage,
    testing::Values(FormUsageCase{"NoAction", "form", 2, "form needs add or delete"},
                    FormUsageCase{"UnknownAction", "form rename A B", 2, "unknown form action 'rename'"},
                    FormUsageCase{"AddWithoutHeight", "form add Card 910", 2, "NAME WIDTH HEIGHT"},
                    FormUsageCase{"WidthNotANumber", "form add Card wide 550", 2, "WIDTH 'wide'"},
                    FormUsageCase{"ZeroHeight", "form add Card 910 0", 2, "HEIGHT '0'"},
                    FormUsageCase{"WidthOver16Bits", "form add Card 32768 550", 2, "from 1 to 32767"},
                    FormUsageCase{"DeleteWithoutName", "form delete", 2, "form delete needs NAME"},
                    FormUsageCase{"UnknownPrinter", "form add Card 910 550 --printer Nobody", 1,
                              "no printer matches 'Nobody'"},
                    FormUsageCase{"DialogWithoutDisplay", "dialog", 1, "no display"},
                    FormUsageCase{"DialogArguments", "dialog now", 2, "dialog takes no arguments"}),
    [](const auto& info) { return std::string(info.param.label); });
