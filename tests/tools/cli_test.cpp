// The command-line tool, run as a process over a description file.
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

// Runs the tool with Args over the printers of Json; stderr goes to stdout.
ToolRun tool(const std::string& Args, const std::string& Json) {
  std::string dir = testsupport::TempDir();
  std::string desc = dir + "/printers.json";
  std::ofstream(desc) << Json;
  std::string cmd = "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + desc + "' PRINTSYS_STATE_DIR='" +
                    dir + "/state' PRINTSYS_SPOOL_DIR='" + dir + "/spool' " + ZM_TOOL + " " + Args +
                    " 2>&1";
  ToolRun r{0, ""};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

std::string machine() {
  return testsupport::Description(
      "Beta", {testsupport::PrinterJson("Beta"), testsupport::PrinterJson("alpha"),
               testsupport::PrinterJson("Hidden", R"("hidden": true)")});
}

}  // namespace

// printers --json: sorted visible names, the default and the full count.
TEST(Cli, PrintersJson) {
  ToolRun r = tool("printers --json", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["printers"], nlohmann::json({"alpha", "Beta"}));
  EXPECT_EQ(j["default"], "Beta");
  EXPECT_EQ(j["count"], 3);
}

// The plain listing marks the default printer.
TEST(Cli, PrintersText) {
  ToolRun r = tool("printers", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("* Beta"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  alpha"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 printers installed (1 hidden)"), std::string::npos) << r.out;
}

struct UsageCase {
  const char* args;
  int status;
  const char* expected;
};

class CliUsage : public testing::TestWithParam<UsageCase> {};

// Unknown commands and options are usage errors (2); --help answers everywhere.
TEST_P(CliUsage, ExitStatusAndMessage) {
  ToolRun r = tool(GetParam().args, machine());
  EXPECT_EQ(r.status, GetParam().status) << r.out;
  EXPECT_NE(r.out.find(GetParam().expected), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, CliUsage,
                         testing::Values(UsageCase{"frobnicate", 2, "unknown command"},
                                         UsageCase{"printers --bogus", 2, "unknown option --bogus"},
                                         UsageCase{"printers extra", 2, "usage:"},
                                         UsageCase{"", 2, "usage:"},
                                         UsageCase{"--help", 0, "commands:"},
                                         UsageCase{"printers --help", 0, "printers [--json]"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A broken description is reported with its fault, not half-used.
TEST(Cli, BadDescriptionReported) {
  ToolRun r = tool("printers", "{\"printers\": [{\"name\": \"A\"}]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("printers.json"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing \"papers\""), std::string::npos) << r.out;
}
