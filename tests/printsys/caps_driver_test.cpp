// The driver core's rules, from a capabilities description alone: no
// description file, no server.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/caps_driver.h"

using namespace printsys;

namespace {

// Two papers with margins of their own; custom sizes between 50 and 3000
// tenths of a millimetre keep 5 mm all round.
DriverCaps desk() {
  DriverCaps c;
  c.name = u"Desk";
  c.driverExtra = 16;
  c.fields =
      DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_DEFAULTSOURCE;
  c.resolutionX = c.resolutionY = 254;  // one pixel a tenth of a millimetre
  c.papers = {{{9, u"A4", 2100, 2970}, {300, 400, 100, 200}},
              {{11, u"A5", 1480, 2100}, {0, 0, 0, 0}}};
  c.bins = {{7, u"Auto"}};
  c.customSizes = true;
  c.customMin[0] = c.customMin[1] = 50;
  c.customMax[0] = c.customMax[1] = 3000;
  c.customMargins[0] = c.customMargins[1] = c.customMargins[2] = c.customMargins[3] = 50;
  c.maxCopies = 9;
  c.defaults.paper = 9;
  c.defaults.bin = 7;
  return c;
}

CapsDriver driver() {
  PaperInfo form{300, u"Card", 1000, 1500, true};
  return CapsDriver(desk(), {form});
}

std::vector<BYTE> fresh(const Driver& d) {
  std::vector<BYTE> out;
  d.MergedBlock(nullptr, 0, out);
  return out;
}

DEVMODEW* dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

}  // namespace

// Each paper keeps its own margins; the landscape page turns them so the
// portrait top margin lands on the left.
TEST(CapsDriver, MarginsFollowThePaperAndTurnWithIt) {
  CapsDriver d = driver();
  auto b = fresh(d);
  DeviceMetrics m = d.Metrics(dm(b));
  EXPECT_EQ(m.physicalWidth, 2100);
  EXPECT_EQ(m.physicalOffsetX, 300);
  EXPECT_EQ(m.physicalOffsetY, 400);
  EXPECT_EQ(m.horzRes, 2100 - 300 - 100);
  EXPECT_EQ(m.vertRes, 2970 - 400 - 200);

  dm(b)->dmOrientation = DMORIENT_LANDSCAPE;
  m = d.Metrics(dm(b));
  EXPECT_EQ(m.physicalWidth, 2970);
  EXPECT_EQ(m.physicalOffsetX, 400);       // the portrait top
  EXPECT_EQ(m.physicalOffsetY, 100);       // the portrait right
  EXPECT_EQ(m.horzRes, 2970 - 400 - 200);  // right: the portrait bottom
  EXPECT_EQ(m.vertRes, 2100 - 100 - 300);  // bottom: the portrait left

  dm(b)->dmOrientation = DMORIENT_PORTRAIT;
  dm(b)->dmPaperSize = 11;
  m = d.Metrics(dm(b));
  EXPECT_EQ(m.physicalOffsetX, 0);
  EXPECT_EQ(m.horzRes, 1480);
}

struct PaperCase {
  const char* label;
  SHORT paper, width, length;
  bool customBits;
  SHORT wantPaper;          // what the merge settles on
  int wantOffsetX;          // pixels: the margins that come with it
  bool fixedSizes = false;  // the printer takes no custom sizes
};

class CapsDriverPapers : public testing::TestWithParam<PaperCase> {};

