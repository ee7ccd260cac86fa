#include <gtest/gtest.h>

#include "framework/Dialogs.h"
#include "framework/Filer.h"
#include "printsys/winspool.h"
#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;
using framework::Printer;

namespace {

class Selection : public BalancedTest {
 protected:
  void SetUp() override { backend = InstallPrinters(MachineDescription()); }
  std::shared_ptr<printsys::virt::VirtualBackend> backend;
};

struct BindCase {
  const char* label;
  const char16_t* first;  // bound first ("" binds nothing)
  const char16_t* value;  // then written to PrinterName
  const char16_t* bound;  // PrinterName afterwards
  int number;             // PrinterNumber afterwards
  bool fired;             // OnPrinterChange fired by the second write
};

class PrinterNameWrite : public Selection, public testing::WithParamInterface<BindCase> {};

}  // namespace

// Writing PrinterName binds the matched printer, or the default one for an
// empty or unknown name; OnPrinterChange fires only when the bound name changed.
TEST_P(PrinterNameWrite, BindsAndNotifies) {
  const BindCase& k = GetParam();
  TzmSetPrinter c(nullptr);
  if (*k.first) c.PrinterName(k.first);
  int fired = 0;
  c.OnPrinterChange([&](framework::TObject* sender) {
    EXPECT_EQ(sender, &c);
    ++fired;
  });
  c.PrinterName(k.value);
  EXPECT_EQ(c.PrinterName(), k.bound);
  EXPECT_EQ(c.PrinterNumber(), k.number);
  EXPECT_EQ(CurrentPrinter(), k.bound);
  EXPECT_EQ(c.dsPrinterName(), k.bound);
  EXPECT_EQ(fired, k.fired ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrinterNameWrite,
    testing::Values(BindCase{"EmptyBindsDefault", u"Wide", u"", u"Office", 0, true},
                    BindCase{"UnknownBindsDefault", u"Wide", u"Nobody", u"Office", 0, true},
                    BindCase{"UnknownWhileOnDefault", u"Office", u"Nobody", u"Office", 0, false},
                    BindCase{"FirstBinding", u"", u"wide", u"Wide", 2, true},
                    BindCase{"SameAgain", u"Wide", u"Wide", u"Wide", 2, false},
                    BindCase{"HiddenIsNeverBound", u"Wide", u"Secret", u"Office", 0, true}),
    [](const auto& info) { return std::string(info.param.label); });

// PrinterNumber out of range binds the default printer and reads its position.
TEST_F(Selection, PrinterNumberOutOfRange) {
  TzmSetPrinter c(nullptr);
  for (int bad : {-5, 5, 6}) {
    c.PrinterNumber(2);
    EXPECT_EQ(c.PrinterName(), u"Wide");
    c.PrinterNumber(bad);
    EXPECT_EQ(c.PrinterName(), u"Office") << bad;
    EXPECT_EQ(c.PrinterNumber(), 0) << bad;
  }
  c.PrinterNumber(4);
  EXPECT_EQ(c.PrinterName(), u"Grow");
}

// While stored values stream in, a PrinterName write only records the name.
TEST_F(Selection, LoadingOnlyRecordsTheName) {
  TzmSetPrinter c(nullptr);
  int fired = 0;
  c.OnPrinterChange([&](framework::TObject*) { ++fired; });
  Printer()->PrinterIndex(2);  // Wide is current
  c.SetState(framework::csLoading | framework::csReading);
  c.PrinterName(u"Dup");
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.FPrinterName(), u"Dup");
  EXPECT_EQ(CurrentPrinter(), u"Wide");
  EXPECT_EQ(fired, 0);
  c.Loaded();
  EXPECT_EQ(CurrentPrinter(), u"Dup");
  EXPECT_EQ(fired, 0);
}

// A stored name that merely contains an installed name keeps its text, and
// its snapshot goes back because the snapshot's owner holds the same text.
TEST_F(Selection, ContainedNameKeepsTextAndSnapshot) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  c.Copies(7);
  a.FPrinterName() = u"Office (copy 2)";
  a.FdsPrinterName() = u"Office (copy 2)";
  Printer()->PrinterIndex(2);
  c.Loaded();
  EXPECT_EQ(a.FPrinterName(), u"Office (copy 2)");
  EXPECT_EQ(c.PrinterName(), u"Office");
  EXPECT_EQ(CurrentPrinter(), u"Office");
  EXPECT_EQ(AsDevMode(CurrentBlock()).dmCopies, 7);
}

