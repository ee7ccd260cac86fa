// The tool as people keep using it: settings that last between runs, the
// per-user default, refused values reported with the printer's choices,
// messages on stderr, help and version.
#include <sys/stat.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_words.h"
#include "tests/tools/tool_machine.h"

namespace {

using tooltest::Machine;
using tooltest::Result;

bool exists(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0;
}

// An office printer with every setting, and a plain one without colour,
// duplex, collation or custom sizes.
std::string office() {
  return testsupport::Description(
      "Office",
      {testsupport::PrinterJson(
           "Office",
           R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE", "DM_COLOR",
                         "DM_DUPLEX", "DM_COLLATE"], "maxCopies": 9, "customSizes": true,
              "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Tractor"}])"),
       testsupport::PrinterJson("Plain",
                                R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES"])"),
       testsupport::PrinterJson("Secret", R"("hidden": true)")});
}

}  // namespace

// set --settings keeps what it wrote: a new process's show --settings sees it
// and names the file; without --settings set says on stderr that nothing was kept.
TEST(Everyday, SetWithSettingsLastsIntoTheNextProcess) {
  Machine m(office());
  Result set = m.tool("set --settings my.zps --json copies=2 orientation=landscape bin=15");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "");
  Result show = m.tool("show --settings my.zps --json");
  ASSERT_EQ(show.status, 0) << show.err;
  nlohmann::json j = nlohmann::json::parse(show.out);
  EXPECT_EQ(j["SettingsFile"], "my.zps");
  EXPECT_EQ(j["Copies"], 2);
  EXPECT_EQ(j["Orientation"], "poLandscape");
  EXPECT_EQ(j["BinNumber"], 15);
  // A second set starts from the file and adds to it.
  ASSERT_EQ(m.tool("set --settings my.zps duplex=2").status, 0);
  j = nlohmann::json::parse(m.tool("show --settings my.zps --json").out);
  EXPECT_EQ(j["Copies"], 2);
  EXPECT_EQ(j["Duplex"], 2);

  Result once = m.tool("set copies=5");
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_NE(once.out.find("Copies: 5"), std::string::npos) << once.out;
  EXPECT_NE(once.err.find("nothing was saved"), std::string::npos) << once.err;
  Result after = m.tool("show --json");
  EXPECT_EQ(nlohmann::json::parse(after.out)["Copies"], 1);
  EXPECT_TRUE(nlohmann::json::parse(after.out)["SettingsFile"].is_null());
}

// The per-user default: set --save-default writes it under XDG_CONFIG_HOME
// (else ~/.config), show names it, and print uses it without --settings.
TEST(Everyday, PerUserDefaultIsReadByShowAndPrint) {
  Machine m(office());
  std::ofstream(m.path("memo.txt")) << "sideways\n";
  const std::string xdg = "XDG_CONFIG_HOME='" + m.path("cfg") + "'";
  Result save = m.tool("set --save-default --printer Plain orientation=landscape", xdg);
  ASSERT_EQ(save.status, 0) << save.err;
  const std::string file = m.path("cfg/zmsetprinter/settings");
  ASSERT_TRUE(exists(file));
  Result show = m.tool("show --json", xdg);
  ASSERT_EQ(show.status, 0) << show.err;
  nlohmann::json j = nlohmann::json::parse(show.out);
  EXPECT_EQ(j["SettingsFile"], file);
  EXPECT_EQ(j["PrinterName"], "Plain");
  EXPECT_EQ(j["Orientation"], "poLandscape");

  Result print = m.tool("print memo.txt", xdg);
  ASSERT_EQ(print.status, 0) << print.err;
  const std::string where = print.out.substr(0, print.out.find('\n'));
  // Plain prints portrait unless told: the default file's landscape came through.
  auto pdf = testsupport::ReadPdf(where);
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_GT(pdf.pages[0].width, pdf.pages[0].height);

  // Without XDG_CONFIG_HOME the default lives under ~/.config.
  ASSERT_EQ(m.tool("set --save-default copies=3").status, 0);
  EXPECT_TRUE(exists(m.path("home/.config/zmsetprinter/settings")));
  EXPECT_EQ(nlohmann::json::parse(m.tool("show --json").out)["Copies"], 3);
}

