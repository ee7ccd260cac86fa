#include "printsys/cups/cups_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace printsys;
using namespace printsys::cups;

namespace {

struct PaperCase {
  const char* pwg;
  WORD number;
  const char16_t* name;
};

class StandardPapers : public testing::TestWithParam<PaperCase> {};

}  // namespace

// Standard PWG sizes have their usual paper numbers and names.
TEST_P(StandardPapers, UsualNumberAndName) {
  EXPECT_EQ(StandardPaperNumber(GetParam().pwg), GetParam().number);
  EXPECT_EQ(StandardPaperName(GetParam().pwg), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StandardPapers,
                         testing::Values(PaperCase{"na_letter_8.5x11in", 1, u"Letter"},
                                         PaperCase{"na_legal_8.5x14in", 5, u"Legal"},
                                         PaperCase{"iso_a3_297x420mm", 8, u"A3"},
                                         PaperCase{"iso_a4_210x297mm", 9, u"A4"},
                                         PaperCase{"iso_a5_148x210mm", 11, u"A5"},
                                         PaperCase{"jis_b4_257x364mm", 12, u"B4 (JIS)"},
                                         PaperCase{"jis_b5_182x257mm", 13, u"B5 (JIS)"},
                                         PaperCase{"na_number-10_4.125x9.5in", 20, u"Envelope #10"},
                                         PaperCase{"jpn_hagaki_100x148mm", 43,
                                                   u"Japanese Postcard"},
                                         PaperCase{"oe_photo-l_3.5x5in", 0, u""}),
                         [](const testing::TestParamInfo<PaperCase>& i) {
                           std::string n = i.param.pwg;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Sizes without a usual number get one of 1000 and up from their name,
// skipping numbers already given; 257 to 999 stay free for user forms.
TEST(CupsOptions, OtherPaperNumbersFromName) {
  WORD n = StablePaperNumber("oe_photo-l_3.5x5in", {});
  EXPECT_GE(n, 1000);
  EXPECT_EQ(StablePaperNumber("oe_photo-l_3.5x5in", {}), n);
  WORD next = StablePaperNumber("oe_photo-l_3.5x5in", {n});
  EXPECT_GE(next, 1000);
  EXPECT_NE(next, n);
  // Enough names that some hash lands in every stretch of the range.
  for (int i = 0; i < 500; ++i) {
    const std::string name = "custom_label-" + std::to_string(i) + "_40x30mm";
    EXPECT_GE(StablePaperNumber(name, {}), 1000) << name;
  }
}

// Bins: auto 7 and manual 4 wherever they stand, the first three trays 1, 2
// and 3, everything else 257 and up in order.
TEST(CupsOptions, BinNumbers) {
  EXPECT_EQ(BinNumbers({"auto", "tray-1", "tray-2", "manual", "tray-3", "tray-4", "by-pass-tray"}),
            (std::vector<WORD>{7, 1, 2, 4, 3, 257, 258}));
  EXPECT_EQ(BinNumbers({"main", "photo", "envelope", "large-capacity"}),
            (std::vector<WORD>{1, 257, 5, 11}));
  EXPECT_EQ(SourceName("tray-3"), u"Tray 3");
  EXPECT_EQ(SourceName("manual"), u"Manual Feed");
}

// Device-mode values map onto the IPP keywords jobs carry, and back.
TEST(CupsOptions, JobKeywords) {
  EXPECT_STREQ(SidesKeyword(DMDUP_SIMPLEX), "one-sided");
  EXPECT_STREQ(SidesKeyword(DMDUP_VERTICAL), "two-sided-long-edge");
  EXPECT_STREQ(SidesKeyword(DMDUP_HORIZONTAL), "two-sided-short-edge");
  EXPECT_EQ(DuplexOfSides("two-sided-short-edge"), DMDUP_HORIZONTAL);
  EXPECT_EQ(DuplexOfSides("sideways"), 0);
  EXPECT_STREQ(ColorModeKeyword(DMCOLOR_COLOR), "color");
  EXPECT_STREQ(ColorModeKeyword(DMCOLOR_MONOCHROME), "monochrome");
  EXPECT_STREQ(OrientationValue(DMORIENT_LANDSCAPE), "4");
  EXPECT_STREQ(OrientationValue(DMORIENT_PORTRAIT), "3");
  EXPECT_STREQ(CollationKeyword(DMCOLLATE_FALSE), "separate-documents-uncollated-copies");
}
