/*
 * Feeds small PPD texts held in strings to ParsePpd and ParseResolution and compares what comes
 * out. One shared description serves the tests of choices and translations, where only the
 * language argument changes; the tests of broken text and of custom sizes build their own. Sizes
 * are looked up by name through a helper, so a missing one is reported as a failed expectation and
 * the test runs on. Where inputs vary, tables of cases drive one test body.
 */
#include "printsys/cups/cups_ppd.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

using namespace printsys::cups;

namespace {

// A description with what real ones hold: a value over several lines,
// Latin-1 and hex texts, translations and a default of each option.
const std::string kPpd = std::string("*PPD-Adobe: \"4.3\"\n") +
                         "*LanguageEncoding: ISOLatin1\n"
                         "*PCFileName: \"small.ppd\"\n"
                         "*DefaultPageSize: w81h252\n"
                         "*PageSize w81h252/Address: \"<</PageSize[81 252]\n"
                         "  /ImagingBBox null>>setpagedevice\"\n"
                         "*End\n"
                         "*PageSize A4/A4 \xE9tendu: \"<</PageSize[595 842]>>setpagedevice\"\n"
                         "*PageSize A4.Fullbleed/A4 <28>Borderless<29>: \"\"\n"
                         "*ImageableArea w81h252/Address: \"2 14.9 79 237.1\"\n"
                         "*PaperDimension w81h252/Address: \"81 252\"\n"
                         "*PaperDimension A4: \"595 842\"\n"
                         "*DefaultInputSlot: Upper\n"
                         "*InputSlot Upper/Top Tray: \"\"\n"
                         "*InputSlot Upper/Again: \"\"\n"
                         "*DefaultResolution: 120x60dpi\n"
                         "*Resolution 120x60dpi/120 by 60: \"\"\n"
                         "*ColorModel Gray/Grayscale: \"\"\n"
                         "*fr.PageSize A4/A4 fran\xC3\xA7\x61is: \"\"\n"
                         "*fr_CA.PageSize A4/A4 qu\xC3\xA9\x62\xC3\xA9\x63ois: \"\"\n"
                         "*fr.InputSlot Upper/Bac sup\xC3\xA9rieur: \"\"\n";

// A missing name is recorded as a failure and answered with an empty static size, so callers can
// read a field at once without a null check. Callers keep the description in a local for as long
// as they use the reference.
const PpdSize& size(const PpdDescription& D, const char* Name) {
  static const PpdSize none;
  const PpdSize* s = PpdSizeNamed(D, Name);
  EXPECT_TRUE(s) << Name;
  return s ? *s : none;
}

}  // namespace

// Choices, their texts (Latin-1 and hex runs as UTF-8), measures and
// defaults are read; a value over several lines hides nothing after it.
TEST(CupsPpd, ReadsChoicesTextsAndMeasures) {
  const PpdDescription d = ParsePpd(kPpd, "");
  ASSERT_TRUE(d.present);
  EXPECT_FALSE(d.generated);
  // Three, although A4 also has a PaperDimension line and translated lines: those add to the size
  // already known by that name and make no new one.
  ASSERT_EQ(d.sizes.size(), 3u);
  EXPECT_EQ(size(d, "w81h252").text, "Address");
  // The file holds the single Latin-1 byte E9; in UTF-8 the same letter takes two bytes, C3 A9.
  EXPECT_EQ(size(d, "A4").text, "A4 \xC3\xA9tendu");
  // <28> and <29> are the hex codes of the two parentheses; the text around them is kept as it is.
  EXPECT_EQ(size(d, "A4.Fullbleed").text, "A4 (Borderless)");
  EXPECT_DOUBLE_EQ(size(d, "w81h252").width, 81);
  EXPECT_DOUBLE_EQ(size(d, "w81h252").length, 252);
  EXPECT_TRUE(size(d, "w81h252").hasArea);
  // The fourth of the numbers 2, 14.9, 79 and 237.1, so all four were read, fractions included.
  EXPECT_DOUBLE_EQ(size(d, "w81h252").area[3], 237.1);
  EXPECT_FALSE(size(d, "A4").hasArea);
  EXPECT_EQ(d.defaultSize, "w81h252");
  ASSERT_EQ(d.slots.size(), 1u);  // a choice given twice is one
  // The first text wins: the second Upper line, "Again", changes nothing.
  EXPECT_EQ(d.slots[0].text, "Top Tray");
  EXPECT_EQ(d.defaultSlot, "Upper");
  ASSERT_EQ(d.resolutions.size(), 1u);
  // A default is kept as the choice's keyword, not as its text, which here is "120 by 60".
  EXPECT_EQ(d.defaultResolution, "120x60dpi");
  ASSERT_EQ(d.colorModels.size(), 1u);
}

