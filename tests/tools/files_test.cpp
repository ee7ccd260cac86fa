// save, load, dump and convert, each run as its own process.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/printsys_fixture.h"
#include "tests/tools/tool_machine.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

// The shared machine, its runs with stderr in the output too.
class Machine : public tooltest::Machine {
 public:
  using tooltest::Machine::Machine;
  ToolRun tool(const std::string& Args) const {
    const tooltest::Result r = tooltest::Machine::tool(Args + " 2>&1");
    return {r.status, r.out};
  }
};

using tooltest::slurp;

std::string twoPrinters() {
  const std::string fields =
      R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE", "DM_COLOR"], "maxCopies": 9,
         "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Tractor"}])";
  return testsupport::Description(
      "Office",
      {testsupport::PrinterJson("Office", fields + R"(, "driverExtra": 64)"),
       testsupport::PrinterJson("EPSON MJ-8000C ESC/P R", fields + R"(, "driverExtra": 908)")});
}

}  // namespace

// Settings saved by one process come back on the printer in another.
TEST(FilesTool, SaveThenLoadInANewProcess) {
  Machine m(twoPrinters());
  ToolRun save = m.tool(
      "save saved.zmp --printer 'EPSON MJ-8000C ESC/P R' --json orientation=landscape paper=1 "
      "bin=15 copies=3 color=2");
  ASSERT_EQ(save.status, 0) << save.out;
  ToolRun load = m.tool("load saved.zmp --json");
  ASSERT_EQ(load.status, 0) << load.out;
  nlohmann::json saved = nlohmann::json::parse(save.out), loaded = nlohmann::json::parse(load.out);
  EXPECT_EQ(loaded, saved);
  EXPECT_EQ(loaded["PrinterName"], "EPSON MJ-8000C ESC/P R");
  EXPECT_EQ(loaded["Orientation"], "poLandscape");
  EXPECT_EQ(loaded["PaperNumber"], 1);
  EXPECT_EQ(loaded["BinNumber"], 15);
  EXPECT_EQ(loaded["Copies"], 3);
  EXPECT_EQ(loaded["Color"], 2);
}

// A file LoadFromFile refuses gives exit status 1 and a message; so does a missing one.
TEST(FilesTool, LoadRefusesBadFiles) {
  Machine m(twoPrinters());
  std::ofstream(m.dir + "/bad.zmp") << "TPF1 not a settings file";
  ToolRun bad = m.tool("load bad.zmp");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("cannot load bad.zmp: not a settings file"), std::string::npos) << bad.out;
  ToolRun missing = m.tool("load missing.zmp --json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no such file"), std::string::npos) << missing.out;
}

// convert turns the text form into the binary form and back without loss, and dump decodes the
// stored block.
TEST(FilesTool, ConvertAndDump) {
  Machine m(twoPrinters());
  const std::string text = testsupport::Fixture("zmSetPrinter1.dfm");
  std::ofstream(m.dir + "/in.dfm") << text;
  ASSERT_EQ(m.tool("convert --to binary in.dfm out.zmp").status, 0);
  const std::string binary = slurp(m.dir + "/out.zmp");
  EXPECT_EQ(binary.substr(0, 4), "TPF0");
  ASSERT_EQ(m.tool("convert --to text out.zmp back.dfm").status, 0);
  EXPECT_EQ(slurp(m.dir + "/back.dfm"), text);
  ASSERT_EQ(m.tool("convert --to binary out.zmp again.zmp").status, 0);
  EXPECT_EQ(slurp(m.dir + "/again.zmp"), binary);

  ToolRun dump = m.tool("dump out.zmp");
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_EQ(dump.out.substr(0, text.size()), text);
  for (const char* line :
       {"ADevData of zmSetPrinter1: 1128 bytes (device-mode record of 220 bytes and 908 driver "
        "bytes)",
        "  dmDeviceName      EPSON MJ-8000C ESC/P R", "  dmDriverVersion   0x0600",
        "  dmOrientation     1", "  dmPaperLength     2970 (tenths of a mm)",
        "  dmDefaultSource   15", "  dmFormName        A4"})
    EXPECT_NE(dump.out.find(std::string(line) + "\n"), std::string::npos) << line;

  ToolRun usage = m.tool("convert --to pdf out.zmp x");
  EXPECT_EQ(usage.status, 2);
}

// Loading the design-time settings of zmSetPrinter1 with the tool restores them on the installed
// printer.
TEST(FilesTool, LoadTheDesignSettings) {
  Machine m(twoPrinters());
  std::ofstream(m.dir + "/in.dfm") << testsupport::Fixture("zmSetPrinter1.dfm");
  ASSERT_EQ(m.tool("convert --to binary in.dfm design.zmp").status, 0);
  ToolRun load = m.tool("load design.zmp --json");
  ASSERT_EQ(load.status, 0) << load.out;
  nlohmann::json j = nlohmann::json::parse(load.out);
  EXPECT_EQ(j["PrinterName"], "EPSON MJ-8000C ESC/P R");
  EXPECT_EQ(j["Orientation"], "poPortrait");
  EXPECT_EQ(j["BinNumber"], 15);
}
