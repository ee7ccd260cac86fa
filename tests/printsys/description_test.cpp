#include "printsys/virtual/description.h"

#include <gtest/gtest.h>

#include "printsys/text.h"

using namespace printsys;
using namespace printsys::virt;

namespace {

const char* kPaper = R"("papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970}])";

std::string printer(const std::string& body) { return "{" + body + "}"; }

}  // namespace

// A full printer entry is read with every key of the schema.
TEST(Description, ReadsEveryKey) {
  Description d = ParseDescription(R"({"default": "P", "printers": [{
    "name": "P", "hidden": false, "driver": "Drv", "port": "LPT9:", "driverVersion": 1536,
    "driverExtra": 908, "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_DUPLEX"],
    "resolution": [600, 300], "bitsPerPixel": 24, "planes": 1, "margins": [1, 2, 3, 4],
    "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970}],
    "bins": [{"number": 7, "name": "Auto"}], "customSizes": true, "maxCopies": 9,
    "defaults": {"orientation": 2, "paper": 9, "bin": 7, "color": 1, "duplex": 2,
                 "copies": 3, "collate": 1}}]})",
                                   "t.json");
  ASSERT_EQ(d.printers.size(), 1u);
  const PrinterDescription& p = d.printers[0];
  EXPECT_EQ(d.defaultPrinter, u"P");
  EXPECT_EQ(p.driver, u"Drv");
  EXPECT_EQ(p.port, u"LPT9:");
  EXPECT_EQ(p.driverVersion, 1536);
  EXPECT_EQ(p.driverExtra, 908);
  EXPECT_EQ(p.fields, DM_ORIENTATION | DM_PAPERSIZE | DM_DUPLEX);
  EXPECT_EQ(p.resolutionX, 600);
  EXPECT_EQ(p.resolutionY, 300);
  EXPECT_EQ(p.margins[3], 4);
  EXPECT_EQ(p.bins[0].name, u"Auto");
  EXPECT_TRUE(p.customSizes);
  EXPECT_EQ(p.defaults.orientation, 2);
  EXPECT_EQ(p.defaults.duplex, 2);
  EXPECT_EQ(p.defaults.copies, 3);
}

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
    FAIL() << "accepted";
  } catch (const DescriptionError& e) {
    std::string msg = e.what();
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
  ASSERT_GE(d.printers.size(), 3u);
  bool office = false, label = false, hidden = false;
  for (const auto& p : d.printers) {
    office = office || ((p.fields & DM_COLOR) && (p.fields & DM_DUPLEX));
    label = label || p.customSizes;
    hidden = hidden || p.hidden;
  }
  EXPECT_TRUE(office && label && hidden);
  EXPECT_FALSE(d.defaultPrinter.empty());
}