struct Refusal {
  const char* label;
  const char* args;
  const char* said;     // the refusal, on stderr
  const char* choices;  // the printer's choices named there
};

class RefusedValues : public testing::TestWithParam<Refusal> {};

// A value the printer does not take exits 1 with the key, the value and the
// printer's choices on stderr, shows nothing and leaves the settings file alone.
TEST_P(RefusedValues, ReportedWithTheChoicesAndNothingSaved) {
  Machine m(office());
  ASSERT_EQ(m.tool("set --settings keep.zps copies=2").status, 0);
  const std::string before = tooltest::slurp(m.path("keep.zps"));
  Result r = m.tool(std::string("set --settings keep.zps ") + GetParam().args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().choices), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was saved"), std::string::npos) << r.err;
  EXPECT_EQ(tooltest::slurp(m.path("keep.zps")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValues,
    testing::Values(
        Refusal{"PaperNameTypo", "papername=Leter", "papername=Leter was not taken",
                "9 'A4' 1 'Letter'"},
        Refusal{"PaperNumber", "paper=999", "paper=999 was not taken", "9 'A4' 1 'Letter'"},
        Refusal{"BinNumber", "bin=99", "bin=99 was not taken", "7 'Auto' 15 'Tractor'"},
        Refusal{"BinName", "binname=Tray", "binname=Tray was not taken", "7 'Auto' 15 'Tractor'"},
        Refusal{"Color", "color=7", "color=7 was not taken", "color: 1 monochrome, 2 colour"},
        Refusal{"Duplex", "duplex=9", "duplex=9 was not taken",
                "duplex: 1 one-sided, 2 long edge, 3 short edge"},
        Refusal{"TooManyCopies", "copies=99999", "copies=99999 was not taken", "copies: 1 to 9"},
        Refusal{"ColorOnAMonoPrinter", "--printer Plain color=2", "color=2 was not taken",
                "color: not supported"},
        Refusal{"DuplexOnASimplexPrinter", "--printer Plain duplex=2", "duplex=2 was not taken",
                "duplex: not supported"},
        Refusal{"LaterWriteKeptGoing", "copies=3 paper=999 orientation=landscape",
                "paper=999 was not taken", "orientation: portrait, landscape"}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadValue {
  const char* label;
  const char* args;
  const char* said;  // on stderr, with the usage
};

class BadValues : public testing::TestWithParam<BadValue> {};

// Values that do not parse or can never be right are usage errors that name
// the setting, before anything is applied, shown or saved.
TEST_P(BadValues, UsageErrorsBeforeAnythingIsApplied) {
  Machine m(office());
  Result r = m.tool(std::string("set --settings new.zps ") + GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(m.path("new.zps")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadValues,
    testing::Values(
        BadValue{"NoCopies", "copies=0", "copies: '0' can never be right"},
        BadValue{"NegativeCopies", "copies=-1", "copies: '-1' can never be right"},
        BadValue{"HugeCopies", "copies=99999999999", "copies: '99999999999' is too large"},
        BadValue{"NegativeBin", "bin=-3", "bin: '-3' can never be right"},
        BadValue{"LaterValueBad", "copies=2 color=2x", "color: '2x' is not a whole number"},
        BadValue{"CopiesInWords", "copies=three", "copies: 'three' is not a whole number"},
        BadValue{"SidewaysAfterCopies", "copies=3 orientation=sideways",
                 "orientation: 'sideways' is not portrait or landscape"},
        BadValue{"UnknownKey", "frob=1", "unknown setting 'frob'"},
        BadValue{"NoValue", "copies", "'copies' is not KEY=VALUE"}),
    [](const auto& info) { return std::string(info.param.label); });

// The component's own collation rule is not an error, and set --help says so.
TEST(Everyday, CollationRuleIsNoError) {
  Machine m(office());
  Result rule = m.tool("set --json collate=1 copies=2");
  ASSERT_EQ(rule.status, 0) << rule.err;
  EXPECT_EQ(nlohmann::json::parse(rule.out)["Collate"], 0);
  Result help = m.tool("set --help");
  EXPECT_NE(help.out.find("with one copy there is nothing"), std::string::npos) << help.out;
}

// Failures go to stderr and say what to do: an unknown --printer lists the
// installed printers; form refusals name the printers and the driver's paper.
TEST(Everyday, MessagesOnStderr) {
  Machine m(office());
  Result nobody = m.tool("show --printer Nobody");
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(nobody.out, "");
  EXPECT_NE(
      nobody.err.find("no printer matches 'Nobody'; the installed printers are 'Office', 'Plain'"),
      std::string::npos)
      << nobody.err;

  Result plain = m.tool("form add Card 910 550 --printer Plain");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find("Plain takes no sizes of its own"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("registered for the printers that do: Office"), std::string::npos)
      << plain.err;

  Result driverPaper = m.tool("form delete A4");
  EXPECT_EQ(driverPaper.status, 1);
  EXPECT_EQ(driverPaper.out, "");
  EXPECT_NE(driverPaper.err.find("'A4' is a paper of Office's driver"), std::string::npos)
      << driverPaper.err;
  EXPECT_NE(driverPaper.err.find("cannot be deleted"), std::string::npos) << driverPaper.err;

  std::ofstream(m.path("bad.set")) << "not a form\n";
  Result dump = m.tool("dump bad.set");
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_NE(dump.err.find("bad.set: Line 1"), std::string::npos) << dump.err;
}

// --version answers; the command list is aligned; the help of each command
// that takes keys explains the numbers they take, and show, which takes none,
// lists none but explains what it prints.
TEST(Everyday, VersionAndHelp) {
  Machine m(office());
  Result version = m.tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("zmsetprinter ", 0), 0u) << version.out;
  Result help = m.tool("--help");
  std::size_t column = std::string::npos;
  std::istringstream lines(help.out.substr(help.out.find("commands:\n") + 10));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    const std::size_t at = line.find_first_not_of(' ', line.find(' ', 2));
    if (column == std::string::npos) column = at;
    EXPECT_EQ(at, column) << line;
  }
  for (const char* command : {"set", "save"}) {
    Result r = m.tool(std::string(command) + " --help");
    for (const char* text :
         {"color=N        1 monochrome, 2 colour", "1 one-sided, 2 two-sided on the long edge",
          "collate=N      0", "as listed under Papers by 'show'"})
      EXPECT_NE(r.out.find(text), std::string::npos) << command << ": " << text;
  }
  const Result show = m.tool("show --help");
  EXPECT_EQ(show.out.find("keys"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("copies=N"), std::string::npos) << show.out;
  EXPECT_EQ(m.tool("show copies=2").status, 2);
  for (const char* text :
       {"PrinterNumber is the printer's place in the spooler's list",
        "with hidden printers included", "Orientation is poPortrait or poLandscape"})
    EXPECT_NE(show.out.find(text), std::string::npos) << text;
  // Where the print system's settings and the print-outs are.
  const Result general = m.tool("--help");
  for (const char* var : {"PRINTSYS_BACKEND", "PRINTSYS_PRINTERS", "PRINTSYS_SPOOL_DIR",
                          "PRINTSYS_STATE_DIR", "PRINTSYS_PLATFORM", "PRINTSYS_CUPS_TIMEOUT"})
    EXPECT_NE(general.out.find("\n  " + std::string(var) + " "), std::string::npos) << var;
  EXPECT_NE(general.out.find("where virtual printers write their PDF files"), std::string::npos);
  EXPECT_NE(m.tool("print --help").out.find("job is a PDF file in the spool folder"),
            std::string::npos);
  EXPECT_NE(m.tool("save --help").out.find("--name"), std::string::npos);
}

// print --title names the job: the spool file, the PDF's own title and the
// job ticket carry it; the default is the demo's title.
TEST(Everyday, PrintTitle) {
  Machine m(office());
  std::ofstream(m.path("memo.txt")) << "line\n";
  for (const auto& [args, title] :
       {std::pair<std::string, std::string>{"--title 'Quarterly report'", "Quarterly report"},
        {"", "テスト文書"}}) {
    Result r = m.tool("print memo.txt " + args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdf = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(pdf.substr(pdf.rfind('/') + 1).find(title), std::string::npos) << pdf;
    EXPECT_EQ(testsupport::ReadPdf(pdf).title, title);
    std::ifstream ticket(pdf + ".json");
    ASSERT_TRUE(ticket) << pdf;
    EXPECT_EQ(nlohmann::json::parse(ticket)["title"], title);
  }
}