// A snapshot of the old block size is dropped after the driver's block grew:
// orientation, paper and bin are carried over and the restore reports False.
TEST_F(Selection, GrownBlockDropsSnapshot) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Grow");
  c.Orientation(poLandscape);
  c.PaperNumber(1);
  c.BinNumber(15);
  c.Copies(5);
  ASSERT_EQ(a.DevSize(), 1128);
  backend->Replace(MachineDescription(980));
  framework::ResetPrinter();  // a new run: the printer object starts afresh
  Printer()->PrinterIndex(4);
  EXPECT_FALSE(a.RestoreSnapshot());
  EXPECT_EQ(a.DevSize(), 1200);
  const auto block = CurrentBlock();
  ASSERT_EQ(block.size(), 1200u);
  EXPECT_EQ(AsDevMode(block).dmOrientation, printsys::DMORIENT_LANDSCAPE);
  EXPECT_EQ(AsDevMode(block).dmPaperSize, 1);
  EXPECT_EQ(AsDevMode(block).dmDefaultSource, 15);
  EXPECT_EQ(AsDevMode(block).dmCopies, 1);  // not carried over
  EXPECT_TRUE(a.RestoreSnapshot());         // the new snapshot fits
}

// Another part of the program switching the printer object between two
// writes: the next write re-selects the bound printer and restores first.
TEST_F(Selection, NextWriteResynchronises) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  c.Copies(3);
  c.Duplex(2);
  Printer()->PrinterIndex(2);  // someone else prints on Wide
  EXPECT_EQ(c.Copies(), 1);    // reads look at the printer object's block
  c.BinNumber(1);
  EXPECT_EQ(CurrentPrinter(), u"Office");
  const auto block = CurrentBlock();
  EXPECT_EQ(AsDevMode(block).dmCopies, 3);
  EXPECT_EQ(AsDevMode(block).dmDuplex, 2);
  EXPECT_EQ(AsDevMode(block).dmDefaultSource, 1);
}

// GetPrinterInfo adopts the printer object's current printer. On the same
// printer its current settings become the snapshot; on another one only
// orientation, paper and bin survive the re-selection; with GetFlag the
// printer starts from its driver defaults.
TEST_F(Selection, GetPrinterInfo) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  auto edit = [](void (*change)(printsys::DEVMODEW&)) {
    printsys::WCHAR d[512], r[512], p[512];
    printsys::HGLOBAL h = nullptr;
    Printer()->GetPrinter(d, r, p, h);
    change(*static_cast<printsys::DEVMODEW*>(printsys::GlobalLock(h)));
    printsys::GlobalUnlock(h);
  };
  edit([](printsys::DEVMODEW& d) { d.dmCopies = 4; });
  c.GetPrinterInfo(false);
  EXPECT_EQ(c.Copies(), 4);

  Printer()->PrinterIndex(2);
  edit([](printsys::DEVMODEW& d) {
    d.dmCopies = 5;
    d.dmOrientation = printsys::DMORIENT_LANDSCAPE;
  });
  c.GetPrinterInfo(false);
  EXPECT_EQ(c.PrinterName(), u"Wide");
  EXPECT_EQ(c.dsPrinterName(), u"Wide");
  EXPECT_EQ(c.Orientation(), poLandscape);
  EXPECT_EQ(c.Copies(), 1);

  c.GetPrinterInfo(true);
  EXPECT_EQ(c.Orientation(), poPortrait);
}

// An error of the printer object reaches the caller with every lock released.
TEST_F(Selection, PrinterObjectErrorsReachTheCaller) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  Printer()->PrinterIndex(2);
  Printer()->Title = u"busy";
  Printer()->BeginDoc();  // a job on Wide: the printer object refuses to switch
  EXPECT_THROW(c.Copies(2), framework::EPrinter);
  EXPECT_EQ(printsys::memdebug::TotalLocks(), 0);
  Printer()->Abort();
}

// Without a default printer, binding an unknown name raises the printer error.
TEST(SelectionNoDefault, UnknownNameRaises) {
  InstallPrinters(Description("", {PrinterJson("A")}));
  TzmSetPrinter c(nullptr);
  EXPECT_THROW(c.PrinterName(u"Nobody"), framework::EPrinter);
  c.PrinterName(u"A");
  EXPECT_EQ(c.PrinterName(), u"A");
  ExpectMemoryBalanced();
}

