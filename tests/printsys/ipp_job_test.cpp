/*
 * Checks how a DEVMODEW settings block becomes IPP job attributes, and the text conversions beside
 * it. For each table case a printer's capabilities and a block are built and passed to
 * JobAttributes, and the whole result is compared with a written-out list. The plain tests then
 * turn media names, keywords and resolutions into text and back, feed the parsers text they must
 * refuse, and fix the exact wording of a media-col value.
 */
#include "printsys/ipp/ipp_job.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace printsys;
using namespace printsys::ipp;

namespace {

// A described printer: A4 (9) with its PageSize choice, a borderless A4
// (1000), two bins of which the first is the printer's own, and a 600 dpi
// resolution with its own choice.
DriverCaps describedPrinter() {
  DriverCaps c;
  // Both papers share one IPP media name, so only the PageSize choice and the zero margins in
  // media-col tell them apart.
  c.ipp.papers = {{9, "iso_a4_210x297mm", "A4", false},
                  {1000, "iso_a4_210x297mm", "A4.Borderless", true}};
  c.ipp.bins = {{7, "auto", "Auto"}, {1, "tray-1", "Tray1"}};
  c.ipp.resolutions = {{300, 300, "300dpi"}, {600, 600, "600x600dpi"}};
  // Equals the first bin's number: a job asking for bin 7 expects no media-source unless
  // sourceNamed is set.
  c.ipp.queueBin = 7;
  c.ipp.describedSizes = true;
  c.ipp.describedDuplex = true;
  c.ipp.grayChoice = "Gray";
  c.ipp.colorChoice = "RGB";
  return c;
}

// The same printer as a driverless queue: IPP names only.
DriverCaps ippOnlyPrinter() {
  DriverCaps c = describedPrinter();
  for (auto& p : c.ipp.papers) p.choice.clear();
  for (auto& b : c.ipp.bins) b.choice.clear();
  for (auto& r : c.ipp.resolutions) r.choice.clear();
  // Custom page sizes and Duplex have no choice text here that could be cleared, so these flags
  // must go off too.
  c.ipp.describedSizes = c.ipp.describedDuplex = false;
  c.ipp.grayChoice.clear();
  c.ipp.colorChoice.clear();
  return c;
}

// Filled by position in the table, so member order matters. Width and length are tenths of a
// millimetre; form must point to zero-terminated text, u"" for no name, as blockOf reads it at
// once.
struct Settings {
  SHORT paper, width, length, bin, duplex, color, copies, collate, orientation;
  int x, y;
  const char16_t* form;
};

struct JobCase {
  const char* label;
  DriverCaps (*printer)();
  bool sourceNamed;
  Settings s;
  Attributes want;
};

DEVMODEW blockOf(const Settings& s) {
  DEVMODEW b;
  // Gives the form name its ending zero. It also leaves dmFields at 0, so the expected attributes
  // come from the members' values with no field bits set.
  std::memset(&b, 0, sizeof b);
  b.dmPaperSize = s.paper;
  b.dmPaperWidth = s.width;
  b.dmPaperLength = s.length;
  b.dmDefaultSource = s.bin;
  b.dmDuplex = s.duplex;
  b.dmColor = s.color;
  b.dmCopies = s.copies;
  b.dmCollate = s.collate;
  b.dmOrientation = s.orientation;
  // The horizontal resolution travels in dmPrintQuality, where a positive number means dots per
  // inch.
  b.dmPrintQuality = static_cast<SHORT>(s.x);
  b.dmYResolution = static_cast<SHORT>(s.y);
  // Stops one short of the array's end, so even a longer name keeps a zero in the last place.
  for (int i = 0; s.form[i] && i < CCHFORMNAME - 1; ++i) b.dmFormName[i] = s.form[i];
  return b;
}

class JobAttributesTable : public testing::TestWithParam<JobCase> {};

}  // namespace

TEST_P(JobAttributesTable, CarriesTheBlock) {
  const JobCase& c = GetParam();
  DriverCaps caps = c.printer();
  caps.ipp.sourceNamed = c.sourceNamed;
  EXPECT_EQ(JobAttributes(blockOf(c.s), caps), c.want);
}

