// What the tool chooses on its own is said on stderr: a printer bound by a
// name it contains, a settings file whose printer is gone, forms it cannot
// read; and what it cannot choose well it refuses (a file it would bind to
// another printer for good, a job that would go elsewhere, a hidden default).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/tool_machine.h"

namespace {

using tooltest::Machine;
using tooltest::Result;

std::string twoPrinters() {
  return testsupport::Description(
      "Plain", {testsupport::PrinterJson("Office", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE",
          "DM_COPIES", "DM_COLLATE"], "maxCopies": 9, "customSizes": true)"),
                testsupport::PrinterJson("Plain", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE",
          "DM_COPIES"], "maxCopies": 9)")});
}

// The same machine after the office printer was removed.
std::string officeRemoved() {
  return testsupport::Description(
      "Plain", {testsupport::PrinterJson("Plain", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE",
          "DM_COPIES"], "maxCopies": 9)")});
}

bool exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

bool spoolEmpty(const Machine& M) {
  std::error_code ec;
  return !std::filesystem::exists(M.path("spool"), ec) ||
         std::filesystem::is_empty(M.path("spool"), ec);
}

struct BindCase {
  const char* label;
  const char* given;
  const char* said;  // "" when nothing is to be said
};

class BindByContainment : public testing::TestWithParam<BindCase> {};

// --printer binds the first installed printer whose name the text contains;
// when that is not simply the name given (exactly or in ASCII case), it is said.
TEST_P(BindByContainment, SaysWhichPrinterWasBound) {
  Machine m(twoPrinters());
  const Result r = m.tool(std::string("show --json --printer '") + GetParam().given + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["PrinterName"], "Office");
  if (*GetParam().said == 0) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err, std::string("zmsetprinter: --printer '") + GetParam().given +
                         "' bound 'Office', the first installed printer whose name it contains\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BindByContainment,
                         testing::Values(BindCase{"Exact", "Office", ""},
                                         BindCase{"AsciiCase", "oFFICE", ""},
                                         BindCase{"Contained", "My Office (broken)", "said"},
                                         BindCase{"Suffix", "Office2", "said"}),
                         [](const auto& info) { return std::string(info.param.label); });

class MissingPrinter : public testing::Test {
 protected:
  // A settings file saved for Office with two copies, landscape, Letter;
  // then Office is removed.
  void SetUp() override {
    ASSERT_EQ(
        m.tool("save office.zps --printer Office copies=2 orientation=landscape paper=1").status,
        0);
    std::ofstream(m.path("printers.json")) << officeRemoved();
    std::ofstream(m.path("in.txt")) << "a line\n";
    saved = tooltest::slurp(m.path("office.zps"));
  }
  Machine m{twoPrinters()};
  std::string saved;
};

// show and load go on with the default printer and say which, with which of
// the file's settings.
TEST_F(MissingPrinter, ShowAndLoadSayWhatTheyUsed) {
  for (const char* command : {"show --json --settings office.zps", "load --json office.zps"}) {
    const Result r = m.tool(command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["PrinterName"], "Plain");
    EXPECT_EQ(j["Orientation"], "poLandscape");
    EXPECT_EQ(j["PaperNumber"], 1);
    EXPECT_EQ(r.err,
              "zmsetprinter: the printer of the settings file office.zps, 'Office', is not "
              "installed; using the default printer 'Plain' with the file's orientation, paper "
              "and bin, its other settings that printer's defaults\n")
        << command;
  }
}

struct RefusalCase {
  const char* label;
  const char* setup;  // a shell command run first in the machine's folder
  const char* command;
  const char* said;
};

// The saved file as the user's default settings file.
constexpr const char* kDefaultIsOffice =
    "mkdir -p home/.config/zmsetprinter && cp office.zps home/.config/zmsetprinter/settings";

class MissingPrinterRefused : public MissingPrinter,
                              public testing::WithParamInterface<RefusalCase> {};

// set and print do not bind the file to the default printer behind the
// user's back: they fail, naming the printer and the installed ones, and
// leave the file and the spool as they were.
TEST_P(MissingPrinterRefused, FailsAndChangesNothing) {
  ASSERT_EQ(m.shell("cd '" + m.dir + "' && " + GetParam().setup).status, 0);
  const Result r = m.tool(GetParam().command);
  EXPECT_EQ(r.status, 1) << r.out;
  // The file named is office.zps or the default settings file it was copied to.
  EXPECT_NE(r.err.find("the printer of the settings file "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 'Office', is not installed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the installed printers are 'Plain'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(tooltest::slurp(m.path("office.zps")), saved);
  if (exists(m.path("home/.config/zmsetprinter/settings"))) {
    EXPECT_EQ(tooltest::slurp(m.path("home/.config/zmsetprinter/settings")), saved);
  }
  EXPECT_TRUE(spoolEmpty(m));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingPrinterRefused,
    testing::Values(
        RefusalCase{"Set", "true", "set --settings office.zps copies=3", "left as it is"},
        RefusalCase{"Print", "true", "print in.txt --settings office.zps", "nothing was printed"},
        RefusalCase{"PrintWithDefaultFile", kDefaultIsOffice, "print in.txt",
                    "nothing was printed"},
        RefusalCase{"SaveDefault", kDefaultIsOffice, "set --save-default copies=3",
                    "left as it is"}),
    [](const auto& info) { return std::string(info.param.label); });

// --printer names where the file's settings go: set rebinds the file to it,
// print prints there with the file's copies.
TEST_F(MissingPrinter, PrinterOptionRebindsOnPurpose) {
  const Result set = m.tool("set --settings office.zps --printer Plain copies=3");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.err.find("'Office', is not installed; 'Plain' (--printer) takes the file's"),
            std::string::npos)
      << set.err;
  const Result show = m.tool("show --json --settings office.zps");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.err, "");
  EXPECT_EQ(nlohmann::json::parse(show.out)["PrinterName"], "Plain");
  EXPECT_EQ(nlohmann::json::parse(show.out)["Copies"], 3);
}

// A damaged forms database is said by show and print, as form says it, and
// does not stop them.
TEST(ChoicesSaid, DamagedFormsAreSaid) {
  Machine m(twoPrinters());
  std::filesystem::create_directories(m.path("state"));
  std::ofstream(m.path("state/forms.json")) << "{\"version\": 1, \"forms\"";
  std::ofstream(m.path("in.txt")) << "a line\n";
  const std::string said =
      "zmsetprinter: the user forms cannot be read, so Office lists none of "
      "them: " +
      m.path("state/forms.json") + ": not a forms database";
  for (const char* command : {"show --printer Office", "print in.txt --printer Office"}) {
    const Result r = m.tool(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << command << "\n" << r.err;
  }
  // A printer that lists no forms has nothing to miss.
  EXPECT_EQ(m.tool("show --printer Plain").err, "");
}

// The built-in colour printer starts as the collation rule has it: one copy,
// not collated; collate takes 0 or 1 only, and a collation the rule leaves
// aside is said.
TEST(ChoicesSaid, BuiltInCollationFollowsTheRule) {
  Machine m(twoPrinters());
  const std::string builtIn = m.env() + " PRINTSYS_PRINTERS= " + ZM_TOOL + " ";
  const Result show = m.shell(builtIn + "show --json --printer 'Office Color MFP'");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(nlohmann::json::parse(show.out)["Copies"], 1);
  EXPECT_EQ(nlohmann::json::parse(show.out)["Collate"], 0);
  const Result two = m.shell(builtIn + "set --printer 'Office Color MFP' collate=2");
  EXPECT_EQ(two.status, 2) << two.err;
  EXPECT_NE(two.err.find("collate: '2' can never be right; it is 0 or 1"), std::string::npos)
      << two.err;
  const Result one = m.shell(builtIn + "set --json --printer 'Office Color MFP' collate=1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(nlohmann::json::parse(one.out)["Collate"], 0);
  EXPECT_NE(one.err.find("collate=1 left aside"), std::string::npos) << one.err;
}

struct UsageCase {
  const char* label;
  const char* command;
  const char* said;
};

class RefusedOptions : public testing::TestWithParam<UsageCase> {};

// Options that would be taken silently in part are usage errors naming the option.
TEST_P(RefusedOptions, AreUsageErrors) {
  Machine m(twoPrinters());
  ASSERT_EQ(m.tool("save s.zps").status, 0);
  const Result r = m.tool(GetParam().command);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
  EXPECT_FALSE(exists(m.path("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOptions,
    testing::Values(UsageCase{"EmptySettings", "set --settings '' copies=2",
                              "--settings needs a file name; '' names none"},
                    UsageCase{"EmptySettingsShow", "show --settings=", "--settings needs a file"},
                    UsageCase{"ConvertTwice", "convert --to text --to binary s.zps out",
                              "--to is given twice"},
                    UsageCase{"PrinterTwice", "save out --printer Plain --printer Office",
                              "--printer is given twice"}),
    [](const auto& info) { return std::string(info.param.label); });

// load of a settings file in text form says how to turn it into one.
TEST(ChoicesSaid, LoadOfTextFormGivesTheHint) {
  Machine m(twoPrinters());
  ASSERT_EQ(m.tool("save s.zps").status, 0);
  ASSERT_EQ(m.tool("convert --to text s.zps s.txt").status, 0);
  const Result r = m.tool("load s.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is in text form, which 'convert --to binary' turns into a settings"),
            std::string::npos)
      << r.err;
}

// A damaged default settings file names itself and the way out; set
// --reset-default removes it (a link as a name, never what it points at).
TEST(ChoicesSaid, DamagedDefaultSettingsHaveAWayOut) {
  Machine m(twoPrinters());
  const std::string def = m.path("home/.config/zmsetprinter/settings");
  std::filesystem::create_directories(m.path("home/.config/zmsetprinter"));
  std::ofstream(def) << "damaged";
  std::ofstream(m.path("in.txt")) << "a line\n";
  for (const char* command : {"show", "print in.txt", "set --save-default copies=2"}) {
    const Result r = m.tool(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("cannot load the settings file " + def), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'zmsetprinter set --reset-default' removes it"), std::string::npos)
        << r.err;
  }
  const Result reset = m.tool("set --reset-default");
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, "removed the default settings file " + def + "\n");
  EXPECT_FALSE(exists(def));
  EXPECT_EQ(m.tool("show").status, 0);

  std::ofstream(m.path("victim")) << "the user's own";
  std::filesystem::create_symlink(m.path("victim"), def);
  ASSERT_EQ(m.tool("set --reset-default").status, 0);
  EXPECT_FALSE(exists(def));
  EXPECT_EQ(tooltest::slurp(m.path("victim")), "the user's own");
  EXPECT_EQ(m.tool("set --reset-default").out, "there is no default settings file (" + def + ")\n");
  EXPECT_EQ(m.tool("set --reset-default copies=2").status, 2);
}

// With only a hidden default printer, show and print agree: neither binds
// it, both say there is no visible printer, and nothing is printed.
TEST(ChoicesSaid, HiddenDefaultPrinterIsNotUsed) {
  Machine m(
      testsupport::Description("Fax", {testsupport::PrinterJson("Fax", R"("hidden": true)")}));
  std::ofstream(m.path("in.txt")) << "a line\n";
  for (const char* command : {"show", "print in.txt"}) {
    const Result r = m.tool(command);
    EXPECT_EQ(r.status, 1) << command << "\n" << r.out;
    EXPECT_NE(r.err.find("no visible printer to fall back on: the default printer 'Fax' is hidden"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(spoolEmpty(m));
}

}  // namespace
