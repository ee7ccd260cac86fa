#include "framework/qt/QtDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Printers.h"
#include "framework/qt/Forms.h"
#include "printsys/memory.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"

using namespace frameworkqt;
using namespace framework;
using namespace printsys;

namespace {

// "Full" supports every field the sheet knows; "Plain" only paper and copies;
// "Hidden" must never be offered.
class QtDialogs : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description(
        "Plain",
        {testsupport::PrinterJson(
             "Full",
             R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE",
                           "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"],
                "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"}],
                "maxCopies": 99)"),
         testsupport::PrinterJson("Hidden", R"("hidden": true)"),
         testsupport::PrinterJson("Plain",
                                  R"("fields": ["DM_PAPERSIZE", "DM_COPIES"], "maxCopies": 9)")}));
    InstallQtDialogs();
  }
  void TearDown() override {
    SetDialogScript(nullptr);
    testsupport::BalancedTest::TearDown();
  }
  // The printer object's current printer and a copy of its block.
  std::u16string current(std::vector<BYTE>* block = nullptr) {
    WCHAR dev[PRINTER_NAME_CHARS], drv[PRINTER_NAME_CHARS], port[PRINTER_NAME_CHARS];
    HGLOBAL h = nullptr;
    Printer()->GetPrinter(dev, drv, port, h);
    if (block) {
      auto* p = static_cast<BYTE*>(GlobalLock(h));
      block->assign(p, p + GlobalSize(h));
      GlobalUnlock(h);
    }
    return dev;
  }
  static const DEVMODEW& dm(const std::vector<BYTE>& b) {
    return *reinterpret_cast<const DEVMODEW*>(b.data());
  }
  // Runs the driver's property sheet through the spooler call.
  LONG sheet(const std::u16string& printer, std::vector<BYTE>& block) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer.c_str(), &h, nullptr));
    auto* b = reinterpret_cast<DEVMODEW*>(block.data());
    LONG r = DocumentPropertiesW(nullptr, h, printer.c_str(), b, b,
                                 DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    ClosePrinter(h);
    return r;
  }
};

std::vector<BYTE> defaults(const std::u16string& printer) {
  auto d = CurrentBackend().OpenDriver(printer);
  std::vector<BYTE> b(d->BlockSize());
  d->FillDefaults(reinterpret_cast<DEVMODEW*>(b.data()));
  return b;
}

}  // namespace

// The sheet offers only what the driver supports.
TEST_F(QtDialogs, SheetShowsTheDriversCapabilitiesOnly) {
  bool seen = false;
  SetDialogScript([&](QDialog& d) {
    auto* w = dynamic_cast<PropertySheetWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    seen = true;
    EXPECT_NE(w->PaperBox(), nullptr);
    EXPECT_NE(w->CopiesBox(), nullptr);
    EXPECT_EQ(w->CopiesBox()->maximum(), 9);
    EXPECT_EQ(w->SourceBox(), nullptr);
    EXPECT_EQ(w->OrientationBox(), nullptr);
    EXPECT_EQ(w->CollateBox(), nullptr);
    EXPECT_EQ(w->ColorBox(), nullptr);
    EXPECT_EQ(w->DuplexBox(), nullptr);
    d.reject();
  });
  auto block = defaults(u"Plain");
  EXPECT_EQ(sheet(u"Plain", block), IDCANCEL);
  EXPECT_TRUE(seen);
}

