#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "component/zmSetPrinter.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/support/component_access.h"
#include "tests/support/printsys_fixture.h"
#include "tests/support/spooler_double.h"

using namespace zm;
using testsupport::PrinterJson;

namespace {

// Enumeration order: Office, a hidden printer, Office Laser, Label Printer, zebra.
std::string machine() {
  return testsupport::Description(
      "Office",
      {PrinterJson("Office"), PrinterJson("Secret Fax", R"("hidden": true)"),
       PrinterJson("Office Laser"), PrinterJson("Label Printer"), PrinterJson("zebra ÄÖ")});
}

class Discovery : public testsupport::BalancedTest {
 protected:
  void SetUp() override { testsupport::InstallPrinters(machine()); }
};

struct MatchCase {
  const char* label;
  const char* given;
  const char16_t* name;  // the installed name found, or empty
  int index;             // its enumeration position, or -1
};

class Matching : public Discovery, public testing::WithParamInterface<MatchCase> {};

}  // namespace

// A text equal to an installed name (ASCII case folded) binds that printer;
// otherwise the first installed name contained in the text wins.
TEST_P(Matching, FindsTheInstalledNameTheTextStandsFor) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  const String given = framework::FromUtf8(GetParam().given);
  EXPECT_EQ(a.MatchPrinterName(given), String(GetParam().name));
  EXPECT_EQ(a.FindPrinterIndex(given), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Matching,
    testing::Values(MatchCase{"EqualBeatsEarlierContained", "Office Laser", u"Office Laser", 2},
                    MatchCase{"EqualFolded", "office LASER", u"Office Laser", 2},
                    MatchCase{"EqualShorterName", "Office", u"Office", 0},
                    MatchCase{"ContainingTextTakesFirst", "Office Laser, 2nd floor", u"Office", 0},
                    MatchCase{"Contained", "Label Printer (copy 2)", u"Label Printer", 3},
                    MatchCase{"Folded", "label printer", u"Label Printer", 3},
                    MatchCase{"InsideServerPath", "\\\\server\\LABEL PRINTER on port 9",
                              u"Label Printer", 3},
                    MatchCase{"AsciiLettersFold", "ZEBRA ÄÖ", u"zebra ÄÖ", 4},
                    MatchCase{"OtherLettersDoNot", "zebra äö", u"", -1},
                    MatchCase{"HiddenNeverMatched", "Secret Fax", u"", -1},
                    MatchCase{"InstalledNameMustBeInside", "Offic", u"", -1},
                    MatchCase{"Empty", "", u"", -1}),
    [](const auto& info) { return std::string(info.param.label); });

// Two printers whose names differ only in ASCII case: the exact spelling
// wins, so each of them can be chosen by its own name.
TEST(DiscoveryCase, ExactSpellingBeatsFoldedEqual) {
  testsupport::InstallPrinters(
      testsupport::Description("", {PrinterJson("Office"), PrinterJson("OFFICE")}));
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.FindPrinterIndex(u"OFFICE"), 1);
  EXPECT_EQ(a.FindPrinterIndex(u"Office"), 0);
  EXPECT_EQ(a.MatchPrinterName(u"office"), u"Office");
}

// The list leaves hidden printers out and sorts by locale, ignoring case;
// the count includes them.
TEST_F(Discovery, ListSortedWithoutHidden) {
  TzmSetPrinter c(nullptr);
  TStringList* l = c.PrinterList();
  std::vector<String> got(l->begin(), l->end());
  EXPECT_EQ(got, (std::vector<String>{u"Label Printer", u"Office", u"Office Laser", u"zebra ÄÖ"}));
  EXPECT_EQ(c.PrintersCount(), 5);
  EXPECT_EQ(c.PrinterList(), l);  // the component's own list, refilled
}

// A failed enumeration gives the neutral results and keeps FPrintersCount.
TEST_F(Discovery, EnumerationFailureIsNeutral) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  a.FPrintersCount() = 42;
  testsupport::Spooler().Fail(testsupport::Call::EnumPrinters, 3);
  EXPECT_EQ(a.MatchPrinterName(u"Office"), u"");
  EXPECT_EQ(a.FindPrinterIndex(u"Office"), -1);
  EXPECT_EQ(c.PrinterList()->Count(), 0);
  EXPECT_EQ(a.FPrintersCount(), 42);
}

