#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/virtual/virtual_backend.h"

using namespace printsys;
using namespace printsys::virt;

namespace {

DriverCaps office() {
  return ParseDescription(R"({"printers": [{
    "name": "Office", "driverVersion": 1536, "driverExtra": 64,
    "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH", "DM_PAPERWIDTH", "DM_COPIES",
               "DM_DEFAULTSOURCE", "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"],
    "resolution": [600, 300], "margins": [50, 100, 50, 100],
    "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
               {"number": 1, "name": "Letter", "width": 2159, "height": 2794}],
    "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"}],
    "customSizes": true, "maxCopies": 99,
    "defaults": {"paper": 9, "bin": 7, "color": 2, "duplex": 1, "copies": 1, "collate": 1}}]})",
                          "t")
      .printers[0]
      .caps;
}

struct Block {
  std::vector<BYTE> bytes;
  explicit Block(const Driver& d) : bytes(d.BlockSize()) { d.FillDefaults(dm()); }
  DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(bytes.data()); }
};

}  // namespace

// A fresh block carries the driver's identity and defaults.
TEST(VirtualDriver, FreshBlock) {
  VirtualDriver d(office(), {});
  Block b(d);
  EXPECT_EQ(b.dm()->dmSize, 220);
  EXPECT_EQ(b.dm()->dmDriverExtra, 64);
  EXPECT_EQ(b.dm()->dmDriverVersion, 1536);
  EXPECT_EQ(std::u16string(b.dm()->dmDeviceName), u"Office");
  EXPECT_EQ(std::u16string(b.dm()->dmFormName), u"A4");
  EXPECT_EQ(b.dm()->dmPaperSize, 9);
  EXPECT_EQ(b.dm()->dmPaperWidth, 2100);
  EXPECT_EQ(b.dm()->dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(b.dm()->dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
  EXPECT_TRUE(b.dm()->dmFields & DM_DUPLEX);
}

// The description's defaults for bin, duplex and collation are the block's;
// the merge repairs to them (tested with the driver core).
TEST(VirtualDriver, FreshBlockTakesTheDescriptionsDefaults) {
  VirtualDriver d(office(), {});
  Block b(d);
  EXPECT_EQ(b.dm()->dmDefaultSource, 7);
  EXPECT_EQ(b.dm()->dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(b.dm()->dmCollate, DMCOLLATE_TRUE);
}

// Valid choices survive the merge.
TEST(VirtualDriver, MergeKeepsValidChoices) {
  VirtualDriver d(office(), {});
  Block b(d);
  b.dm()->dmOrientation = 2;
  b.dm()->dmPaperSize = 1;
  b.dm()->dmCopies = 5;
  b.dm()->dmDefaultSource = 1;
  b.dm()->dmDuplex = 3;
  ASSERT_EQ(d.Merge(b.dm(), b.bytes.size()), 1);
  EXPECT_EQ(b.dm()->dmOrientation, 2);
  EXPECT_EQ(b.dm()->dmPaperSize, 1);
  EXPECT_EQ(std::u16string(b.dm()->dmFormName), u"Letter");
  EXPECT_EQ(b.dm()->dmPaperLength, 2794);
  EXPECT_EQ(b.dm()->dmCopies, 5);
  EXPECT_EQ(b.dm()->dmDefaultSource, 1);
  EXPECT_EQ(b.dm()->dmDuplex, 3);
}

// A custom length and width rule only while their dmFields bits say so.
TEST(VirtualDriver, CustomSizeFollowsTheFieldBits) {
  VirtualDriver d(office(), {});
  Block b(d);
  b.dm()->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  b.dm()->dmPaperLength = 1500;
  b.dm()->dmPaperWidth = 1000;
  ASSERT_EQ(d.Merge(b.dm(), b.bytes.size()), 1);
  EXPECT_EQ(b.dm()->dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(b.dm()->dmPaperWidth, 1000);
  EXPECT_TRUE(b.dm()->dmFields & DM_PAPERLENGTH);

  b.dm()->dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  b.dm()->dmPaperSize = 9;
  ASSERT_EQ(d.Merge(b.dm(), b.bytes.size()), 1);
  EXPECT_EQ(b.dm()->dmPaperSize, 9);
  EXPECT_EQ(b.dm()->dmPaperWidth, 2100);
  EXPECT_EQ(b.dm()->dmPaperLength, 2970);
}

// A block of another size is refused and left exactly as it was.
TEST(VirtualDriver, ForeignBlockRefusedUntouched) {
  VirtualDriver d(office(), {});
  for (auto change : {+1, -1}) {
    Block b(d);
    b.dm()->dmDriverExtra = static_cast<WORD>(b.dm()->dmDriverExtra + change);
    b.dm()->dmOrientation = 9;
    std::vector<BYTE> before = b.bytes;
    EXPECT_LT(d.Merge(b.dm(), b.bytes.size()), 0);
    EXPECT_EQ(b.bytes, before);
  }
  Block b(d);
  b.dm()->dmSize = 156;
  std::vector<BYTE> before = b.bytes;
  EXPECT_LT(d.Merge(b.dm(), b.bytes.size()), 0);
  EXPECT_EQ(b.bytes, before);
  // Nor is a block that would not fit in the memory the caller has.
  Block c(d);
  EXPECT_LT(d.Merge(c.dm(), c.bytes.size() - 1), 0);
}

// Metrics follow the block: paper, orientation, resolution and margins.
TEST(VirtualDriver, MetricsFollowTheBlock) {
  VirtualDriver d(office(), {});
  Block b(d);
  DeviceMetrics m = d.Metrics(b.dm());
  EXPECT_EQ(m.logPixelsX, 600);
  EXPECT_EQ(m.logPixelsY, 300);
  EXPECT_EQ(m.physicalWidth, 4961);   // 210 mm at 600 ppi
  EXPECT_EQ(m.physicalHeight, 3508);  // 297 mm at 300 ppi
  EXPECT_EQ(m.physicalOffsetX, 118);  // 5 mm
  EXPECT_EQ(m.physicalOffsetY, 118);  // 10 mm at 300 ppi
  EXPECT_EQ(m.horzRes, 4961 - 118 - 118);
  EXPECT_EQ(m.vertRes, 3508 - 118 - 118);

  b.dm()->dmOrientation = DMORIENT_LANDSCAPE;
  DeviceMetrics l = d.Metrics(b.dm());
  EXPECT_EQ(l.physicalWidth, 7016);   // 297 mm along the width now
  EXPECT_EQ(l.physicalHeight, 2480);  // 210 mm at 300 ppi
  EXPECT_EQ(l.physicalOffsetX, 236);  // the portrait top margin is now on the left
}

// A paper smaller than one pixel still measures one pixel, never an empty page.
TEST(VirtualDriver, TinyPaperIsOnePixel) {
  DriverCaps p = ParseDescription(R"({"printers": [{"name": "Tiny", "resolution": [101, 101],
    "papers": [{"number": 9, "name": "Dot", "width": 1, "height": 1}]}]})",
                                  "t")
                     .printers[0]
                     .caps;
  VirtualDriver d(p, {});
  Block b(d);
  DeviceMetrics m = d.Metrics(b.dm());
  EXPECT_EQ(m.physicalWidth, 1);
  EXPECT_EQ(m.physicalHeight, 1);
}