// OK writes every choice into the caller's block and answers IDOK.
TEST_F(QtDialogs, SheetOkWritesTheChoices) {
  SetDialogScript([](QDialog& d) {
    auto* w = dynamic_cast<PropertySheetWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    w->PaperBox()->setCurrentIndex(w->PaperBox()->findData(1));  // Letter
    w->SourceBox()->setCurrentIndex(w->SourceBox()->findData(1));
    w->OrientationBox()->setCurrentIndex(w->OrientationBox()->findData(DMORIENT_LANDSCAPE));
    w->CopiesBox()->setValue(7);
    w->CollateBox()->setChecked(true);
    w->ColorBox()->setCurrentIndex(w->ColorBox()->findData(DMCOLOR_COLOR));
    w->DuplexBox()->setCurrentIndex(w->DuplexBox()->findData(DMDUP_VERTICAL));
    d.accept();
  });
  auto block = defaults(u"Full");
  ASSERT_EQ(sheet(u"Full", block), IDOK);
  EXPECT_EQ(dm(block).dmPaperSize, 1);
  EXPECT_EQ(dm(block).dmDefaultSource, 1);
  EXPECT_EQ(dm(block).dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm(block).dmCopies, 7);
  EXPECT_EQ(dm(block).dmCollate, DMCOLLATE_TRUE);
  EXPECT_EQ(dm(block).dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(dm(block).dmDuplex, DMDUP_VERTICAL);
}

// Cancel answers IDCANCEL and leaves the block byte for byte as it was.
TEST_F(QtDialogs, SheetCancelLeavesTheBlock) {
  SetDialogScript([](QDialog& d) {
    auto* w = dynamic_cast<PropertySheetWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    w->CopiesBox()->setValue(5);
    d.reject();
  });
  auto block = defaults(u"Full");
  const auto before = block;
  EXPECT_EQ(sheet(u"Full", block), IDCANCEL);
  EXPECT_EQ(block, before);
}

// The setup dialog offers the visible printers and starts on the current one.
TEST_F(QtDialogs, SetupListsVisiblePrinters) {
  SetDialogScript([](QDialog& d) {
    auto* w = dynamic_cast<PrinterSetupWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    ASSERT_EQ(w->PrinterBox()->count(), 2);
    EXPECT_EQ(w->PrinterBox()->itemText(0), "Full");
    EXPECT_EQ(w->PrinterBox()->itemText(1), "Plain");
    EXPECT_EQ(w->PrinterBox()->currentText(), "Plain");
    EXPECT_FALSE(w->LandscapeButton()->isEnabled());  // Plain cannot turn the page
    d.reject();
  });
  TPrinterSetupDialog dialog(nullptr);
  EXPECT_FALSE(dialog.Execute());
}

// OK makes the chosen printer current with the chosen paper, source and
// orientation; Cancel changes nothing.
TEST_F(QtDialogs, SetupOkAppliesCancelDoesNot) {
  std::vector<BYTE> before;
  ASSERT_EQ(current(&before), u"Plain");
  auto choose = [](QDialog& d) {
    auto* w = dynamic_cast<PrinterSetupWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    w->PrinterBox()->setCurrentIndex(0);
    w->PaperBox()->setCurrentIndex(w->PaperBox()->findData(1));
    w->SourceBox()->setCurrentIndex(w->SourceBox()->findData(1));
    w->LandscapeButton()->setChecked(true);
  };
  SetDialogScript([&](QDialog& d) {
    choose(d);
    d.reject();
  });
  TPrinterSetupDialog dialog(nullptr);
  EXPECT_FALSE(dialog.Execute());
  std::vector<BYTE> after;
  EXPECT_EQ(current(&after), u"Plain");
  EXPECT_EQ(after, before);

  SetDialogScript([&](QDialog& d) {
    choose(d);
    d.accept();
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(current(&after), u"Full");
  EXPECT_EQ(dm(after).dmPaperSize, 1);
  EXPECT_EQ(dm(after).dmDefaultSource, 1);
  EXPECT_EQ(dm(after).dmOrientation, DMORIENT_LANDSCAPE);
}

// The Properties button edits the chosen printer's settings in the driver's
// sheet, and OK carries them to the printer object.
TEST_F(QtDialogs, SetupPropertiesOpensTheSheet) {
  SetDialogScript([](QDialog& d) {
    if (auto* sheet = dynamic_cast<PropertySheetWindow*>(&d)) {
      sheet->CopiesBox()->setValue(3);
      sheet->accept();
    } else if (auto* w = dynamic_cast<PrinterSetupWindow*>(&d)) {
      w->PrinterBox()->setCurrentIndex(0);
      w->PropertiesButton()->click();  // runs the sheet, then returns here
      w->accept();
    }
  });
  TPrinterSetupDialog dialog(nullptr);
  EXPECT_TRUE(dialog.Execute());
  std::vector<BYTE> after;
  EXPECT_EQ(current(&after), u"Full");
  EXPECT_EQ(dm(after).dmCopies, 3);
}

// While a job runs, confirming another printer is refused by the printer
// object and the running job keeps its printer.
TEST_F(QtDialogs, SetupRefusedWhilePrinting) {
  Printer()->BeginDoc();
  SetDialogScript([](QDialog& d) {
    auto* w = dynamic_cast<PrinterSetupWindow*>(&d);
    if (!w) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    w->PrinterBox()->setCurrentIndex(0);
    d.accept();
  });
  TPrinterSetupDialog dialog(nullptr);
  EXPECT_THROW(dialog.Execute(), EPrinter);
  EXPECT_TRUE(Printer()->Printing());
  EXPECT_EQ(current(), u"Plain");
  Printer()->EndDoc();
}

// Message boxes show text, caption and icon, owned by the form's window.
TEST_F(QtDialogs, MessageBoxShowsTextCaptionIcon) {
  TForm form(nullptr);
  SetDialogScript([&](QDialog& d) {
    auto* box = dynamic_cast<QMessageBox*>(&d);
    if (!box) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    EXPECT_EQ(box->text(), "印刷エラー");
    EXPECT_EQ(box->windowTitle(), "印刷");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->parentWidget(), form.Widget());
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(framework::MessageBox(&form, u"印刷エラー", u"印刷", MB_ICONEXCLAMATION), IDOK_ANSWER);
}

// An exception leaving a button's click handler goes to the error box, and the
// program carries on.
TEST_F(QtDialogs, HandlerExceptionShowsTheErrorBox) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->OnClick = [](TObject*) { throw EInOutError(u"the disk is gone"); };
  QString shown;
  SetDialogScript([&](QDialog& d) {
    auto* box = dynamic_cast<QMessageBox*>(&d);
    if (!box) {
      ADD_FAILURE() << "unexpected dialog";
      d.reject();
      return;
    }
    shown = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    d.accept();
  });
  button->Button()->click();
  EXPECT_EQ(shown, "the disk is gone");
}
