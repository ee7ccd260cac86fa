#include <gtest/gtest.h>

#include "framework/Dialogs.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;
using testsupport::Call;

namespace {

class Dialogs : public BalancedTest {
 protected:
  void SetUp() override { InstallPrinters(MachineDescription()); }
  void TearDown() override {
    printsys::SetPropertySheet(nullptr);
    framework::TPrinterSetupDialog::SetRunner(nullptr);
    BalancedTest::TearDown();
  }
};

std::vector<printsys::BYTE> snapshot(TzmSetPrinterAccess& a) {
  return {a.ASettings().get(), a.ASettings().get() + a.DevSize()};
}

// Changes the printer object's own block behind everybody's back.
void setLiveCopies(short Copies) {
  printsys::WCHAR d[512], r[512], p[512];
  printsys::HGLOBAL h = nullptr;
  framework::Printer()->GetPrinter(d, r, p, h);
  static_cast<printsys::DEVMODEW*>(printsys::GlobalLock(h))->dmCopies = Copies;
  printsys::GlobalUnlock(h);
}

// A printer object that counts how often it is handed a printer.
class CountingPrinter : public framework::TPrinter {
 public:
  void SetPrinter(const printsys::WCHAR* ADevice, const printsys::WCHAR* ADriver,
                  const printsys::WCHAR* APort, printsys::HGLOBAL ADeviceMode) override {
    ++calls;
    framework::TPrinter::SetPrinter(ADevice, ADriver, APort, ADeviceMode);
  }
  int calls = 0;
};

enum class Sheet { None, Accepts, Cancels, FailsToOpen };

struct SheetCase {
  const char* label;
  Sheet sheet;
  int id;  // the ID OnDialogClose reports
};

class PropertySheet : public Dialogs, public testing::WithParamInterface<SheetCase> {};

}  // namespace

