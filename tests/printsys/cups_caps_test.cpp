// A CUPS queue's capabilities as its attributes give them, read from a table
// instead of a server.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/cups/cups_driver.h"
#include "printsys/cups/cups_ppd.h"
#include "printsys/cups/queue_attributes.h"
#include "printsys/text.h"

using namespace printsys;
using namespace printsys::cups;

namespace {

// One attribute's value, with a separate member for each kind of data. The accessors of Table
// don't convert between them, so a number stored in strings is not seen by Integers. A collection
// nests further Values by name.
struct Value {
  std::vector<std::string> strings;
  std::vector<int> integers;
  std::vector<std::pair<int, int>> ranges, resolutions;
  std::map<std::string, Value> collection;
};

// Answers a queue's questions from maps that the test fills in. A name that isn't there reads as
// an empty list, an empty text or a null collection, so a test sets just the attributes it is
// about.
class Table : public QueueAttributes {
 public:
  std::map<std::string, Value> values;
  std::vector<MediaSize> media;
  std::map<std::string, std::string> texts;  // a media name or "attribute=value"

  std::vector<std::string> Strings(const char* Name) const override { return at(Name).strings; }
  std::vector<int> Integers(const char* Name) const override { return at(Name).integers; }
  std::vector<std::pair<int, int>> Ranges(const char* Name) const override {
    return at(Name).ranges;
  }
  std::vector<std::pair<int, int>> Resolutions(const char* Name) const override {
    return at(Name).resolutions;
  }
  // The caller owns the result, a new Table with a copy of the nested values; its media and texts
  // stay empty. An attribute that is absent and one without nested values both give null.
  std::unique_ptr<AttributeSet> Collection(const char* Name) const override {
    const Value& v = at(Name);
    if (v.collection.empty()) return nullptr;
    auto t = std::make_unique<Table>();
    t->values = v.collection;
    return t;
  }
  std::vector<MediaSize> Media() const override { return media; }
  // Looked up by media name alone, so two sizes sharing a name, such as A4 and its borderless
  // twin, get the same text.
  std::string MediaText(const MediaSize& Size) const override { return text(Size.media); }
  std::string ValueText(const char* Attribute, const std::string& V) const override {
    return text(std::string(Attribute) + "=" + V);
  }