// The texts expected for size A4 and for slot Upper when the description is read in this language.
struct LanguageCase {
  const char* language;
  const char* a4;
  const char* upper;
};

// GoogleTest finds this by argument type and prints the language in place of the struct's raw
// bytes. The quotes keep the empty language visible.
void PrintTo(const LanguageCase& C, std::ostream* Os) { *Os << '"' << C.language << '"'; }

class CupsPpdLanguages : public testing::TestWithParam<LanguageCase> {};

// The exact language wins, then its base, then the file's own text.
TEST_P(CupsPpdLanguages, TranslationsChosen) {
  const PpdDescription d = ParsePpd(kPpd, GetParam().language);
  EXPECT_EQ(size(d, "A4").text, GetParam().a4);
  ASSERT_EQ(d.slots.size(), 1u);
  EXPECT_EQ(d.slots[0].text, GetParam().upper);
}

// The language is settled for each choice by itself: fr_CA translates A4 but not Upper, so the
// size text comes from fr_CA and the tray text from fr. de_DE has neither and gets the file's own
// texts. Letters such as \x61 are written as escapes because a hex escape takes in every hex digit
// after it, and a plain "a" would become part of the byte before.
INSTANTIATE_TEST_SUITE_P(Languages, CupsPpdLanguages,
                         testing::Values(LanguageCase{"", "A4 \xC3\xA9tendu", "Top Tray"},
                                         LanguageCase{"fr", "A4 fran\xC3\xA7\x61is",
                                                      "Bac sup\xC3\xA9rieur"},
                                         LanguageCase{"fr_CA", "A4 qu\xC3\xA9\x62\xC3\xA9\x63ois",
                                                      "Bac sup\xC3\xA9rieur"},
                                         LanguageCase{"de_DE", "A4 \xC3\xA9tendu", "Top Tray"}));

// What is not a description, or a broken one, gives what it can and never
// more: no crash, no size without a name.
TEST(CupsPpd, HostileText) {
  EXPECT_FALSE(ParsePpd("", "").present);
  EXPECT_FALSE(ParsePpd("<html>not found</html>\n", "").present);
  // In order: a size with an empty name, a size whose text opens a hex run and whose value never
  // closes, a very long line, stray keyword lines, then measures that can't be used.
  const PpdDescription d =
      ParsePpd(std::string("*PPD-Adobe: \"4.3\"\n*PageSize /x: \"\"\n*PageSize B5/<zz: \"") +
                   std::string(100000, 'x') + "\n*PageSize Late: \"\"\n*:\n*\n*%\n" +
                   "*PaperDimension B5: \"nan\"\n*ImageableArea B5: \"1 2\"\n",
               "");
  EXPECT_TRUE(d.present);
  // The unterminated value runs to the next line holding a quote, as the
  // format has it; a measure that is no number is none.
  ASSERT_EQ(d.sizes.size(), 1u);
  // A hex run without its closing bracket is left as plain text.
  EXPECT_EQ(size(d, "B5").text, "<zz");
  EXPECT_EQ(size(d, "B5").width, 0);
  EXPECT_FALSE(size(d, "B5").hasArea);
  // The first quote on Late's own line ends B5's long value, so that line belongs to the value and
  // defines no size.
  EXPECT_EQ(PpdSizeNamed(d, "Late"), nullptr);
}