// Sizes change unit on the way: 1234 tenths of a millimetre become 123.4 in the media name and
// 12340 hundredths in media-col. Spaces and underscores in a form name turn into hyphens, as
// underscores separate the parts of a media name; an empty form name gives "custom". Equal
// resolutions shorten to one number, 600dpi, while 150 by 75 keeps both and, not being in the
// printer's list, gets no Resolution choice. Labels become test names, so they must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobAttributesTable,
    testing::Values(
        // The printer's own bin is left to the printer.
        JobCase{"OwnBinPortraitMono",
                describedPrinter,
                false,
                {9, 2100, 2970, 7, DMDUP_SIMPLEX, DMCOLOR_MONOCHROME, 1, DMCOLLATE_FALSE,
                 DMORIENT_PORTRAIT, 300, 300, u"A4"},
                {{"media", "iso_a4_210x297mm"},
                 {"PageSize", "A4"},
                 {"media-col", "{media-size={x-dimension=21000 y-dimension=29700}}"},
                 {"orientation-requested", "3"},
                 {"sides", "one-sided"},
                 {"Duplex", "None"},
                 {"print-color-mode", "monochrome"},
                 {"ColorModel", "Gray"},
                 {"printer-resolution", "300dpi"},
                 {"Resolution", "300dpi"},
                 {"copies", "1"},
                 {"multiple-document-handling", "separate-documents-uncollated-copies"}}},
        // Borderless margins and another bin go inside media-col too.
        JobCase{"BorderlessTrayLandscapeColour",
                describedPrinter,
                false,
                {1000, 2100, 2970, 1, DMDUP_VERTICAL, DMCOLOR_COLOR, 3, DMCOLLATE_TRUE,
                 DMORIENT_LANDSCAPE, 600, 600, u"A4"},
                {{"media", "iso_a4_210x297mm"},
                 {"PageSize", "A4.Borderless"},
                 {"media-source", "tray-1"},
                 {"InputSlot", "Tray1"},
                 {"media-col",
                  "{media-size={x-dimension=21000 y-dimension=29700} media-bottom-margin=0 "
                  "media-left-margin=0 media-right-margin=0 media-top-margin=0 "
                  "media-source=tray-1}"},
                 {"orientation-requested", "4"},
                 {"sides", "two-sided-long-edge"},
                 {"Duplex", "DuplexNoTumble"},
                 {"print-color-mode", "color"},
                 {"ColorModel", "RGB"},
                 {"printer-resolution", "600dpi"},
                 {"Resolution", "600x600dpi"},
                 {"copies", "3"},
                 {"multiple-document-handling", "separate-documents-collated-copies"}}},
        // A user form is a custom size named after it; a source named in the
        // user's options makes even the printer's own bin go.
        JobCase{
            "UserFormNamedSource",
            describedPrinter,
            true,
            {300, 1234, 2005, 7, DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME, 2, DMCOLLATE_FALSE,
             DMORIENT_PORTRAIT, 150, 75, u"My form_1"},
            {{"media", "custom_My-form-1_123.4x200.5mm"},
             {"PageSize", "Custom.123.4x200.5mm"},
             {"media-source", "auto"},
             {"InputSlot", "Auto"},
             {"media-col", "{media-size={x-dimension=12340 y-dimension=20050} media-source=auto}"},
             {"orientation-requested", "3"},
             {"sides", "two-sided-short-edge"},
             {"Duplex", "DuplexTumble"},
             {"print-color-mode", "monochrome"},
             {"ColorModel", "Gray"},
             {"printer-resolution", "150x75dpi"},
             {"copies", "2"},
             {"multiple-document-handling", "separate-documents-uncollated-copies"}}},
        // Without a description only the IPP attributes go.
        JobCase{"DriverlessQueue",
                ippOnlyPrinter,
                false,
                {300, 1000, 1500, 1, DMDUP_VERTICAL, DMCOLOR_COLOR, 1, DMCOLLATE_FALSE,
                 DMORIENT_PORTRAIT, 600, 600, u""},
                {{"media", "custom_custom_100x150mm"},
                 {"media-source", "tray-1"},
                 {"media-col",
                  "{media-size={x-dimension=10000 y-dimension=15000} media-source=tray-1}"},
                 {"orientation-requested", "3"},
                 {"sides", "two-sided-long-edge"},
                 {"print-color-mode", "color"},
                 {"printer-resolution", "600dpi"},
                 {"copies", "1"},
                 {"multiple-document-handling", "separate-documents-uncollated-copies"}}}),
    [](const testing::TestParamInfo<JobCase>& i) { return std::string(i.param.label); });

