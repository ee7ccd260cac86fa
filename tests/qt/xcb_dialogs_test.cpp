// The dialogs on the xcb platform: what the X server really shows, and the
// keyboard as a user meets it.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "framework/PrnText.h"
#include "framework/qt/QtDialogs.h"
#include "printsys/backend.h"
#include "printsys/devmode.h"
#include "tests/support/printsys_fixture.h"

using namespace frameworkqt;

namespace {

class XcbDialogs : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description(
        "Full",
        {testsupport::PrinterJson(
             "Full",
             R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE",
                           "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"],
                "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"}],
                "maxCopies": 99)"),
         testsupport::PrinterJson("Plain", R"("fields": ["DM_PAPERSIZE", "DM_COPIES"])")}));
    InstallQtDialogs();
  }
  void TearDown() override {
    SetDialogScript(nullptr);
    RemoveQtDialogs();
    testsupport::BalancedTest::TearDown();
  }
};

// The share of pixels of A and B (same size) that agree within a small
// difference per channel.
double agreement(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.isNull()) return 0;
  long same = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16 &&
          std::abs(qBlue(a) - qBlue(b)) < 16)
        ++same;
    }
  return static_cast<double>(same) / (A.width() * A.height());
}

bool oneColour(const QImage& I) {
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x)
      if (I.pixel(x, y) != I.pixel(0, 0)) return false;
  return true;
}

// Opens Box's list and checks what the X server shows where the list is: the
// list as Qt draws it (its item texts), not one colour.
void expectListOnScreen(QComboBox* Box) {
  SCOPED_TRACE(Box->objectName().toStdString() + " " + Box->itemText(0).toStdString());
  ASSERT_GT(Box->count(), 1);
  Box->showPopup();
  QAbstractItemView* view = Box->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
  const QImage drawn = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Exposed is not yet painted: wait until the screen shows the list (or
  // give up and look at what it shows then).
  QImage shown;
  (void)QTest::qWaitFor(
      [&] {
        shown = QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
        return !oneColour(shown) && agreement(shown, drawn) > 0.95;
      },
      10000);
  Box->hidePopup();
  EXPECT_FALSE(oneColour(shown)) << "the list shows as one colour";
  EXPECT_GT(agreement(shown, drawn), 0.95) << "the screen does not show the list's items";
}

}  // namespace

// Every drop-down list of the setup dialog and of the property sheet shows
// its items on the X server.
TEST_F(XcbDialogs, DropDownListsShowTheirItems) {
  PrinterSetupWindow setup(nullptr);
  setup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
  for (QComboBox* box : {setup.PrinterBox(), setup.PaperBox(), setup.SourceBox()})
    expectListOnScreen(box);
  setup.hide();

  auto driver = printsys::CurrentBackend().OpenDriver(u"Full");
  std::vector<printsys::BYTE> block(driver->BlockSize());
  auto* dm = reinterpret_cast<printsys::DEVMODEW*>(block.data());
  driver->FillDefaults(dm);
  PropertySheetWindow sheet(nullptr, *driver, *dm);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  for (QComboBox* box : {sheet.PaperBox(), sheet.SourceBox(), sheet.OrientationBox(),
                         sheet.ColorBox(), sheet.DuplexBox()})
    expectListOnScreen(box);
}