// A custom size inside the range stays custom with the custom margins; one
// outside it, or an unknown paper, goes back to the default paper; a user
// form is a paper with the custom margins.
TEST_P(CapsDriverPapers, MergeSettlesThePaper) {
  const PaperCase& c = GetParam();
  DriverCaps caps = desk();
  caps.customSizes = !c.fixedSizes;
  CapsDriver d(caps, {{300, u"Card", 1000, 1500, true}});
  auto b = fresh(d);
  dm(b)->dmPaperSize = c.paper;
  dm(b)->dmPaperWidth = c.width;
  dm(b)->dmPaperLength = c.length;
  if (c.customBits) dm(b)->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  ASSERT_EQ(d.Merge(dm(b), b.size()), 1);
  EXPECT_EQ(dm(b)->dmPaperSize, c.wantPaper);
  const bool custom = c.wantPaper == DMPAPER_USER;
  EXPECT_EQ((dm(b)->dmFields & DM_PAPERWIDTH) != 0, custom);
  if (custom) {
    EXPECT_EQ(dm(b)->dmPaperWidth, c.width);
    EXPECT_EQ(dm(b)->dmPaperLength, c.length);
  } else {  // the size and name are the paper's own
    const auto papers = d.Papers();
    auto p = std::find_if(papers.begin(), papers.end(),
                          [&](const PaperInfo& i) { return i.number == c.wantPaper; });
    ASSERT_NE(p, papers.end());
    EXPECT_EQ(dm(b)->dmPaperWidth, p->width);
    EXPECT_EQ(dm(b)->dmPaperLength, p->height);
    EXPECT_EQ(std::u16string(dm(b)->dmFormName), p->name);
  }
  EXPECT_EQ(d.Metrics(dm(b)).physicalOffsetX, c.wantOffsetX);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapsDriverPapers,
    testing::Values(PaperCase{"CustomInRange", DMPAPER_USER, 900, 1200, true, DMPAPER_USER, 50},
                    PaperCase{"CustomLargest", DMPAPER_USER, 3000, 3000, true, DMPAPER_USER, 50},
                    PaperCase{"CustomSmallest", DMPAPER_USER, 50, 50, true, DMPAPER_USER, 50},
                    PaperCase{"CustomTooWide", DMPAPER_USER, 3001, 1200, true, 9, 300},
                    PaperCase{"CustomTooShort", 11, 900, 49, true, 9, 300},
                    PaperCase{"CustomBitsOnOwnSize", 11, 1480, 2100, true, 11, 0},
                    PaperCase{"UserForm", 300, 0, 0, false, 300, 50},
                    PaperCase{"UnknownPaper", 77, 0, 0, false, 9, 300},
                    PaperCase{"OwnPaperKept", 11, 0, 0, false, 11, 0},
                    PaperCase{"CustomOnFixedSizes", DMPAPER_USER, 900, 1200, true, 9, 300, true}),
    [](const testing::TestParamInfo<PaperCase>& i) { return std::string(i.param.label); });

struct FieldCase {
  const char* label;
  SHORT DEVMODEW::*field;
  SHORT given;
  SHORT want;  // after the merge
};

class CapsDriverFields : public testing::TestWithParam<FieldCase> {};

// A choice the printer offers stays; anything else goes back to the
// printer's own default, not to a fixed value.
TEST_P(CapsDriverFields, MergeKeepsChoicesAndRepairsTheRest) {
  const FieldCase& c = GetParam();
  DriverCaps caps = desk();
  caps.fields |= DM_COLOR | DM_DUPLEX | DM_COLLATE;
  caps.bins.push_back({257, u"Photo"});
  caps.defaults.orientation = DMORIENT_LANDSCAPE;
  caps.defaults.color = DMCOLOR_COLOR;
  caps.defaults.duplex = DMDUP_VERTICAL;
  caps.defaults.collate = DMCOLLATE_TRUE;
  caps.defaults.copies = 2;
  CapsDriver d(caps, {});
  auto b = fresh(d);
  dm(b)->*c.field = c.given;
  ASSERT_EQ(d.Merge(dm(b), b.size()), 1);
  EXPECT_EQ(dm(b)->*c.field, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapsDriverFields,
    testing::Values(
        FieldCase{"OrientationKept", &DEVMODEW::dmOrientation, DMORIENT_PORTRAIT,
                  DMORIENT_PORTRAIT},
        FieldCase{"OrientationUnknown", &DEVMODEW::dmOrientation, 7, DMORIENT_LANDSCAPE},
        FieldCase{"OrientationNone", &DEVMODEW::dmOrientation, 0, DMORIENT_LANDSCAPE},
        FieldCase{"BinKept", &DEVMODEW::dmDefaultSource, 257, 257},
        FieldCase{"BinUnknown", &DEVMODEW::dmDefaultSource, 15, 7},
        FieldCase{"ColorKept", &DEVMODEW::dmColor, DMCOLOR_MONOCHROME, DMCOLOR_MONOCHROME},
        FieldCase{"ColorUnknown", &DEVMODEW::dmColor, 3, DMCOLOR_COLOR},
        FieldCase{"DuplexKept", &DEVMODEW::dmDuplex, DMDUP_HORIZONTAL, DMDUP_HORIZONTAL},
        FieldCase{"DuplexUnknown", &DEVMODEW::dmDuplex, 9, DMDUP_VERTICAL},
        FieldCase{"CollateKept", &DEVMODEW::dmCollate, DMCOLLATE_FALSE, DMCOLLATE_FALSE},
        FieldCase{"CollateUnknown", &DEVMODEW::dmCollate, 5, DMCOLLATE_TRUE},
        FieldCase{"CopiesKept", &DEVMODEW::dmCopies, 5, 5},
        FieldCase{"CopiesNone", &DEVMODEW::dmCopies, 0, 2},
        FieldCase{"CopiesTooMany", &DEVMODEW::dmCopies, 500, 2}),
    [](const testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.label); });

