#include "app/Unit1.h"

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "printsys/memory.h"
#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

using namespace frameworkqt;
using namespace framework;

namespace {

namespace fs = std::filesystem;

// Form1 started from a folder one level below a folder that may hold
// Test.txt, on a virtual printer, with every dialog scripted.
class Form1Window : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    backend_ = testsupport::InstallPrinters(
        testsupport::Description("P", {testsupport::PrinterJson("P", R"("resolution": [600, 600])"),
                                       testsupport::PrinterJson("Q")}));
    root_ = testsupport::TempDir();
    fs::create_directories(root_ + "/app");
    saved_ = fs::current_path();
    fs::current_path(root_ + "/app");
    SetExceptionHook([this](const String& Message) { errors_.push_back(Message); });
    SetMessageBoxHook([this](TComponent*, const String& Text, const String&, unsigned) {
      errors_.push_back(Text);
      return IDOK_ANSWER;
    });
  }
  void TearDown() override {
    Application()->DestroyForms();
    fs::current_path(saved_);
    SetExceptionHook(nullptr);
    SetMessageBoxHook(nullptr);
    TPrinterSetupDialog::SetRunner(nullptr);
    testsupport::BalancedTest::TearDown();
  }
  void writeTestFile(const std::string& Bytes) {
    std::ofstream(root_ + "/Test.txt", std::ios::binary) << Bytes;
  }
  TForm1* create() {
    Application()->CreateForm(Form1);
    return Form1;
  }
  // The printer object's current printer and its block's bytes.
  std::pair<std::u16string, std::vector<printsys::BYTE>> printerState() {
    printsys::WCHAR dev[PRINTER_NAME_CHARS], drv[PRINTER_NAME_CHARS], port[PRINTER_NAME_CHARS];
    printsys::HGLOBAL h = nullptr;
    Printer()->GetPrinter(dev, drv, port, h);
    auto* p = static_cast<printsys::BYTE*>(printsys::GlobalLock(h));
    std::vector<printsys::BYTE> bytes(p, p + printsys::GlobalSize(h));
    printsys::GlobalUnlock(h);
    return {dev, bytes};
  }

  std::shared_ptr<printsys::virt::VirtualBackend> backend_;
  std::string root_;
  fs::path saved_;
  std::vector<String> errors_;
};

QRect geometry(TControl* c) { return c->Widget()->geometry(); }

}  // namespace

// Form1 and its parts stand where the form resource puts them, with its
// captions and fonts (the missing proportional gothic face replaced by an
// installed Japanese one).
TEST_F(Form1Window, LaidOutFromItsResource) {
  writeTestFile("x");
  TForm1* f = create();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Application()->MainForm(), f);
  EXPECT_EQ(f->Name(), u"Form1");
  EXPECT_EQ(FindGlobalComponent(u"Form1"), f);
  EXPECT_EQ(f->Caption(), u"Form1");
  EXPECT_EQ(f->ClientWidth(), 354);
  EXPECT_EQ(f->ClientHeight(), 247);
  EXPECT_EQ(f->Left(), 406);
  EXPECT_EQ(f->Top(), 184);
  EXPECT_EQ(f->Position(), poMainFormCenter);
  EXPECT_EQ(f->BorderIcons(), unsigned(biSystemMenu));
  EXPECT_FALSE(f->Widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f->Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(f->Font().Height(), -12);
  EXPECT_EQ(f->Font().Name(), u"ＭＳ Ｐゴシック");

  EXPECT_EQ(geometry(f->Memo1), QRect(0, 33, 354, 214));
  EXPECT_EQ(f->Memo1->Align(), alBottom);
  EXPECT_EQ(f->Memo1->Anchors(), unsigned(akLeft | akTop | akRight | akBottom));
  EXPECT_EQ(f->Memo1->Font().Height(), -15);
  EXPECT_EQ(f->Memo1->Widget()->font().pixelSize(), 15);
  EXPECT_EQ(QFontInfo(f->Memo1->Widget()->font()).family(), "IPAPGothic");

  EXPECT_EQ(geometry(f->Button1), QRect(6, 4, 75, 25));
  EXPECT_EQ(f->Button1->Caption(), u"Button1");
  EXPECT_TRUE(f->Button1->ParentFont());
  EXPECT_EQ(f->Button1->Widget()->font().pixelSize(), 12);
  EXPECT_EQ(f->Memo1->TabOrder(), 0);
  EXPECT_EQ(f->Button1->TabOrder(), 1);
  // Tab goes from the memo (and the parts it is made of) to the button.
  QWidget* next = f->Memo1->Widget()->nextInFocusChain();
  while (next && f->Memo1->Widget()->isAncestorOf(next)) next = next->nextInFocusChain();
  EXPECT_EQ(next, f->Button1->Widget());

  // zmSetPrinter1's stored printer is not installed here: it took the
  // default printer, with the stored orientation.
  EXPECT_EQ(f->zmSetPrinter1->PrinterName(), u"P");
  EXPECT_EQ(f->zmSetPrinter1->Orientation(), zm::poPortrait);
  EXPECT_EQ(f->zmSetPrinter1->DesignLeft(), 54);
  EXPECT_EQ(f->zmSetPrinter1->DesignTop(), 134);
  EXPECT_EQ(f->PrinterSetupDialog1->DesignLeft(), 48);
  EXPECT_EQ(f->PrinterSetupDialog1->DesignTop(), 80);
  // The memo is aligned to the bottom: it follows the window's width.
  f->Show();
  f->Widget()->resize(500, 300);
  Application()->ProcessMessages();
  EXPECT_EQ(geometry(f->Memo1), QRect(0, 300 - 214, 500, 214));
  EXPECT_EQ(geometry(f->Button1), QRect(6, 4, 75, 25));
}

