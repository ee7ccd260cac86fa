// The command-line tool, run as a process over a description file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"
#include "tests/tools/tool_machine.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool with Args on a machine of the printers of Json; stderr goes
// to stdout. Env (NAME=VALUE words) comes last and wins.
ToolRun tool(const std::string& Args, const std::string& Json, const std::string& Env = "") {
  const tooltest::Machine m(Json);
  const tooltest::Result r = m.shell(m.env() + " " + Env + " " + ZM_TOOL + " " + Args + " 2>&1");
  return {r.status, r.out};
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
  EXPECT_EQ(j["hidden"], 1);
}

// The plain listing marks the default printer.
TEST(Cli, PrintersText) {
  ToolRun r = tool("printers", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("* Beta"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  alpha"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 printers installed; 1 is hidden and not listed"), std::string::npos)
      << r.out;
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

INSTANTIATE_TEST_SUITE_P(
    Table, CliUsage,
    testing::Values(UsageCase{"frobnicate", 2, "unknown command"},
                    UsageCase{"printers --bogus", 2, "unknown option --bogus"},
                    UsageCase{"printers extra", 2, "usage:"}, UsageCase{"", 2, "usage:"},
                    UsageCase{"--help", 0, "commands:"},
                    UsageCase{"printers --help", 0, "printers [--json]"},
                    UsageCase{"printers --json=yes", 2, "--json takes no value"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A broken description is reported with its fault, not half-used.
TEST(Cli, BadDescriptionReported) {
  ToolRun r = tool("printers", "{\"printers\": [{\"name\": \"A\"}]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("printers.json"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing \"papers\""), std::string::npos) << r.out;
}

// Listing one printer where no CUPS server can be loads neither libcups nor
// the rendering libraries nor ICU (the loader names every library it loads):
// with a configuration of its own naming a server socket that is not there,
// and, where this machine has no server socket, with none at all, libcups
// then falling back to an IPP port nobody listens on.
TEST(Cli, ListingLoadsOnlyWhatItUses) {
  // A port nobody listens on stands for the machine's IPP port.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  const std::string empty = testsupport::TempDir();
  const std::string own = "PRINTSYS_BACKEND=auto HOME='" + empty + "' CUPS_SERVERROOT='" + empty +
                          "' IPP_PORT=" + std::to_string(ntohs(a.sin_port)) + " LD_DEBUG=files ";
  std::vector<std::string> configurations{own + "CUPS_SERVER='" + empty + "/cups.sock'"};
  if (access("/run/cups/cups.sock", F_OK) != 0 && access("/var/run/cups/cups.sock", F_OK) != 0)
    configurations.push_back(own + "CUPS_SERVER=");
  else
    std::cerr << "note: the fallback to the IPP port is not checked here: this machine has a "
                 "CUPS server socket\n";
  for (const std::string& env : configurations) {
    SCOPED_TRACE(env);
    ToolRun r =
        tool("printers", testsupport::Description("Only", {testsupport::PrinterJson("Only")}), env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("* Only"), std::string::npos) << r.out;
    for (const char* lib : {"file=libcups", "file=libcairo", "file=libpango", "file=libicu",
                            "file=libharfbuzz", "file=libz."})
      EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " was loaded";
  }
}

// The loader never looks for a library in the folder the tool was started
// from: neither the libraries the tool links nor those it opens when first
// printing (an empty entry in a program's library path is that folder, so a
// library planted there would be run).
TEST(Cli, LibrariesAreNeverSoughtInTheCurrentFolder) {
  const std::string dir = testsupport::TempDir();
  const std::string text = dir + "/note.txt";
  std::ofstream(text) << "Hello\n";
  ToolRun r = tool("print '" + text + "'", machine(), "LD_DEBUG=libs");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("find library=libpango"), std::string::npos) << "printing loaded no pango";
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("trying file=");
    if (at != std::string::npos) {
      EXPECT_EQ(line[at + 12], '/') << line;
    }
  }
}

// show --json names every value by the component's member names, with the
// orientation as its enumeration name and the lists as arrays.
TEST(Cli, ShowJson) {
  ToolRun r = tool("show --json --printer Beta", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["PrinterName"], "Beta");
  EXPECT_EQ(j["Orientation"], "poPortrait");
  EXPECT_EQ(j["PaperList"], nlohmann::json({"A4", "Letter"}));
  EXPECT_TRUE(j["YResolution"].is_number());
  for (const char* key :
       {"PrinterNumber", "dsPrinterName", "PrintersCount", "PaperNumber", "PaperName", "BinNumber",
        "BinName",       "Color",         "ColorBit",      "Copies",      "Collate",   "Duplex",
        "DriverVersion", "XResolution",   "PaperWidth",    "PaperHeight", "PageWidth", "PageHeight",
        "TopOffset",     "BottomOffset",  "LeftOffset",    "RightOffset", "BinList"})
    EXPECT_TRUE(j.contains(key)) << key;
}

// An option's value may follow it after the first "=".
TEST(Cli, OptionValueAfterEquals) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/memo.txt") << "memo\n";
  ToolRun r = tool("print '" + dir + "/memo.txt' --printer=alpha --title=Memo=1", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string where = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(where.substr(where.rfind('/') + 1), "000001-Memo=1.pdf") << r.out;
  std::ifstream ticket(where + ".json");
  ASSERT_TRUE(ticket) << where;
  EXPECT_EQ(nlohmann::json::parse(ticket)["printer"], "alpha");
}

// The JSON answer of a run whose stderr (merged in) ends with set's note
// that nothing was saved.
// The JSON answer among the lines stderr adds before and after it.
nlohmann::json answer(const ToolRun& R) {
  const std::size_t start = R.out.find("{\n");
  return nlohmann::json::parse(R.out.substr(start, R.out.rfind("}\n") + 2 - start));
}

// set applies the writes in the order given and shows the result.
TEST(Cli, SetAppliesInOrder) {
  const std::string desc = testsupport::Description(
      "P", {testsupport::PrinterJson(
               "P", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_COLLATE"],
                       "maxCopies": 9)")});
  ToolRun r = tool("set --json copies=3 collate=1 papername=Letter orientation=landscape", desc);
  ASSERT_EQ(r.status, 0) << r.out;
  auto j = answer(r);
  EXPECT_EQ(j["Copies"], 3);
  EXPECT_EQ(j["Collate"], 1);
  EXPECT_EQ(j["PaperName"], "Letter");
  EXPECT_EQ(j["Orientation"], "poLandscape");
  // Collate first, while there is one copy, changes nothing, and says so.
  ToolRun k = tool("set --json collate=1 copies=3", desc);
  EXPECT_EQ(answer(k)["Collate"], 0);
  EXPECT_NE(k.out.find("collate=1 left aside: collation is set only with two or more copies"),
            std::string::npos)
      << k.out;
}

// A printer with a fixed orientation refuses landscape and says it kept portrait.
TEST(Cli, RefusedOrientationNamesTheKeptOne) {
  ToolRun r = tool("set orientation=landscape",
                   testsupport::Description(
                       "P", {testsupport::PrinterJson("P", R"("fields": ["DM_PAPERSIZE"])")}));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("orientation=landscape was not taken (the printer kept portrait)"),
            std::string::npos)
      << r.out;
}

// print puts a file's lines into one job on the chosen printer and says where
// it went; a file that cannot be read exits 1 and prints nothing.
TEST(Cli, PrintFile) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/memo.txt") << "一行目\nsecond line\n";
  ToolRun r = tool("print '" + dir + "/memo.txt' --printer Beta", machine());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string where = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(where.find("テスト文書.pdf"), std::string::npos) << where;
  auto pdf = testsupport::ReadPdf(where);
  ASSERT_EQ(pdf.pages.size(), 1u);
  auto lines = testsupport::Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(testsupport::LineText(lines[0]), "一行目");
  EXPECT_EQ(testsupport::LineText(lines[1]), "second line");

  ToolRun missing = tool("print '" + dir + "/none.txt'", machine());
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("none.txt"), std::string::npos) << missing.out;
}