// Whatever a caller wrote there, a merged block names the printer and
// carries the driver's own header before its private bytes.
TEST(CapsDriver, MergeRestoresTheDriversIdentity) {
  CapsDriver d = driver();
  auto mine = fresh(d);
  auto b = mine;
  dm(b)->dmDeviceName[0] = u'X';
  dm(b)->dmDeviceName[5] = u'Y';
  dm(b)->dmDriverVersion = 0x7777;
  std::memset(b.data() + sizeof(DEVMODEW), 0xEE, 12);
  ASSERT_EQ(d.Merge(dm(b), b.size()), 1);
  EXPECT_TRUE(
      std::equal(dm(b)->dmDeviceName, dm(b)->dmDeviceName + CCHDEVICENAME, dm(mine)->dmDeviceName));
  EXPECT_EQ(dm(b)->dmDriverVersion, dm(mine)->dmDriverVersion);
  EXPECT_TRUE(std::equal(b.begin() + sizeof(DEVMODEW), b.begin() + sizeof(DEVMODEW) + 12,
                         mine.begin() + sizeof(DEVMODEW)));
}

struct LimitCase {
  const char* label;
  SHORT copies, scale, duplex;              // asked for
  SHORT wantCopies, wantScale, wantDuplex;  // after the merge
};

class CapsDriverLimits : public testing::TestWithParam<LimitCase> {};

// Copies (1 to the driver's most), scale (10 to 400 per cent) and duplex (1
// to 3) are kept up to and including their limits and repaired beyond them;
// the resolution fields carry each axis's own.
TEST_P(CapsDriverLimits, MergeKeepsValuesUpToTheirLimits) {
  const LimitCase& c = GetParam();
  DriverCaps caps = desk();
  caps.fields |= DM_SCALE | DM_DUPLEX;
  caps.resolutionX = 600;
  caps.resolutionY = 300;
  CapsDriver d(caps, {});
  auto b = fresh(d);
  dm(b)->dmCopies = c.copies;
  dm(b)->dmScale = c.scale;
  dm(b)->dmDuplex = c.duplex;
  ASSERT_EQ(d.Merge(dm(b), b.size()), 1);
  EXPECT_EQ(dm(b)->dmCopies, c.wantCopies);
  EXPECT_EQ(dm(b)->dmScale, c.wantScale);
  EXPECT_EQ(dm(b)->dmDuplex, c.wantDuplex);
  EXPECT_EQ(dm(b)->dmPrintQuality, 600);
  EXPECT_EQ(dm(b)->dmYResolution, 300);
}

INSTANTIATE_TEST_SUITE_P(Table, CapsDriverLimits,
                         testing::Values(LimitCase{"Highest", 9, 400, 3, 9, 400, 3},
                                         LimitCase{"Lowest", 1, 10, 1, 1, 10, 1},
                                         LimitCase{"AboveTheHighest", 10, 401, 4, 1, 100, 1},
                                         LimitCase{"BelowTheLowest", 0, 9, 0, 1, 100, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// A block that is not the driver's is refused and leaves the defaults;
// a block cut short of the driver's size is refused too.
TEST(CapsDriver, MergedBlockRefusesForeignBlocks) {
  CapsDriver d = driver();
  auto defaults = fresh(d);
  auto foreign = fresh(d);
  dm(foreign)->dmDriverExtra = 8;
  dm(foreign)->dmCopies = 5;
  std::vector<BYTE> out;
  EXPECT_FALSE(d.MergedBlock(dm(foreign), foreign.size(), out));
  EXPECT_EQ(out, defaults);

  auto mine = fresh(d);
  dm(mine)->dmCopies = 5;
  EXPECT_FALSE(d.MergedBlock(dm(mine), mine.size() - 1, out));
  EXPECT_EQ(out, defaults);
  EXPECT_TRUE(d.MergedBlock(dm(mine), mine.size(), out));
  EXPECT_EQ(dm(out)->dmCopies, 5);
}

// Landscape margins turn a quarter anticlockwise.
TEST(CapsDriver, LandscapeTurn) {
  int m[4] = {1, 2, 3, 4};
  TurnMarginsLandscape(m);
  EXPECT_EQ(std::vector<int>(m, m + 4), (std::vector<int>{2, 3, 4, 1}));
}