// FormCreate fills the memo from ../Test.txt (here Shift-JIS), wraps long
// lines and shows a vertical scroll bar only.
TEST_F(Form1Window, MemoFilledFromTheFile) {
  std::string sjis = "\x83\x65\x83\x58\x83\x67\x95\xB6\x8F\x91\r\n";  // テスト文書
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "wrapping words ";
  writeTestFile(sjis + longLine + "\r\nlast\r\n");
  TForm1* f = create();
  f->Show();
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(f->Memo1->Lines().Count(), 3);
  EXPECT_EQ(f->Memo1->Lines().Strings(0), u"テスト文書");
  EXPECT_EQ(f->Memo1->Lines().Strings(2), u"last");
  QPlainTextEdit* edit = f->Memo1->Edit();
  EXPECT_TRUE(f->Memo1->WordWrap());
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(f->Memo1->ScrollBars(), ssVertical);
  Application()->ProcessMessages();
  EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
  EXPECT_FALSE(edit->horizontalScrollBar()->isVisible());
  // The long line is one line of the memo, shown on several rows.
  EXPECT_EQ(edit->document()->blockCount(), 3);
  EXPECT_GT(edit->document()->findBlockByNumber(1).layout()->lineCount(), 1);
}

// A UTF-8 file with one bad byte stays UTF-8 in the memo, the byte shown as
// U+FFFD, and the program says on stderr where the bad byte is.
TEST_F(Form1Window, BadByteInUtf8IsReplacedAndSaid) {
  writeTestFile("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\xFF\n");  // 日本語
  testing::internal::CaptureStderr();
  TForm1* f = create();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(f->Memo1->Lines().Count(), 2);
  EXPECT_EQ(f->Memo1->Lines().Strings(0), u"日本語");
  EXPECT_EQ(f->Memo1->Lines().Strings(1), u"\uFFFD");
  EXPECT_NE(said.find("Test.txt\" is not valid UTF-8: its first invalid byte is at offset 10"),
            std::string::npos)
      << said;
}

// Started where ../Test.txt is missing, the error box names the file and the
// window still opens with the memo's initial line.
TEST_F(Form1Window, MissingFileShowsTheErrorAndStillOpens) {
  TForm1* f = create();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(u"Test.txt"), String::npos);
  f->Show();
  EXPECT_TRUE(f->Widget()->isVisible());
  EXPECT_EQ(f->Memo1->Lines().Text(), u"Memo1\n");
  EXPECT_TRUE(f->Memo1->WordWrap());
  EXPECT_EQ(f->Memo1->ScrollBars(), ssVertical);
}

// Cancelling the setup dialog prints nothing and changes nothing.
TEST_F(Form1Window, CancelledDialogPrintsNothing) {
  writeTestFile("line\n");
  TForm1* f = create();
  const auto before = printerState();
  const String title = Printer()->Title;
  int shown = 0;
  TPrinterSetupDialog::SetRunner([&](TPrinterSetupDialog&) {
    ++shown;
    return false;
  });
  f->Button1->Button()->click();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(testsupport::PdfFiles(backend_->SpoolDir()).empty());
  EXPECT_EQ(printerState(), before);
  EXPECT_EQ(Printer()->Title, title);
  EXPECT_TRUE(errors_.empty());
}

// A confirmed dialog prints the memo's lines on the chosen printer.
TEST_F(Form1Window, ConfirmedDialogPrintsTheMemo) {
  writeTestFile("一行目\nsecond line\n");
  TForm1* f = create();
  TPrinterSetupDialog::SetRunner([](TPrinterSetupDialog&) {
    Printer()->PrinterIndex(1);  // the user picked Q
    return true;
  });
  f->Button1->Button()->click();
  EXPECT_TRUE(errors_.empty());
  auto files = testsupport::PdfFiles(backend_->SpoolDir());
  ASSERT_EQ(files.size(), 1u);
  auto pdf = testsupport::ReadPdf(files[0]);
  EXPECT_EQ(pdf.title, "テスト文書");
  ASSERT_EQ(pdf.pages.size(), 1u);
  auto lines = testsupport::Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(testsupport::LineText(lines[0]), "一行目");
  EXPECT_EQ(testsupport::LineText(lines[1]), "second line");
  EXPECT_EQ(printerState().first, u"Q");
}

// A click that arrives while the memo prints re-enters Button1Click: its
// dialog is confirmed, the printer object refuses the second job (the print
// error box), and the first job comes out whole.
TEST_F(Form1Window, ClickDuringPrintingLeavesTheJobWhole) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  writeTestFile(text);
  TForm1* f = create();
  int runs = 0;
  TPrinterSetupDialog::SetRunner([&](TPrinterSetupDialog&) {
    // The first run queues the second click, as a user clicking again would.
    if (++runs == 1) QMetaObject::invokeMethod(f->Button1->Button(), "click", Qt::QueuedConnection);
    return true;
  });
  f->Button1->Button()->click();
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], u"印刷エラー");
  auto files = testsupport::PdfFiles(backend_->SpoolDir());
  ASSERT_EQ(files.size(), 1u);
  auto pdf = testsupport::ReadPdf(files[0]);
  ASSERT_EQ(pdf.pages.size(), 1u);
  auto lines = testsupport::Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 30u);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(testsupport::LineText(lines[i]), "line " + std::to_string(i + 1));
  EXPECT_FALSE(Printer()->Printing());
}
