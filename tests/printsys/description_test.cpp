/*
 * Parses printer descriptions written as JSON and checks the capabilities they give, the default
 * printer they name and the messages with which bad ones are refused. Accepted entries are
 * compared by turning both the parsed and the expected capabilities into text, one property a
 * line. Refused ones must throw DescriptionError, with the table giving the piece of the message
 * to look for. The built-in set is checked by what its printers can do, not by their names.
 */
#include "printsys/virtual/description.h"

#include <sstream>

#include <gtest/gtest.h>

#include "printsys/devmode.h"

#include "printsys/text.h"

using namespace printsys;
using namespace printsys::virt;

namespace {

// The papers key alone, without braces, to be joined into a printer entry by the cases that need a
// valid paper but don't test papers. Sizes are in tenths of a millimetre: A4, 210 by 297 mm, is
// 2100 by 2970.
const char* kPaper = R"("papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970}])";

// The body is a list of keys already joined by commas; only the braces are added here.
std::string printer(const std::string& body) { return "{" + body + "}"; }

// UTF-8, so that names can go into a narrow stream and show readably in a failure.
std::string text(const std::u16string& S) { return Utf16ToUtf8(S); }

// Every field of Caps, one line each, so that a difference reads as a diff.
std::string text(const DriverCaps& C) {
  // The comparison sees only what is written here: a field added to DriverCaps needs its own
  // output, or a wrong value in it would pass unnoticed.
  std::ostringstream s;
  // Taking a reference to an array of exactly four ints makes a margin array of another length a
  // compile error.
  auto four = [&](const int(&M)[4]) { s << M[0] << ' ' << M[1] << ' ' << M[2] << ' ' << M[3]; };
  s << "name " << text(C.name) << "\ndriver " << text(C.driver) << "\nport " << text(C.port)
    << "\ndriverVersion " << C.driverVersion << "\ndriverExtra " << C.driverExtra << "\nfields";
  // Flags are written by name, so a missing or extra one shows as a word and not as a different
  // number.
  for (const auto& f : FieldNames(C.fields)) s << ' ' << f;
  s << "\nresolution " << C.resolutionX << 'x' << C.resolutionY << "\nresolutions";
  for (const auto& [x, y] : C.resolutions) s << ' ' << x << 'x' << y;
  s << "\nbitsPerPixel " << C.bitsPerPixel << "\nplanes " << C.planes << '\n';
  for (const auto& p : C.papers) {
    s << "paper " << p.info.number << ' ' << text(p.info.name) << ' ' << p.info.width << 'x'
      << p.info.height << (p.info.userForm ? " user form" : "") << " margins ";
    four(p.margins);
    s << '\n';
  }
  for (const auto& b : C.bins) s << "bin " << b.number << ' ' << text(b.name) << '\n';
  s << "customSizes " << C.customSizes << ' ' << C.customMin[0] << 'x' << C.customMin[1] << " to "
    << C.customMax[0] << 'x' << C.customMax[1] << " margins ";
  four(C.customMargins);
  const DriverDefaults& d = C.defaults;
  // Of the ipp lists only the lengths are written; neither expected value below puts anything in
  // them.
  s << "\nmaxCopies " << C.maxCopies << "\ndefaults orientation " << d.orientation << " paper "
    << d.paper << " bin " << d.bin << " color " << d.color << " duplex " << d.duplex << " copies "
    << d.copies << " collate " << d.collate << "\nipp papers " << C.ipp.papers.size() << " bins "
    << C.ipp.bins.size() << " resolutions " << C.ipp.resolutions.size() << '\n';
  return s.str();
}

// The expected result of the EveryKey case. Its values repeat that case's JSON, so the two must be
// changed together.
DriverCaps everyKey() {
  DriverCaps c;
  c.name = u"P";
  c.driver = u"Drv";
  c.port = u"LPT9:";
  c.driverVersion = 1536;
  c.driverExtra = 908;
  c.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_DUPLEX;
  c.resolutionX = 600;
  c.resolutionY = 300;
  // The JSON lists only 300x300 and 150x150 under "resolutions"; the printer's own "resolution",
  // 600x300, is put in front of them.
  c.resolutions = {{600, 300}, {300, 300}, {150, 150}};
  c.bitsPerPixel = 24;
  c.planes = 3;
  // The printer's one set of margins is every paper's and the custom sizes'.
  c.papers = {{{9, u"A4", 2100, 2970}, {1, 2, 3, 4}}, {{1, u"Letter", 2159, 2794}, {1, 2, 3, 4}}};
  c.bins = {{7, u"Auto"}, {1, u"Tray 1"}};
  c.customSizes = true;
  c.customMargins[0] = 1, c.customMargins[1] = 2, c.customMargins[2] = 3, c.customMargins[3] = 4;
  c.maxCopies = 9;
  // Filled by position, so the order of members in DriverDefaults matters. The JSON asks for paper
  // 1 and bin 1, each the second in its list, so a parser that simply took the first entries would
  // fail here.
  c.defaults = {2, 1, 1, 1, 2, 3, 1};
  return c;
}

