#include <gtest/gtest.h>

#include "printsys/winspool.h"
#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;

namespace {

class Papers : public BalancedTest {
 protected:
  void SetUp() override { InstallPrinters(MachineDescription()); }
};

std::vector<String> items(TStringList* l) { return {l->begin(), l->end()}; }

}  // namespace

// The lists come in the driver's order, unsorted; a driver without bins has none.
TEST_F(Papers, ListsInDriverOrder) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Dup");
  EXPECT_EQ(items(c.PaperList()), (std::vector<String>{u"A4", u"Plain", u"Plain", u"Roll"}));
  EXPECT_EQ(c.BinList()->Count(), 0);
  EXPECT_EQ(c.BinName(), u"");
  c.PrinterName(u"Office");
  EXPECT_EQ(items(c.BinList()), (std::vector<String>{u"Auto", u"Tray 1", u"Cassette"}));
}

// Names choose by exact, case-sensitive match; the first duplicate wins for
// writing and the first entry with the current number gives the name read.
TEST_F(Papers, ChoosingByName) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Dup");
  EXPECT_TRUE(c.SetPaperName(u"Plain"));
  EXPECT_EQ(c.PaperNumber(), 70);
  c.PaperNumber(71);
  EXPECT_EQ(c.PaperName(), u"Plain");
  EXPECT_FALSE(c.SetPaperName(u"a4"));  // case differs: nothing changes
  EXPECT_EQ(c.PaperNumber(), 71);
  c.PrinterName(u"Office");
  EXPECT_TRUE(c.SetBinName(u"Cassette"));
  EXPECT_EQ(c.BinNumber(), 15);
  EXPECT_FALSE(c.SetBinName(u"cassette"));
  EXPECT_EQ(c.BinName(), u"Cassette");
}

// A negative paper number reads as the custom paper name; a number in no
// list reads as empty.
TEST_F(Papers, PaperNameOfUnlistedNumbers) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Dup");
  a.FCustomPaperName() = u"My label";
  c.PaperNumber(40000);  // reads back as -25536
  EXPECT_EQ(c.PaperName(), u"My label");
  c.PrinterName(u"Office");
  c.BinNumber(15);
  framework::Printer()->PrinterIndex(2);  // Wide: paper 9 is listed, bin 15 is not
  EXPECT_EQ(c.PaperName(), u"A4");
}

// A paper number the printer's list does not hold (a user form another
// program deleted while it was chosen) reads as an empty name, not a listed one.
TEST_F(Papers, NameOfNumberInNoListIsEmpty) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Label 100x150", 1000, 1500));
  const int form = c.PaperNumber();
  {
    const printsys::PRINTER_DEFAULTSW all{nullptr, nullptr, printsys::PRINTER_ALL_ACCESS};
    printsys::PrinterHandle h(u"Office", &all);
    ASSERT_TRUE(printsys::DeleteFormW(h.get(), u"Label 100x150"));
  }
  ASSERT_EQ(c.PaperNumber(), form);
  EXPECT_EQ(c.PaperName(), u"");
}

// FindPaperNumber gives the unsigned paper number, or -1 and False.
TEST_F(Papers, FindPaperNumber) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Dup");
  int n = 5;
  EXPECT_TRUE(a.FindPaperNumber(u"Roll", n));
  EXPECT_EQ(n, 40000);
  EXPECT_FALSE(a.FindPaperNumber(u"roll", n));
  EXPECT_EQ(n, -1);
}

// The numbered lists pair each name with the number PaperNumber and BinNumber
// take, in the driver's order; nothing while no printer is bound.
TEST_F(Papers, NumberedListsPairNumbersWithNames) {
  TzmSetPrinter c(nullptr);
  EXPECT_TRUE(c.NumberedPapers().empty());
  c.PrinterName(u"Dup");
  std::vector<std::pair<int, String>> papers;
  for (const auto& p : c.NumberedPapers()) {
    EXPECT_FALSE(p.UserForm) << p.Number;
    papers.emplace_back(p.Number, p.Name);
  }
  EXPECT_EQ(papers, (std::vector<std::pair<int, String>>{
                        {9, u"A4"}, {70, u"Plain"}, {71, u"Plain"}, {40000, u"Roll"}}));
  EXPECT_TRUE(c.NumberedBins().empty());
  c.PrinterName(u"Office");
  std::vector<std::pair<int, String>> bins;
  for (const auto& b : c.NumberedBins()) {
    bins.emplace_back(b.Number, b.Name);
    c.BinNumber(b.Number);
    EXPECT_EQ(c.BinName(), b.Name);
  }
  EXPECT_EQ(bins,
            (std::vector<std::pair<int, String>>{{7, u"Auto"}, {1, u"Tray 1"}, {15, u"Cassette"}}));
  EXPECT_EQ(c.SupportedFields() & printsys::DM_DUPLEX, printsys::DM_DUPLEX);
  EXPECT_EQ(c.MaxCopies(), 99);
  c.PrinterName(u"Wide");
  EXPECT_EQ(c.SupportedFields() & printsys::DM_DUPLEX, 0u);
  EXPECT_EQ(c.MaxCopies(), 9);
}
