#include <gtest/gtest.h>

#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;

namespace {
class Metrics : public BalancedTest {
 protected:
  void SetUp() override { InstallPrinters(MachineDescription()); }
};
}  // namespace

// On a 600 by 300 printer, YResolution reports the 600 across and
// XResolution the 300 down; the far edges are offsets plus page sizes.
TEST_F(Metrics, AxesAndSums) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Wide");
  EXPECT_EQ(c.YResolution(), 600);
  EXPECT_EQ(c.XResolution(), 300);
  EXPECT_EQ(c.PaperWidth(), 4961);   // 210 mm at 600 ppi
  EXPECT_EQ(c.PaperHeight(), 3508);  // 297 mm at 300 ppi
  EXPECT_EQ(c.LeftOffset(), 118);    // 5 mm
  EXPECT_EQ(c.TopOffset(), 71);      // 6 mm at 300 ppi
  EXPECT_EQ(c.TopOffset() + c.PageHeight(), c.BottomOffset());
  EXPECT_EQ(c.LeftOffset() + c.PageWidth(), c.RightOffset());
  EXPECT_EQ(c.PaperWidth() - c.RightOffset(), 165);  // 7 mm right margin
}

// Metrics follow the printer object's current block: orientation swaps the
// page, and another printer made current is what they report.
TEST_F(Metrics, FollowThePrinterObject) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  const int portraitWidth = c.PaperWidth();
  c.Orientation(poLandscape);
  EXPECT_EQ(c.PaperHeight(), portraitWidth);
  framework::Printer()->PrinterIndex(2);
  EXPECT_EQ(c.XResolution(), 300);
}