// Only the required keys: the rest is the driver's defaults, the first
// paper and bin among them.
DriverCaps fewestKeys() {
  DriverCaps c;
  c.name = u"Q";
  // Without a "driver" key the driver takes the printer's own name.
  c.driver = u"Q";
  c.port = u"VIRTUAL:";
  // The fields a printer has when the JSON names none.
  c.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  c.papers = {{{9, u"A4", 2100, 2970}, {}}};
  // No default is given, so it is the number of the first paper listed, here the only one.
  c.defaults.paper = 9;
  return c;
}

// hidden stands beside the capabilities because the parser keeps it on the printer entry, outside
// DriverCaps.
struct GoodCase {
  const char* label;
  std::string json;
  DriverCaps caps;
  bool hidden;
};

// Shows the short label in test output instead of the whole JSON text and the struct's bytes.
void PrintTo(const GoodCase& C, std::ostream* Out) { *Out << C.label; }

class GoodDescription : public testing::TestWithParam<GoodCase> {};

}  // namespace

// A printer entry gives these capabilities, whichever of the schema's keys it names.
TEST_P(GoodDescription, GivesTheseCapabilities) {
  Description d = ParseDescription(GetParam().json, "t.json");
  // An ASSERT, since the lines below index the first printer and must not run on an empty list.
  ASSERT_EQ(d.printers.size(), 1u);
  EXPECT_EQ(text(d.printers[0].caps), text(GetParam().caps));
  EXPECT_EQ(d.printers[0].hidden, GetParam().hidden);
}