// A print system that fails gives neutral results, and the component says
// why: a description file that cannot be read, a time-out with the back
// end's account of it. The next member whose calls get answers clears it.
TEST_F(Discovery, PrintSystemFailureIsReportedUntilAnAnswer) {
  const std::string file = testsupport::TempDir() + "/printers.json";
  ::setenv("PRINTSYS_PRINTERS", file.c_str(), 1);
  printsys::InstallBackend(nullptr);
  TzmSetPrinter c(nullptr);
  EXPECT_EQ(c.PrintersCount(), 0);
  EXPECT_EQ(c.PrintSystemError(), printsys::ERROR_GEN_FAILURE);
  EXPECT_NE(printsys::Utf16ToUtf8(c.PrintSystemErrorText()).find(file), std::string::npos)
      << printsys::Utf16ToUtf8(c.PrintSystemErrorText());
  std::ofstream(file) << machine();
  EXPECT_EQ(c.PrintersCount(), 5);
  EXPECT_EQ(c.PrintSystemError(), printsys::ERROR_SUCCESS);
  EXPECT_EQ(c.PrintSystemErrorText(), u"");
  ::unsetenv("PRINTSYS_PRINTERS");

  testsupport::InstallPrinters(machine());
  testsupport::Spooler().Fail(testsupport::Call::EnumPrinters, 1, testsupport::Fault::TimesOut);
  EXPECT_EQ(c.PrinterList()->Count(), 0);
  EXPECT_EQ(c.PrintSystemError(), printsys::ERROR_TIMEOUT);
  EXPECT_EQ(printsys::Utf16ToUtf8(c.PrintSystemErrorText()), testsupport::kTroubleText);
  EXPECT_EQ(c.PrinterList()->Count(), 4);
  EXPECT_EQ(c.PrintSystemError(), printsys::ERROR_SUCCESS);
}

// PrinterNumber checks its number against the count of the last listing:
// PrintersCount answers afresh but does not renew that count; a listing does.
TEST_F(Discovery, PrinterNumberChecksTheCountOfTheLastListing) {
  TzmSetPrinter counted(nullptr), listed(nullptr);
  testsupport::InstallPrinters(testsupport::Description(
      "Office", {PrinterJson("Office"), PrinterJson("Secret Fax", R"("hidden": true)"),
                 PrinterJson("Office Laser"), PrinterJson("Label Printer"), PrinterJson("zebra ÄÖ"),
                 PrinterJson("Plotter")}));
  EXPECT_EQ(counted.PrintersCount(), 6);
  counted.PrinterNumber(5);  // beyond the five listed when it was made: the default
  EXPECT_EQ(counted.PrinterName(), u"Office");
  listed.PrinterList();
  listed.PrinterNumber(5);
  EXPECT_EQ(listed.PrinterName(), u"Plotter");
}

// Printers installed or removed between two calls are seen at once.
TEST_F(Discovery, SeesChangesBetweenCalls) {
  auto backend = testsupport::InstallPrinters(machine());
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.FindPrinterIndex(u"Label Printer"), 3);
  backend->Replace(printsys::virt::ParseDescription(
      testsupport::Description("", {PrinterJson("Label Printer")}), "t"));
  EXPECT_EQ(a.FindPrinterIndex(u"Label Printer"), 0);
  EXPECT_EQ(a.FPrintersCount(), 1);
}

// With no printer installed the component is inert and lists nothing.
TEST(DiscoveryInert, NoPrinters) {
  testsupport::InstallPrinters(R"({"printers": []})");
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.FPrintersCount(), 0);
  EXPECT_EQ(c.PrintersCount(), 0);
  EXPECT_EQ(c.PrinterList()->Count(), 0);
  EXPECT_EQ(a.MatchPrinterName(u"anything"), u"");
  EXPECT_EQ(a.FindPrinterIndex(u"anything"), -1);
  EXPECT_EQ(a.DevSize(), 0);
  EXPECT_EQ(a.ASettings(), nullptr);
  EXPECT_EQ(a.hPrtHandle(), nullptr);
  testsupport::ExpectMemoryBalanced();
}