// Every standard name gives back the size its paper number stands for, and
// the number its name.
TEST(IppMediaNames, BothWays) {
  struct Case {
    WORD number;
    int width, length;  // tenths of a millimetre
  };
  // Inch sizes come back rounded to a tenth of a millimetre: the envelope's 4.125 inches are
  // 104.775 mm, expected as 1048.
  for (const Case& c :
       {Case{9, 2100, 2970}, Case{1, 2159, 2794}, Case{20, 1048, 2413}, Case{43, 1000, 1480}}) {
    const std::string name = StandardMediaName(c.number);
    ASSERT_FALSE(name.empty()) << c.number;
    EXPECT_EQ(StandardPaperNumber(name), c.number) << name;
    int w = 0, l = 0;
    ASSERT_TRUE(MediaSizeOfName(name, w, l)) << name;
    EXPECT_EQ(w, c.width) << name;
    EXPECT_EQ(l, c.length) << name;
  }
  int w = 0, l = 0;
  ASSERT_TRUE(MediaSizeOfName(CustomMediaName("Label", 625, 1234), w, l));
  EXPECT_EQ(w, 625);
  EXPECT_EQ(l, 1234);
  // The refused names lack a size or a unit, use an unknown unit, a sign, an exponent or a third
  // dimension, or give a width as large as 99999 mm.
  for (const char* bad :
       {"", "A4", "iso_a4", "iso_a4_210x297", "iso_a4_210x297cm", "x_1x_mm", "iso_a4_-210x297mm",
        "iso_a4_210x297x5mm", "iso_a4_1e9x297mm", "iso_a4_99999x297mm"})
    EXPECT_FALSE(MediaSizeOfName(bad, w, l)) << bad;
}

TEST(IppKeywords, BothWays) {
  for (SHORT d : {DMDUP_SIMPLEX, DMDUP_VERTICAL, DMDUP_HORIZONTAL}) {
    EXPECT_EQ(DuplexOfSides(SidesKeyword(d)), d);
    EXPECT_EQ(DuplexOfChoice(DuplexChoice(d)), d);
  }
  EXPECT_EQ(ColorOfMode(ColorModeKeyword(DMCOLOR_COLOR)), DMCOLOR_COLOR);
  EXPECT_EQ(OrientationOfValue(OrientationValue(DMORIENT_LANDSCAPE)), DMORIENT_LANDSCAPE);
  EXPECT_EQ(CollateOfHandling(CollationKeyword(DMCOLLATE_TRUE)), DMCOLLATE_TRUE);
  // Unknown words give 0, which is no DMDUP or DMCOLOR value and so cannot be mistaken for a
  // setting.
  EXPECT_EQ(DuplexOfSides("sideways"), 0);
  EXPECT_EQ(ColorOfMode("auto"), 0);
  int x = 0, y = 0;
  // The two numbers differ so that swapped axes would show.
  ASSERT_TRUE(ParseResolutionText(ResolutionText(600, 300), x, y));
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 300);
  // Zero, fractions and half-written pairs are refused, and so is 40000, which is more than the
  // 32767 a SHORT can hold.
  for (const char* bad : {"dpi", "600", "0dpi", "600x0dpi", "1.5dpi", "40000dpi", "600xdpi"})
    EXPECT_FALSE(ParseResolutionText(bad, x, y)) << bad;
}

// Margins keep their sides; hundredths of a millimetre as given.
TEST(IppMediaCol, MarginsBySide) {
  MediaCol col;
  col.width = 21000;
  col.length = 29700;
  // A borderless paper's zero margins are still written out, so zero cannot mean "no margins";
  // this flag makes the difference.
  col.hasMargins = true;
  col.margins[0] = 100;  // left
  col.margins[1] = 200;  // top
  col.margins[2] = 300;  // right
  col.margins[3] = 400;  // bottom
  col.source = "tray-2";
  // The text lists the margins as bottom, left, right, top, unlike the array's order. Four
  // different values expose any mix-up.
  EXPECT_EQ(FormatMediaCol(col),
            "{media-size={x-dimension=21000 y-dimension=29700} media-bottom-margin=400 "
            "media-left-margin=100 media-right-margin=300 media-top-margin=200 "
            "media-source=tray-2}");
}