 private:
  // The shared empty Value is static because a reference to it is returned; a local one would be
  // gone before the accessor copied from it.
  const Value& at(const char* Name) const {
    static const Value none;
    auto it = values.find(Name);
    return it == values.end() ? none : it->second;
  }
  std::string text(const std::string& Key) const {
    auto it = texts.find(Key);
    return it == texts.end() ? "" : it->second;
  }
};

using Paper =
    std::tuple<int, std::string, long, long, std::vector<int>>;  // number, name, size, margins
using Named =
    std::tuple<int, std::string, std::string, bool>;  // number, keyword, choice, borderless

// Flattens the papers to tuples, so that one comparison checks number, name, size, margins and the
// order of the list.
std::vector<Paper> papers(const DriverCaps& C) {
  std::vector<Paper> out;
  for (const auto& p : C.papers)
    out.emplace_back(p.info.number, Utf16ToUtf8(p.info.name), p.info.width, p.info.height,
                     std::vector<int>(std::begin(p.margins), std::end(p.margins)));
  return out;
}

std::vector<Named> paperNames(const DriverCaps& C) {
  std::vector<Named> out;
  for (const auto& p : C.ipp.papers) out.emplace_back(p.number, p.media, p.choice, p.borderless);
  return out;
}

// Joins the two bin lists by index: the number and name from C.bins, the source and choice from
// C.ipp.bins. Where the second list is shorter, "?" stands in, so the comparison fails instead of
// reading past its end.
std::vector<std::tuple<int, std::string, std::string, std::string>> bins(const DriverCaps& C) {
  std::vector<std::tuple<int, std::string, std::string, std::string>> out;
  for (std::size_t i = 0; i < C.bins.size(); ++i)
    out.emplace_back(C.bins[i].number, Utf16ToUtf8(C.bins[i].name),
                     i < C.ipp.bins.size() ? C.ipp.bins[i].source : "?",
                     i < C.ipp.bins.size() ? C.ipp.bins[i].choice : "?");
  return out;
}

// A driverless printer's attributes: sizes with margins, a borderless twin,
// trays, resolutions, colour, duplex, a copies range and a custom-size range.
Table office() {
  Table t;
  // Sizes and margins here are hundredths of a millimetre (21000 is 210 mm), while the driver's
  // papers use tenths.
  t.media = {{"iso_a4_210x297mm", 21000, 29700, 300, 420, 300, 420},
             {"na_letter_8.5x11in", 21590, 27940, 635, 635, 635, 635},
             {"iso_a4_210x297mm", 21000, 29700, 0, 0, 0, 0}};
  t.texts = {{"iso_a4_210x297mm", "210 x 297 mm"},
             {"na_letter_8.5x11in", "US Letter"},
             {"media-source=main", "Tray 1 (main)"}};
  // The custom_min and custom_max names carry the custom-size range in millimetres. They are
  // expected as limits, not as papers: the list ends up with the three sizes of media.
  t.values["media-supported"].strings = {"iso_a4_210x297mm", "na_letter_8.5x11in",
                                         "custom_min_76.2x127mm", "custom_max_215.9x355.6mm"};
  t.values["media-default"].strings = {"na_letter_8.5x11in"};
  // Just "main" has a text above; "auto" and "manual" must get their names without one.
  t.values["media-source-supported"].strings = {"auto", "main", "manual"};
  t.values["media-source-default"].strings = {"main"};
  t.values["printer-resolution-default"].resolutions = {{600, 600}};
  t.values["printer-resolution-supported"].resolutions = {{300, 300}, {600, 600}, {1200, 600}};
  t.values["print-color-mode-supported"].strings = {"monochrome", "color"};
  t.values["print-color-mode-default"].strings = {"color"};
  t.values["sides-supported"].strings = {"one-sided", "two-sided-long-edge"};
  t.values["sides-default"].strings = {"two-sided-long-edge"};
  t.values["copies-supported"].ranges = {{1, 99}};
  t.values["multiple-document-handling-supported"].strings = {
      "separate-documents-uncollated-copies", "separate-documents-collated-copies"};
  t.values["multiple-document-handling-default"].strings = {"separate-documents-collated-copies"};
  return t;
}

TEST(QueueAttributes, GiveTheDriverCapabilities) {
  const QueueDescription q = DescribeQueue(u"Office", office(), PpdDescription());
  const DriverCaps& c = q.caps;
  EXPECT_EQ(Utf16ToUtf8(c.name), "Office");
  ASSERT_EQ(c.papers.size(), 3u);
  // The twin's number is read back from the result because the test fixes its lower bound, not its
  // value; the same number must then appear in both paper lists.
  const WORD borderless = c.papers[2].info.number;
  EXPECT_GE(borderless, 257);  // a number of its own, not A4's
  // Hundredths become tenths, rounded: 635 gives 64 and 420 gives 42. The text "210 x 297 mm" does
  // not replace the name A4, but "US Letter" is taken as it stands.
  EXPECT_EQ(papers(c),
            (std::vector<Paper>{{9, "A4", 2100, 2970, {30, 42, 30, 42}},
                                {1, "US Letter", 2159, 2794, {64, 64, 64, 64}},
                                {borderless, "A4 (Borderless)", 2100, 2970, {0, 0, 0, 0}}}));
  // Both A4 entries keep the same keyword, so the borderless flag is what tells them apart. The
  // choices are empty because no printer description was given.
  EXPECT_EQ(paperNames(c), (std::vector<Named>{{9, "iso_a4_210x297mm", "", false},
                                               {1, "na_letter_8.5x11in", "", false},
                                               {borderless, "iso_a4_210x297mm", "", true}}));
  EXPECT_EQ(bins(c), (std::vector<std::tuple<int, std::string, std::string, std::string>>{
                         {7, "Automatically Select", "auto", ""},
                         {1, "Tray 1 (main)", "main", ""},
                         {4, "Manual Feed", "manual", ""}}));
  EXPECT_EQ(c.resolutionX, 600);
  EXPECT_EQ(c.resolutionY, 600);
  EXPECT_EQ(c.resolutions, (std::vector<std::pair<int, int>>{{300, 300}, {600, 600}, {1200, 600}}));
  EXPECT_EQ(c.bitsPerPixel, 24);
  // The whole mask is compared, so a field too many fails as well as one too few.
  const DWORD want = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
                     DM_TTOPTION | DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_DEFAULTSOURCE |
                     DM_COLOR | DM_DUPLEX | DM_COLLATE;
  EXPECT_EQ(c.fields, want);
  // The upper end of the copies range {1, 99}.
  EXPECT_EQ(c.maxCopies, 99);
  EXPECT_TRUE(c.customSizes);
  // 76.2 x 127 mm in tenths.
  EXPECT_EQ(std::vector<LONG>(std::begin(c.customMin), std::end(c.customMin)),
            (std::vector<LONG>{762, 1270}));
  EXPECT_EQ(std::vector<LONG>(std::begin(c.customMax), std::end(c.customMax)),
            (std::vector<LONG>{2159, 3556}));
  // Letter and the main tray come second in their lists, so these defaults must come from the
  // default attributes and not from the first entry.
  EXPECT_EQ(c.defaults.paper, 1);
  EXPECT_EQ(c.defaults.bin, 1);
  EXPECT_EQ(c.ipp.queueBin, 1);
  EXPECT_EQ(c.defaults.color, DMCOLOR_COLOR);
  EXPECT_EQ(c.defaults.duplex, DMDUP_VERTICAL);
  EXPECT_EQ(c.defaults.collate, DMCOLLATE_TRUE);
  EXPECT_EQ(c.defaults.copies, 1);
}

// What the queue lacks is left out or taken at its safest: a queue offering
// nothing prints on A4 in black, once, without bins.
TEST(QueueAttributes, MissingOnesLeaveTheSettingOut) {
  const QueueDescription q = DescribeQueue(u"Bare", Table(), PpdDescription());
  const DriverCaps& c = q.caps;
  EXPECT_EQ(papers(c), (std::vector<Paper>{{9, "A4", 2100, 2970, {0, 0, 0, 0}}}));
  EXPECT_TRUE(c.bins.empty());
  EXPECT_EQ(c.resolutions, (std::vector<std::pair<int, int>>{{300, 300}}));
  // Masks out the optional fields; the others are not checked here.
  EXPECT_EQ(c.fields & (DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_DEFAULTSOURCE | DM_PAPERWIDTH), 0u);
  EXPECT_EQ(c.maxCopies, 1);
  EXPECT_FALSE(c.customSizes);
  EXPECT_EQ(c.defaults.color, DMCOLOR_MONOCHROME);
  EXPECT_EQ(c.defaults.duplex, DMDUP_SIMPLEX);
}

// The default is always a paper of the list: a media-col-default size names
// one, and a media-default the list lacks is added.
TEST(QueueAttributes, DefaultPaper) {
  // With media-default gone, the default has to be found through the collection.
  Table bySize = office();
  bySize.values.erase("media-default");
  Value size;
  size.collection["x-dimension"].integers = {21590};
  size.collection["y-dimension"].integers = {27940};
  // Nested two deep: media-col-default holds media-size, which holds the two dimensions. 21590 x
  // 27940 matches Letter, number 1, although A4 is listed first.
  bySize.values["media-col-default"].collection["media-size"] = size;
  EXPECT_EQ(DescribeQueue(u"Q", bySize, PpdDescription()).caps.defaults.paper, 1);

  Table lacking = office();
  // A5 is not in media, so its size must come from the name: 148x210mm gives 1480 x 2100 tenths.
  // It goes after the three existing papers, with zero margins.
  lacking.values["media-default"].strings = {"iso_a5_148x210mm"};
  const QueueDescription q = DescribeQueue(u"Q", lacking, PpdDescription());
  EXPECT_EQ(q.caps.defaults.paper, 11);
  ASSERT_EQ(q.caps.papers.size(), 4u);
  EXPECT_EQ(papers(q.caps).back(), (Paper{11, "A5", 1480, 2100, {0, 0, 0, 0}}));
  EXPECT_EQ(std::get<1>(paperNames(q.caps).back()), "iso_a5_148x210mm");
}

// A printer description adds its own choices and words: sizes matched by
// measure, a second name of one size, trays in its words, its resolution
// and colour choices.
TEST(QueueAttributes, WithTheDescriptionsChoices) {
  Table t;
  // The description measures in points, 1/72 inch: 595 x 842 is 209.90 x 297.04 mm, which is this
  // A4. Its B5, 499 x 709, is 176.04 x 250.12 mm, slightly off the 176 x 250 here, so the match
  // must allow a small difference.
  t.media = {{"iso_a4_210x297mm", 20990, 29704, 423, 423, 423, 423},
             {"iso_b5_176x250mm", 17600, 25000, 423, 423, 423, 423}};
  t.values["media-default"].strings = {"iso_a4_210x297mm"};
  t.values["media-source-supported"].strings = {"top", "bottom"};
  t.values["printer-resolution-default"].resolutions = {{600, 600}};
  t.values["printer-resolution-supported"].resolutions = {{600, 600}};
  t.values["print-color-mode-supported"].strings = {"monochrome", "color"};
  // The literals join into one string, so each line needs its own \n to remain a separate
  // statement.
  const PpdDescription ppd = ParsePpd(
      "*PPD-Adobe: \"4.3\"\n"
      "*DefaultPageSize: A4\n"
      "*PageSize A4/A4 Sheet: \"\"\n"
      "*PageSize B5/B5 Sheet: \"\"\n"
      "*PageSize B5Plain/B5 Plain: \"\"\n"
      "*PaperDimension A4: \"595 842\"\n"
      "*PaperDimension B5: \"499 709\"\n"
      "*PaperDimension B5Plain: \"499 709\"\n"
      "*DefaultInputSlot: Lower\n"
      "*InputSlot Upper/Upper Cassette: \"\"\n"
      "*InputSlot Lower/Lower Cassette: \"\"\n"
      "*DefaultResolution: 600dpi\n"
      "*Resolution 300dpi/Draft: \"\"\n"
      "*Resolution 600dpi/Fine: \"\"\n"
      "*DefaultColorModel: RGB\n"
      "*ColorModel Gray/Grey: \"\"\n"
      "*ColorModel RGB/Colour: \"\"\n"
      "*Duplex None/Off: \"\"\n",
      "");
  // Stops here if the text was not recognised, since the checks below all depend on its choices.
  ASSERT_TRUE(ppd.present);
  const QueueDescription q = DescribeQueue(u"Q", t, ppd);
  const DriverCaps& c = q.caps;
  // Three page sizes give two papers: B5Plain measures the same as B5 and adds none. Names come
  // from the description, sizes and margins from the queue, so the width is 2099 and not 2100.
  EXPECT_EQ(papers(c), (std::vector<Paper>{{9, "A4 Sheet", 2099, 2970, {42, 42, 42, 42}},
                                           {34, "B5 Sheet", 1760, 2500, {42, 42, 42, 42}}}));
  EXPECT_EQ(paperNames(c), (std::vector<Named>{{9, "iso_a4_210x297mm", "A4", false},
                                               {34, "iso_b5_176x250mm", "B5", false}}));
  // The second name still leads to the B5 paper. A null result becomes 0, which fails the check
  // without a crash.
  const DriverPaper* envelope = PaperNamed(q, "B5Plain");
  EXPECT_EQ(envelope ? envelope->info.number : 0, 34);
  EXPECT_EQ(bins(c),
            (std::vector<std::tuple<int, std::string, std::string, std::string>>{
                {1, "Upper Cassette", "top", "Upper"}, {2, "Lower Cassette", "bottom", "Lower"}}));
  // The queue has no media-source-default, so the description's DefaultInputSlot, Lower, decides.
  EXPECT_EQ(c.defaults.bin, 2);
  // The queue's own 600 comes first and is not repeated; the description adds 300 after it. The
  // choices below follow the same order.
  EXPECT_EQ(c.resolutions, (std::vector<std::pair<int, int>>{{600, 600}, {300, 300}}));
  ASSERT_EQ(c.ipp.resolutions.size(), 2u);
  EXPECT_EQ(c.ipp.resolutions[0].choice, "600dpi");
  EXPECT_EQ(c.ipp.resolutions[1].choice, "300dpi");
  // The keyword before the slash is kept, not the wording after it, "Grey".
  EXPECT_EQ(c.ipp.grayChoice, "Gray");
  EXPECT_EQ(c.ipp.colorChoice, "RGB");
  EXPECT_TRUE(c.ipp.describedSizes);
  EXPECT_TRUE(c.ipp.describedDuplex);
}

}  // namespace
