#include <gtest/gtest.h>

#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;
using framework::Printer;

namespace {

class Settings : public BalancedTest {
 protected:
  void SetUp() override { InstallPrinters(MachineDescription()); }
};

struct WriteCase {
  const char* label;
  const char16_t* printer;
  void (*write)(TzmSetPrinter&);
  int (*read)(TzmSetPrinter&);
  int expected;
};

class PropertyWrite : public Settings, public testing::WithParamInterface<WriteCase> {};

}  // namespace

// Each write reaches the driver's block when the driver declares the field,
// with the Copies/Collate coupling; a later read sees the merged value.
TEST_P(PropertyWrite, ReadsBackTheMergedValue) {
  const WriteCase& k = GetParam();
  TzmSetPrinter c(nullptr);
  c.PrinterName(k.printer);
  k.write(c);
  EXPECT_EQ(k.read(c), k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PropertyWrite,
    testing::Values(WriteCase{"Orientation", u"Office",
                              [](TzmSetPrinter& c) { c.Orientation(poLandscape); },
                              [](TzmSetPrinter& c) { return int(c.Orientation()); }, poLandscape},
                    WriteCase{"Paper", u"Office", [](TzmSetPrinter& c) { c.PaperNumber(1); },
                              [](TzmSetPrinter& c) { return c.PaperNumber(); }, 1},
                    WriteCase{"UnknownPaperRepaired", u"Office",
                              [](TzmSetPrinter& c) { c.PaperNumber(77); },
                              [](TzmSetPrinter& c) { return c.PaperNumber(); }, 9},
                    WriteCase{"Bin", u"Office", [](TzmSetPrinter& c) { c.BinNumber(15); },
                              [](TzmSetPrinter& c) { return c.BinNumber(); }, 15},
                    WriteCase{"ColorOff", u"Office", [](TzmSetPrinter& c) { c.Color(1); },
                              [](TzmSetPrinter& c) { return c.Color(); }, 1},
                    WriteCase{"Copies", u"Office", [](TzmSetPrinter& c) { c.Copies(12); },
                              [](TzmSetPrinter& c) { return c.Copies(); }, 12},
                    WriteCase{"CopiesOneClearsCollate", u"Office",
                              [](TzmSetPrinter& c) {
                                c.Copies(3);
                                c.Collate(1);
                                c.Copies(1);
                              },
                              [](TzmSetPrinter& c) { return c.Collate(); }, 0},
                    WriteCase{"CollateNeedsTwoCopies", u"Office",
                              [](TzmSetPrinter& c) {
                                c.Copies(1);
                                c.Collate(1);
                              },
                              [](TzmSetPrinter& c) { return c.Collate(); }, 0},
                    WriteCase{"CollateWithCopies", u"Office",
                              [](TzmSetPrinter& c) {
                                c.Copies(2);
                                c.Collate(0);
                                c.Collate(1);
                              },
                              [](TzmSetPrinter& c) { return c.Collate(); }, 1},
                    WriteCase{"Duplex", u"Office", [](TzmSetPrinter& c) { c.Duplex(3); },
                              [](TzmSetPrinter& c) { return c.Duplex(); }, 3},
                    WriteCase{"NoDuplexOnWide", u"Wide", [](TzmSetPrinter& c) { c.Duplex(2); },
                              [](TzmSetPrinter& c) { return c.Duplex(); }, 1},
                    WriteCase{"NoBinsOnWide", u"Wide", [](TzmSetPrinter& c) { c.BinNumber(7); },
                              [](TzmSetPrinter& c) { return c.BinNumber(); }, 0},
                    WriteCase{"DriverVersion", u"Office", [](TzmSetPrinter&) {},
                              [](TzmSetPrinter& c) { return c.DriverVersion(); }, 0x0100}),
    [](const auto& info) { return std::string(info.param.label); });

// On a driver without DM_DUPLEX a Duplex write leaves the block as it was,
// and the printer object still holds the bound printer's block.
TEST_F(Settings, UnsupportedFieldLeavesBlock) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Wide");
  const auto before = CurrentBlock();
  c.Duplex(2);
  EXPECT_EQ(CurrentBlock(), before);
  EXPECT_EQ(CurrentPrinter(), u"Wide");
  EXPECT_EQ(TzmSetPrinterAccess(c).hPrtHandle(), Printer()->DeviceModeHandle());
}

// A PaperNumber write clears a custom length and width so the paper rules.
TEST_F(Settings, PaperNumberClearsCustomSize) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  printsys::WCHAR d[512], r[512], p[512];
  printsys::HGLOBAL h = nullptr;
  Printer()->GetPrinter(d, r, p, h);
  auto* dm = static_cast<printsys::DEVMODEW*>(printsys::GlobalLock(h));
  dm->dmFields |= printsys::DM_PAPERLENGTH | printsys::DM_PAPERWIDTH;
  dm->dmPaperLength = 1500;
  dm->dmPaperWidth = 1000;
  dm->dmPaperSize = printsys::DMPAPER_USER;
  printsys::GlobalUnlock(h);
  TzmSetPrinterAccess(c).TakeSnapshot();  // as if the component had pushed it
  c.PaperNumber(9);
  const auto block = CurrentBlock();
  const auto& after = AsDevMode(block);
  EXPECT_EQ(after.dmFields & (printsys::DM_PAPERLENGTH | printsys::DM_PAPERWIDTH), 0u);
  EXPECT_EQ(after.dmPaperSize, 9);
  EXPECT_EQ(after.dmPaperWidth, 2100);
  EXPECT_EQ(after.dmPaperLength, 2970);
}

// SetPaperNumber and SetOrientation report whether the driver took the value;
// a paper number of 32768 or more reports False even where the driver took
// it, since the read-back is sign-extended.
TEST_F(Settings, SetFunctionsReportTheReadBack) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Dup");
  EXPECT_TRUE(c.SetPaperNumber(70));
  EXPECT_FALSE(c.SetPaperNumber(77));
  EXPECT_FALSE(c.SetPaperNumber(40000));
  EXPECT_EQ(c.PaperNumber(), 40000 - 65536);  // the driver took it; the read is sign-extended
  EXPECT_TRUE(c.SetOrientation(poLandscape));
  EXPECT_TRUE(c.SetOrientation(poPortrait));
}

// ColorBit is the colour depth only on a colour setting.
TEST_F(Settings, ColorBit) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  EXPECT_EQ(c.ColorBit(), 24);
  c.Color(1);
  EXPECT_EQ(c.ColorBit(), 0);
  c.PrinterName(u"Wide");  // a monochrome driver with 8-bit depth
  EXPECT_EQ(c.ColorBit(), 0);
}