// EveryKey gives each expected value its own key in the JSON; FewestKeys has just a name and
// papers, so all else compared is a default. The labels become part of the test names and must
// therefore be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, GoodDescription,
                         testing::Values(GoodCase{"EveryKey", R"({"printers": [{
    "name": "P", "hidden": true, "driver": "Drv", "port": "LPT9:", "driverVersion": 1536,
    "driverExtra": 908, "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_DUPLEX"],
    "resolution": [600, 300], "resolutions": [[300, 300], [150, 150]],
    "bitsPerPixel": 24, "planes": 3, "margins": [1, 2, 3, 4],
    "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
               {"number": 1, "name": "Letter", "width": 2159, "height": 2794}],
    "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"}],
    "customSizes": true, "maxCopies": 9,
    "defaults": {"orientation": 2, "paper": 1, "bin": 1, "color": 1, "duplex": 2,
                 "copies": 3, "collate": 1}}]})",
                                                  everyKey(), true},
                                         GoodCase{"FewestKeys",
                                                  R"({"printers": [{"name": "Q", )" +
                                                      std::string(kPaper) + "}]}",
                                                  fewestKeys(), false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The machine's default printer is the one the description names.
TEST(Description, NamesTheDefaultPrinter) {
  // The default is the second printer, so taking the first one listed would be caught.
  const std::string two = "{\"default\": \"B\", \"printers\": [" +
                          printer("\"name\": \"A\", " + std::string(kPaper)) + ", " +
                          printer("\"name\": \"B\", " + std::string(kPaper)) + "]}";
  Description d = ParseDescription(two, "t.json");
  EXPECT_EQ(d.defaultPrinter, u"B");
  ASSERT_EQ(d.printers.size(), 2u);
  // Printers keep the order in which the description lists them.
  EXPECT_EQ(d.printers[0].caps.name, u"A");
  EXPECT_EQ(d.printers[1].caps.name, u"B");
}

// The expected piece often starts with the path of the faulty key, as in "papers[1].number", so a
// message that blames the wrong place fails too.
struct BadCase {
  const char* label;
  std::string json;
  const char* expected;  // a piece of the message
};

class BadDescription : public testing::TestWithParam<BadCase> {};

// Bad descriptions are refused whole, with the file, the fault and the format's schema named.
TEST_P(BadDescription, IsRefusedWithItsFault) {
  try {
    ParseDescription(GetParam().json, "printers.json");
    // Reached only if nothing was thrown. An exception of another type isn't caught below, and
    // GoogleTest then fails the test itself.
    FAIL() << "accepted";
  } catch (const DescriptionError& e) {
    std::string msg = e.what();
    // Three separate expectations, so that one run shows every piece the message lacks, each with
    // the full text.
    EXPECT_NE(msg.find("printers.json"), std::string::npos) << msg;
    EXPECT_NE(msg.find(GetParam().expected), std::string::npos) << msg;
    EXPECT_NE(msg.find("printers.schema.json"), std::string::npos) << msg;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadDescription,
    testing::Values(
        BadCase{"BadJson", "{\"printers\": [", "not valid JSON"},
        BadCase{"NumberBeyondDouble", R"({"printers": [], "x": 32e767})", "not valid JSON"},
        BadCase{"MissingName", "{\"printers\": [{" + std::string(kPaper) + "}]}",
                "missing \"name\""},
        BadCase{"TwoOfOneName",
                "{\"printers\": [" + printer("\"name\": \"A\", " + std::string(kPaper)) + ", " +
                    printer("\"name\": \"A\", " + std::string(kPaper)) + "]}",
                "two printers are named \"A\""},
        BadCase{
            "PaperWithoutSize",
            R"({"printers": [{"name": "A", "papers": [{"number": 9, "name": "A4", "width": 2100}]}]})",
            "a paper needs a width and a height"},
        BadCase{"UnknownField",
                "{\"printers\": [" +
                    printer("\"name\": \"A\", \"fields\": [\"DM_BOGUS\"], " + std::string(kPaper)) +
                    "]}",
                "unknown field \"DM_BOGUS\""},
        BadCase{
            "DefaultPaperNotListed",
            "{\"printers\": [" +
                printer("\"name\": \"A\", \"defaults\": {\"paper\": 5}, " + std::string(kPaper)) +
                "]}",
            "paper 5 is not among"},
        BadCase{"UnknownDefaultPrinter",
                "{\"default\": \"B\", \"printers\": [" +
                    printer("\"name\": \"A\", " + std::string(kPaper)) + "]}",
                "no printer is named \"B\""},
        BadCase{
            "TwoPapersOfOneNumber",
            R"({"printers": [{"name": "A", "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970}, {"number": 9, "name": "B", "width": 100, "height": 100}]}]})",
            "papers[1].number: paper number 9 is listed twice"},
        BadCase{"TwoBinsOfOneNumber",
                "{\"printers\": [" +
                    printer("\"name\": \"A\", \"bins\": [{\"number\": 1, \"name\": \"Upper\"}, "
                            "{\"number\": 1, \"name\": \"Lower\"}], " +
                            std::string(kPaper)) +
                    "]}",
                "bins[1].number: bin number 1 is listed twice"},
        BadCase{"NoPapers", R"({"printers": [{"name": "A", "papers": []}]})", "non-empty list"},
        // A NUL would cut the name short where the spooler lists it.
        BadCase{
            "NulInPrinterName",
            "{\"printers\": [" + printer("\"name\": \"A\\u0000B\", " + std::string(kPaper)) + "]}",
            "printers[0].name: must not contain a NUL character"},
        BadCase{"NulInDefault",
                "{\"default\": \"A\\u0000\", \"printers\": [" +
                    printer("\"name\": \"A\", " + std::string(kPaper)) + "]}",
                "default: must not contain a NUL character"},
        BadCase{
            "NulInPaperName",
            R"({"printers": [{"name": "A", "papers": [{"number": 9, "name": "A\u00004", "width": 2100, "height": 2970}]}]})",
            "papers[0].name: must not contain a NUL character"},
        BadCase{
            "NulInBinName",
            "{\"printers\": [" +
                printer("\"name\": \"A\", \"bins\": [{\"number\": 1, \"name\": \"T\\u0000\"}], " +
                        std::string(kPaper)) +
                "]}",
            "bins[0].name: must not contain a NUL character"},
        // Numbers from 32768 would read back negative from the block.
        BadCase{
            "PaperNumber32768",
            R"({"printers": [{"name": "A", "papers": [{"number": 32768, "name": "R", "width": 100, "height": 100}]}]})",
            "papers[0].number: must be between 1 and 32767"},
        BadCase{
            "PaperNumber65535",
            R"({"printers": [{"name": "A", "papers": [{"number": 65535, "name": "R", "width": 100, "height": 100}]}]})",
            "papers[0].number: must be between 1 and 32767"},
        BadCase{"BinNumber32768",
                "{\"printers\": [" +
                    printer("\"name\": \"A\", \"bins\": [{\"number\": 32768, \"name\": \"T\"}], " +
                            std::string(kPaper)) +
                    "]}",
                "bins[0].number: must be between 1 and 32767"},
        BadCase{
            "DefaultBin40000",
            "{\"printers\": [" +
                printer("\"name\": \"A\", \"defaults\": {\"bin\": 40000}, " + std::string(kPaper)) +
                "]}",
            "defaults.bin: must be between 0 and 32767"}),
    [](const auto& info) { return std::string(info.param.label); });

// The built-in set has a colour duplex office printer, a label printer with
// custom sizes and a hidden printer, and a default.
TEST(Description, BuiltInSet) {
  Description d = BuiltInDescription();
  // At least three, so printers can be added to the set without touching this test.
  ASSERT_GE(d.printers.size(), 3u);
  bool office = false, label = false, hidden = false;
  for (const auto& p : d.printers) {
    // Colour and duplex must be found on the same printer; one printer with colour and another
    // with duplex would not do. The flags gather over the whole list, so the order of printers
    // doesn't matter.
    office = office || ((p.caps.fields & DM_COLOR) && (p.caps.fields & DM_DUPLEX));
    label = label || p.caps.customSizes;
    hidden = hidden || p.hidden;
  }
  EXPECT_TRUE(office && label && hidden);
  EXPECT_FALSE(d.defaultPrinter.empty());
}