struct ResolutionCase {
  const char* text;
  bool ok;
  int x, y;
};

void PrintTo(const ResolutionCase& C, std::ostream* Os) { *Os << C.text; }

class CupsPpdResolutions : public testing::TestWithParam<ResolutionCase> {};

TEST_P(CupsPpdResolutions, Parsed) {
  int x = 0, y = 0;
  EXPECT_EQ(ParseResolution(GetParam().text, x, y), GetParam().ok);
  // What x and y hold after a refusal is left open, so they are compared for accepted names alone.
  if (GetParam().ok) {
    EXPECT_EQ(x, GetParam().x);
    EXPECT_EQ(y, GetParam().y);
  }
}

// One number stands for both axes, two give x and then y, and the unit may be in capitals. Refused
// are a name without a number, a missing or different unit, zero, and a number as large as 99999.
INSTANTIATE_TEST_SUITE_P(Names, CupsPpdResolutions,
                         testing::Values(ResolutionCase{"600dpi", true, 600, 600},
                                         ResolutionCase{"360x180dpi", true, 360, 180},
                                         ResolutionCase{"600DPI", true, 600, 600},
                                         ResolutionCase{"Draft", false, 0, 0},
                                         ResolutionCase{"600", false, 0, 0},
                                         ResolutionCase{"0dpi", false, 0, 0},
                                         ResolutionCase{"99999dpi", false, 0, 0},
                                         ResolutionCase{"600dpcm", false, 0, 0}));

namespace {

// Index 0 is the width and index 1 the height; 0 means the file sets no bound.
struct CustomRangeCase {
  const char* label;
  const char* lines;
  double min[2], max[2];  // points
};

void PrintTo(const CustomRangeCase& C, std::ostream* Os) { *Os << C.label; }

class CupsPpdCustomRange : public testing::TestWithParam<CustomRangeCase> {};

}  // namespace

// The custom page size's range, in points whatever unit the file names;
// where *MaxMediaWidth/Height and the parameters disagree the tighter
// maximum holds, and a bound that is no length is none.
TEST_P(CupsPpdCustomRange, Read) {
  const PpdDescription d = ParsePpd(std::string("*PPD-Adobe: \"4.3\"\n") + GetParam().lines, "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(d.customMin[i], GetParam().min[i]) << i;
    EXPECT_DOUBLE_EQ(d.customMax[i], GetParam().max[i]) << i;
  }
}

// An inch is 72 points, so 0.5 and 8.5 inches become 36 and 612, and the height that isn't
// mentioned stays 0. In MaxMediaTighter the width takes 612 from MaxMediaWidth over 1080, while
// the height takes 720 from the parameter over 1008. In NoLengths an unknown unit, a word, a
// negative number and a minimum of 900 above a maximum of 36 all leave the bounds at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CupsPpdCustomRange,
    testing::Values(CustomRangeCase{"Parameters",
                                    "*ParamCustomPageSize Width: 1 points 36 1080\n"
                                    "*ParamCustomPageSize Height: 2 points 36 86400\n",
                                    {36, 36},
                                    {1080, 86400}},
                    CustomRangeCase{"Inches",
                                    "*ParamCustomPageSize Width: 1 inches 0.5 8.5\n",
                                    {36, 0},
                                    {612, 0}},
                    CustomRangeCase{"MaxMediaTighter",
                                    "*MaxMediaWidth: \"612\"\n*MaxMediaHeight: \"1008\"\n"
                                    "*ParamCustomPageSize Width: 1 points 36 1080\n"
                                    "*ParamCustomPageSize Height: 2 points 36 720\n",
                                    {36, 36},
                                    {612, 720}},
                    CustomRangeCase{"NoLengths",
                                    "*MaxMediaWidth: \"wide\"\n*MaxMediaHeight: \"-5\"\n"
                                    "*ParamCustomPageSize Width: 1 furlongs 1 2\n"
                                    "*ParamCustomPageSize Height: 2 points 900 36\n",
                                    {0, 0},
                                    {0, 0}}),
    [](const auto& info) { return std::string(info.param.label); });