// The sheet's answer decides the event's ID; only an accepted sheet hands the
// block back to the printer object and takes a fresh snapshot.
TEST_P(PropertySheet, Outcome) {
  const Sheet kind = GetParam().sheet;
  auto owned = std::make_unique<CountingPrinter>();
  CountingPrinter* counting = owned.get();  // the process's printer object from here on
  framework::SetPrinter(std::move(owned));
  int setPrinterAtSheet = -1;
  if (kind != Sheet::None) {
    printsys::SetPropertySheet(
        [kind, counting, &setPrinterAtSheet](printsys::HWND, const printsys::Driver&,
                                             printsys::DEVMODEW* b) -> printsys::LONG {
          b->dmCopies = 5;
          // Meanwhile the printer object's block changes, so a snapshot taken
          // afterwards would show it.
          setLiveCopies(7);
          setPrinterAtSheet = counting->calls;
          if (kind == Sheet::Accepts) return printsys::IDOK;
          return kind == Sheet::Cancels ? printsys::IDCANCEL : -1;
        });
  }
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  c.Copies(3);
  std::vector<std::pair<TObject*, int>> closes;
  c.OnDialogClose([&](TObject* s, int id) { closes.push_back({s, id}); });
  const auto before = snapshot(a);

  const bool accepted = c.ShowDialog();
  const int givesBack = counting->calls - setPrinterAtSheet;

  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].first, &c);
  EXPECT_EQ(closes[0].second, GetParam().id);
  EXPECT_EQ(accepted, GetParam().id == printsys::IDOK);
  if (GetParam().id == printsys::IDOK) {
    EXPECT_EQ(AsDevMode(CurrentBlock()).dmCopies, 5);
    EXPECT_EQ(snapshot(a), CurrentBlock());
    EXPECT_GT(givesBack, 0) << "the printer object was not given the block";
  } else {
    EXPECT_EQ(snapshot(a), before);
    if (kind != Sheet::None) {
      EXPECT_EQ(givesBack, 0) << "the printer object was given the block";
    }
    EXPECT_EQ(AsDevMode(CurrentBlock()).dmCopies, kind == Sheet::None ? 3 : 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PropertySheet,
                         testing::Values(SheetCase{"Accepted", Sheet::Accepts, 1},
                                         SheetCase{"Cancelled", Sheet::Cancels, 2},
                                         SheetCase{"SheetFailsToOpen", Sheet::FailsToOpen, 2},
                                         SheetCase{"NoSheetRegistered", Sheet::None, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// The sheet opens on the bound printer with the snapshot in place, even after
// other code moved the printer object.
TEST_F(Dialogs, SheetEditsTheBoundPrinter) {
  std::u16string seenPrinter;
  short seenCopies = 0;
  printsys::SetPropertySheet([&](printsys::HWND, const printsys::Driver& d, printsys::DEVMODEW* b) {
    seenPrinter = d.PrinterName();
    seenCopies = b->dmCopies;
    return printsys::IDCANCEL;
  });
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  c.Copies(4);
  framework::Printer()->PrinterIndex(2);
  EXPECT_FALSE(a.EditDevMode());
  EXPECT_EQ(seenPrinter, u"Office");
  EXPECT_EQ(seenCopies, 4);
}

// A setup dialog confirmed on another printer binds it without
// OnPrinterChange; the snapshot is that printer's current settings, and the
// dialog's own show and close events reach the handlers with the dialog as Sender.
TEST_F(Dialogs, SetupDialogBindsAnotherPrinter) {
  std::u16string openedOn;
  framework::TPrinterSetupDialog::SetRunner([&](framework::TPrinterSetupDialog&) {
    openedOn = CurrentPrinter();
    framework::Printer()->PrinterIndex(2);  // the user picks Wide
    setLiveCopies(6);
    return true;
  });
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  framework::Printer()->PrinterIndex(3);  // other code moved the printer object
  int changes = 0;
  std::vector<std::string> events;
  TObject* showSender = nullptr;
  c.OnPrinterChange([&](TObject*) { ++changes; });
  // The dialog is gone after ShowSetupDialog; look at the Sender while it lives.
  c.OnSetupDialogShow([&](TObject* s) {
    events.push_back("show " + printsys::Utf16ToUtf8(s->ClassName()));
    showSender = s;
  });
  c.OnSetupDialogClose([&](TObject* s) {
    events.push_back("close " + printsys::Utf16ToUtf8(s->ClassName()));
    EXPECT_EQ(s, showSender);
  });

  EXPECT_TRUE(c.ShowSetupDialog());
  EXPECT_EQ(openedOn, u"Office");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(events,
            (std::vector<std::string>{"show TPrinterSetupDialog", "close TPrinterSetupDialog"}));
  EXPECT_EQ(c.PrinterName(), u"Wide");
  EXPECT_EQ(c.PrinterNumber(), 2);
  EXPECT_EQ(c.dsPrinterName(), u"Wide");
  EXPECT_EQ(snapshot(a), CurrentBlock());
  EXPECT_EQ(AsDevMode(snapshot(a)).dmCopies, 6);
  EXPECT_EQ(c.ComponentCount(), 0) << "the dialog was not freed";
}

// A cancelled setup dialog leaves the binding and the snapshot alone.
TEST_F(Dialogs, SetupDialogCancelled) {
  framework::TPrinterSetupDialog::SetRunner([](framework::TPrinterSetupDialog&) {
    framework::Printer()->PrinterIndex(2);
    return false;
  });
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  const auto before = snapshot(a);
  EXPECT_FALSE(c.ShowSetupDialog());
  EXPECT_EQ(c.PrinterName(), u"Office");
  EXPECT_EQ(c.dsPrinterName(), u"Office");
  EXPECT_EQ(snapshot(a), before);
}

// With no printer installed neither dialog opens and no event fires.
TEST(DialogsInert, NothingOpens) {
  InstallPrinters(R"({"printers": []})");
  int opened = 0, events = 0;
  printsys::SetPropertySheet([&](printsys::HWND, const printsys::Driver&, printsys::DEVMODEW*) {
    ++opened;
    return printsys::IDOK;
  });
  framework::TPrinterSetupDialog::SetRunner([&](framework::TPrinterSetupDialog&) {
    ++opened;
    return true;
  });
  TzmSetPrinter c(nullptr);
  c.OnDialogClose([&](TObject*, int) { ++events; });
  c.OnSetupDialogShow([&](TObject*) { ++events; });
  c.OnSetupDialogClose([&](TObject*) { ++events; });
  EXPECT_FALSE(c.ShowDialog());
  EXPECT_FALSE(c.ShowSetupDialog());
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(events, 0);
  printsys::SetPropertySheet(nullptr);
  framework::TPrinterSetupDialog::SetRunner(nullptr);
}
