#include "framework/Printers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "printsys/dc.h"

#include "printsys/memory.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"

using namespace framework;
using namespace printsys;

namespace {

class PrinterObject : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description(
        "B", {testsupport::PrinterJson("A", R"("driverExtra": 8)"),
              testsupport::PrinterJson("Hidden", R"("hidden": true)"),
              testsupport::PrinterJson("B", R"("driverExtra": 4, "defaults": {"paper": 1})")}));
  }
  WCHAR dev[PRINTER_NAME_CHARS], drv[PRINTER_NAME_CHARS], port[PRINTER_NAME_CHARS];
};

}  // namespace

// Printers lists every printer in enumeration order, hidden ones included.
TEST_F(PrinterObject, PrintersInEnumerationOrder) {
  const TStringList& l = Printer()->Printers();
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], u"A");
  EXPECT_EQ(l[1], u"Hidden");
  EXPECT_EQ(l[2], u"B");
}

// Reading PrinterIndex first makes the default printer current, with the port the spooler gives.
TEST_F(PrinterObject, ReadingIndexSelectsDefault) {
  EXPECT_EQ(Printer()->PrinterIndex(), 2);
  HGLOBAL h = nullptr;
  Printer()->GetPrinter(dev, drv, port, h);
  EXPECT_EQ(std::u16string(dev), u"B");
  EXPECT_EQ(std::u16string(port), u"VIRTUAL:");
  EXPECT_EQ(GlobalSize(h), 224u);
}

// Writing a position gives a fresh block of driver defaults; the current
// position changes nothing; anything else raises.
TEST_F(PrinterObject, WritingIndex) {
  Printer()->PrinterIndex(0);
  HGLOBAL h = nullptr;
  Printer()->GetPrinter(dev, drv, port, h);
  Printer()->PrinterIndex(0);
  HGLOBAL same = nullptr;
  Printer()->GetPrinter(dev, drv, port, same);
  EXPECT_EQ(h, same);
  Printer()->PrinterIndex(2);
  Printer()->GetPrinter(dev, drv, port, h);
  EXPECT_EQ(std::u16string(dev), u"B");
  EXPECT_THROW(Printer()->PrinterIndex(3), EPrinter);
  EXPECT_THROW(Printer()->PrinterIndex(-2), EPrinter);
  Printer()->PrinterIndex(-1);
  EXPECT_EQ(Printer()->PrinterIndex(), 2);
}

// SetPrinter adopts a handle it does not hold and frees its own; zero
// builds a fresh block.
TEST_F(PrinterObject, SetPrinterAdoptsOrRebuilds) {
  HGLOBAL held = nullptr;
  Printer()->GetPrinter(dev, drv, port, held);
  HGLOBAL mine = GlobalAlloc(GHND, GlobalSize(held));
  std::memcpy(GlobalLock(mine), GlobalLock(held), GlobalSize(held));
  GlobalUnlock(mine);
  GlobalUnlock(held);
  Printer()->SetPrinter(dev, drv, port, mine);
  EXPECT_FALSE(memdebug::IsLive(held));
  EXPECT_EQ(Printer()->DeviceModeHandle(), mine);
  Printer()->SetPrinter(dev, drv, port, nullptr);
  EXPECT_FALSE(memdebug::IsLive(mine));
  EXPECT_NE(Printer()->DeviceModeHandle(), nullptr);
  const WCHAR nobody[] = u"Nobody";
  EXPECT_THROW(Printer()->SetPrinter(nobody, drv, port, nullptr), EPrinter);
}

// The device context follows a block changed in place.
TEST_F(PrinterObject, HandleFollowsTheBlock) {
  HGLOBAL h = nullptr;
  Printer()->GetPrinter(dev, drv, port, h);
  int portrait = GetDeviceCaps(Printer()->Handle(), PHYSICALWIDTH);
  auto* dm = static_cast<DEVMODEW*>(GlobalLock(h));
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  GlobalUnlock(h);
  Printer()->SetPrinter(dev, drv, port, h);
  EXPECT_GT(GetDeviceCaps(Printer()->Handle(), PHYSICALWIDTH), portrait);
}

// A spooler that cannot answer leaves the list and the current position as
// they were; one whose printers are all gone empties them.
TEST_F(PrinterObject, EnumerationFailureKeepsTheList) {
  auto backend = testsupport::InstallPrinters(testsupport::Description(
      "B", {testsupport::PrinterJson("A"), testsupport::PrinterJson("B")}));
  Printer()->PrinterIndex(0);
  testsupport::Spooler().Fail(testsupport::Call::EnumPrinters, 2);
  EXPECT_EQ(Printer()->Printers().Count(), 2);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  backend->Replace(printsys::virt::ParseDescription(R"({"printers": []})", "t"));
  EXPECT_EQ(Printer()->Printers().Count(), 0);
  EXPECT_THROW(Printer()->PrinterIndex(), EPrinter);
}

// Without a default printer, asking for it raises the printer error.
TEST(PrinterObjectNoDefault, RaisesWithoutDefault) {
  testsupport::InstallPrinters(testsupport::Description("", {testsupport::PrinterJson("A")}));
  EXPECT_THROW(Printer()->PrinterIndex(), EPrinter);
  EXPECT_THROW(Printer()->PrinterIndex(-1), EPrinter);
  Printer()->PrinterIndex(0);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  testsupport::ExpectMemoryBalanced();
}