// An inert component does nothing and gives neutral values; only CallSetting
// reaches the printer object, which raises.
TEST(SelectionInert, NeutralValues) {
  InstallPrinters(R"({"printers": []})");
  TzmSetPrinter c(nullptr);
  int fired = 0;
  c.OnPrinterChange([&](framework::TObject*) { ++fired; });
  c.PrinterName(u"x");
  c.PrinterNumber(0);
  c.Copies(3);
  c.Orientation(poLandscape);
  c.PaperName(u"A4");
  c.BinName(u"Auto");
  c.GetPrinterInfo(false);
  c.Loaded();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(c.PrinterName(), u"");
  EXPECT_EQ(c.Orientation(), poPortrait);
  EXPECT_EQ(c.PaperNumber(), 0);
  EXPECT_EQ(c.BinNumber(), 0);
  EXPECT_EQ(c.Color(), 1);
  EXPECT_EQ(c.Collate(), 0);
  EXPECT_EQ(c.Copies(), 1);
  EXPECT_EQ(c.Duplex(), 1);
  EXPECT_EQ(c.DriverVersion(), 0);
  EXPECT_EQ(c.ColorBit(), 0);
  EXPECT_FALSE(c.SetPaperNumber(9));
  EXPECT_EQ(c.PaperName(), u"");
  EXPECT_EQ(c.BinName(), u"");
  EXPECT_EQ(c.PaperList()->Count(), 0);
  EXPECT_EQ(c.BinList()->Count(), 0);
  for (int i = 0; i <= 11; ++i) EXPECT_EQ(TzmSetPrinterAccess(c).ReadMetric(i), 0);
  EXPECT_EQ(printsys::memdebug::LiveHandles(), 0);  // the printer object was never used
  EXPECT_THROW(c.CallSetting(), framework::EPrinter);
  ExpectMemoryBalanced();
}

namespace {

// 'Office Laser' (the default) extends the name of 'Office', installed first.
class SharedPrefix : public BalancedTest {
 protected:
  void SetUp() override {
    InstallPrinters(
        Description("Office Laser",
                    {PrinterJson("Office", R"("fields": ["DM_COPIES"], "maxCopies": 99)"),
                     PrinterJson("Office Laser", R"("fields": ["DM_COPIES"], "maxCopies": 99)")}));
  }
  void TearDown() override {
    framework::TPrinterSetupDialog::SetRunner(nullptr);
    BalancedTest::TearDown();
  }
};

}  // namespace

// Every way of choosing a printer binds 'Office Laser' when it is the one
// named, although the earlier 'Office' occurs in its name.
TEST_F(SharedPrefix, EveryPathBindsThePickedPrinter) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  c.PrinterName(u"Office Laser");
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
  EXPECT_EQ(CurrentPrinter(), u"Office Laser");

  c.PrinterNumber(0);
  c.PrinterNumber(1);
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
  EXPECT_EQ(CurrentPrinter(), u"Office Laser");

  // An unmatched name falls back to the default printer, 'Office Laser'.
  c.PrinterName(u"Office");
  c.PrinterName(u"Nobody");
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
  EXPECT_EQ(c.dsPrinterName(), u"Office Laser");

  // The setup dialog confirmed on 'Office Laser'.
  c.PrinterName(u"Office");
  framework::TPrinterSetupDialog::SetRunner([](framework::TPrinterSetupDialog&) {
    Printer()->PrinterIndex(1);
    return true;
  });
  ASSERT_TRUE(c.ShowSetupDialog());
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
  EXPECT_EQ(c.dsPrinterName(), u"Office Laser");
  c.Copies(5);
  EXPECT_EQ(CurrentPrinter(), u"Office Laser");
  EXPECT_EQ(AsDevMode(CurrentBlock()).dmCopies, 5);

  // GetPrinterInfo adopting the printer object's current 'Office Laser'.
  c.PrinterName(u"Office");
  Printer()->PrinterIndex(1);
  c.GetPrinterInfo(true);
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
}

// A settings file naming 'Office Laser' restores its settings on 'Office Laser'.
TEST_F(SharedPrefix, StoredNameRestoresOnThatPrinter) {
  const std::string path = TempDir() + "/laser.zmp";
  {
    TzmSetPrinter c(nullptr);
    c.Name(u"zmSetPrinter1");
    c.PrinterName(u"Office Laser");
    c.Copies(7);
    ASSERT_TRUE(c.SaveToFile(framework::FromUtf8(path)));
  }
  Printer()->PrinterIndex(0);
  TzmSetPrinter c(nullptr);
  ASSERT_TRUE(c.LoadFromFile(framework::FromUtf8(path)));
  EXPECT_EQ(c.PrinterName(), u"Office Laser");
  EXPECT_EQ(c.PrinterNumber(), 1);
  EXPECT_EQ(c.Copies(), 7);
  EXPECT_EQ(CurrentPrinter(), u"Office Laser");
}