// After Properties... was used, Enter confirms the setup dialog instead of
// opening the property sheet again.
TEST_F(XcbDialogs, EnterAfterPropertiesConfirms) {
  int sheets = 0;
  SetDialogScript([&](QDialog& d) {
    if (dynamic_cast<PropertySheetWindow*>(&d)) {
      ++sheets;
      d.accept();
      return;
    }
    auto* setup = dynamic_cast<PrinterSetupWindow*>(&d);
    ASSERT_NE(setup, nullptr);
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QTest::mouseClick(setup->PropertiesButton(),
                      Qt::LeftButton);      // the sheet opens and is accepted
    setup->PropertiesButton()->setFocus();  // where a real click leaves the focus
    // Should Enter open the sheet again, the dialog would stay: close it then.
    QTimer::singleShot(2000, &d, [&d] { d.reject(); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  PrinterSetupWindow setup(nullptr);
  EXPECT_EQ(ExecDialog(setup), QDialog::Accepted);
  EXPECT_EQ(sheets, 1);
}

namespace {

// A printer that takes custom sizes, its component bound to it holding a
// custom size (the user size over A4's length and width, 210 x 297 mm).
class CustomSize : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description(
        "Custom", {testsupport::PrinterJson(
                      "Custom", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH",
                                    "DM_PAPERWIDTH", "DM_COPIES"], "customSizes": true,
              "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
                         {"number": 11, "name": "A5", "width": 1480, "height": 2100}])")}));
    InstallQtDialogs();
  }
  void TearDown() override {
    SetDialogScript(nullptr);
    RemoveQtDialogs();
    testsupport::BalancedTest::TearDown();
  }
  // Types Keys into the paper box of the dialog on screen, as a user does
  // once the box has the focus, then confirms with Enter.
  static void choosePaper(QDialog& D, QComboBox* Paper, const char* Keys) {
    D.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&D));
    Paper->setFocus();
    QTest::keyClicks(Paper, Keys);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
  // The ticket of the job the component's printer prints now.
  static nlohmann::json printedTicket(zm::TzmSetPrinter& C) {
    C.CallSetting();
    framework::TPrinterText out;
    out.Rewrite();
    out.WriteLn(u"a line");
    out.Close();
    std::ifstream in(framework::Printer()->LastJobDestination() + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }
};

}  // namespace

// The property sheet shows the custom size as such, and A5 chosen there makes
// an A5 job.
TEST_F(CustomSize, PropertySheetShowsItAndA5Ends) {
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"Custom");
  c.PaperNumber(printsys::DMPAPER_USER);
  ASSERT_EQ(c.PaperNumber(), printsys::DMPAPER_USER);
  QString shown;
  SetDialogScript([&](QDialog& d) {
    auto* sheet = dynamic_cast<PropertySheetWindow*>(&d);
    ASSERT_NE(sheet, nullptr);
    shown = sheet->PaperBox()->currentText();
    choosePaper(d, sheet->PaperBox(), "A5");
  });
  ASSERT_TRUE(c.ShowDialog());
  EXPECT_EQ(shown.toStdString(), "Custom 210.0 × 297.0 mm");
  EXPECT_EQ(c.PaperNumber(), 11);
  const nlohmann::json ticket = printedTicket(c);
  EXPECT_EQ(ticket["paper"]["number"], 11) << ticket.dump();
  EXPECT_EQ(ticket["paper"]["width"], 1480) << ticket.dump();
}

// So does the setup dialog when the component's settings hold the custom
// size; leaving the custom entry chosen keeps the size.
TEST_F(CustomSize, SetupDialogShowsItAndA5Ends) {
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"Custom");
  c.PaperNumber(printsys::DMPAPER_USER);
  QString shown;
  SetDialogScript([&](QDialog& d) {
    auto* setup = dynamic_cast<PrinterSetupWindow*>(&d);
    ASSERT_NE(setup, nullptr);
    shown = setup->PaperBox()->currentText();
    choosePaper(d, setup->PaperBox(), "");
  });
  ASSERT_TRUE(c.ShowSetupDialog());
  EXPECT_EQ(shown.toStdString(), "Custom 210.0 × 297.0 mm");
  EXPECT_EQ(c.PaperNumber(), printsys::DMPAPER_USER);
  EXPECT_EQ(printedTicket(c)["paper"]["width"], 2100);

  SetDialogScript([&](QDialog& d) {
    auto* setup = dynamic_cast<PrinterSetupWindow*>(&d);
    ASSERT_NE(setup, nullptr);
    shown = setup->PaperBox()->currentText();
    choosePaper(d, setup->PaperBox(), "A5");
  });
  ASSERT_TRUE(c.ShowSetupDialog());
  EXPECT_EQ(shown.toStdString(), "Custom 210.0 × 297.0 mm");
  EXPECT_EQ(c.PaperNumber(), 11);
  const nlohmann::json ticket = printedTicket(c);
  EXPECT_EQ(ticket["paper"]["number"], 11) << ticket.dump();
  EXPECT_EQ(ticket["paper"]["width"], 1480) << ticket.dump();
  EXPECT_EQ(ticket["paper"]["length"], 2100) << ticket.dump();
}