// print --settings prints with a saved settings file's printer and settings
// (here landscape); a file that is not one exits 1.
TEST(Cli, PrintWithSettings) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/memo.txt") << "landscape line\n";
  const std::string desc = testsupport::Description(
      "Beta",
      {testsupport::PrinterJson("Beta", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE"])"),
       testsupport::PrinterJson("alpha", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE"])")});
  ToolRun saved = tool("save '" + dir + "/s.zps' --printer alpha orientation=landscape", desc);
  ASSERT_EQ(saved.status, 0) << saved.out;
  ToolRun r = tool("print '" + dir + "/memo.txt' --settings '" + dir + "/s.zps'", desc);
  ASSERT_EQ(r.status, 0) << r.out;
  auto pdf = testsupport::ReadPdf(r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_GT(pdf.pages[0].width, pdf.pages[0].height);
  auto lines = testsupport::Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(testsupport::LineText(lines[0]), "landscape line");

  ToolRun bad = tool("print '" + dir + "/memo.txt' --settings '" + dir + "/memo.txt'", desc);
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_NE(bad.out.find("settings"), std::string::npos) << bad.out;
}

namespace {
std::string shell(const std::string& Command) { return testsupport::RunShell(Command).out; }
}  // namespace

// The tool starts without the window system; `dialog` hands over to the
// program beside it that has the Qt property sheet.
TEST(Cli, DialogRunsInTheQtProgram) {
#ifndef ZM_HAVE_QT
  GTEST_SKIP() << "built without Qt";
#endif
  const testsupport::ShellRun ldd = testsupport::RunShell(std::string("ldd ") + ZM_TOOL);
  ASSERT_EQ(ldd.status, 0) << ldd.out;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt6"), std::string::npos) << ldd.out;
  // A Qt platform that does not exist: only a Qt program can complain about it.
  const std::string out =
      shell(std::string("PRINTSYS_BACKEND=virtual QT_QPA_PLATFORM=no-such-platform ") + ZM_TOOL +
            " dialog");
  EXPECT_NE(out.find("no-such-platform"), std::string::npos) << out;
}

// A printer whose own default is landscape starts so when nothing was chosen
// (a fresh component, --printer); a settings file's orientation still
// carries over to the printer --printer names.
TEST(Cli, PrintersOwnOrientationUntilOneIsChosen) {
  const std::string json = testsupport::Description(
      "Tall", {testsupport::PrinterJson("Tall"),
               testsupport::PrinterJson("Wide", R"("defaults": {"orientation": 2, "paper": 9})")});
  ToolRun r = tool("show --printer Wide --json", json);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["Orientation"], "poLandscape");
  r = tool("show --json", json);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["Orientation"], "poPortrait");
  const std::string file = testsupport::TempDir() + "/tall.zms";
  r = tool("set --printer Tall --settings '" + file + "' orientation=portrait", json);
  ASSERT_EQ(r.status, 0) << r.out;
  r = tool("show --settings '" + file + "' --printer Wide --json", json);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["Orientation"], "poPortrait");
}
