#include "printjob/PrintMemo.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "framework/TextFiles.h"
#include "printsys/dc.h"
#include "printsys/winspool.h"
#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

using namespace framework;
using namespace printsys;
using testsupport::Lines;
using testsupport::LineText;
using testsupport::PdfFiles;
using testsupport::ReadPdf;

namespace {

constexpr double kPointTolerance = 1.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

struct PrinterCase {
  const char* name;
  const char* json;  // the printer's description, spliced into PrinterJson
  bool landscape = false;
};

// A printer description, the component bound to it, and the spool to read.
class PrintRoutine : public testsupport::BalancedTest {
 protected:
  void install(const std::string& Extra) {
    backend_ = testsupport::InstallPrinters(testsupport::Description(
        "P", {testsupport::PrinterJson("P", Extra), testsupport::PrinterJson("Other")}));
    setPrt_ = std::make_unique<zm::TzmSetPrinter>(nullptr);
    setPrt_->PrinterName(u"P");
    SetMessageBoxHook(
        [this](TComponent*, const String& Text, const String& Caption, unsigned Flags) {
          boxes_.push_back({Text, Caption, Flags});
          return IDOK_ANSWER;
        });
  }
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    setPrt_.reset();
    testsupport::BalancedTest::TearDown();
  }
  std::vector<std::string> pdfs() const { return PdfFiles(backend_->SpoolDir()); }

  struct Box {
    String text, caption;
    unsigned flags;
  };
  std::shared_ptr<virt::VirtualBackend> backend_;
  std::unique_ptr<zm::TzmSetPrinter> setPrt_;
  std::vector<Box> boxes_;
};

// The rectangle the margins give on the page, in points from the paper's
// top-left corner, computed from the printer's own metrics.
struct Rect {
  double left, top, right, bottom;
};

Rect marginRect(zm::TzmSetPrinter& p) {
  HDC dc = Printer()->Handle();
  const double dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  const double w = p.PaperWidth(), h = p.PaperHeight();
  return {demo::mmToPixelsX(&p, 20) * 72 / dpiX, demo::mmToPixelsY(&p, 30) * 72 / dpiY,
          (w - demo::mmToPixelsX(&p, 20)) * 72 / dpiX, (h - demo::mmToPixelsY(&p, 25)) * 72 / dpiY};
}

// The printable area in points from the paper's top-left corner.
Rect printableRect() {
  HDC dc = Printer()->Handle();
  const double dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  const double offX = GetDeviceCaps(dc, PHYSICALOFFSETX), offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
  return {offX * 72 / dpiX, offY * 72 / dpiY, (offX + GetDeviceCaps(dc, HORZRES)) * 72 / dpiX,
          (offY + GetDeviceCaps(dc, VERTRES)) * 72 / dpiY};
}

// A line's text without its spaces: pdftotext splits words at spaces, the
// ideographic one included.
std::string withoutSpaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  for (std::size_t at; (at = s.find("\u3000")) != std::string::npos;) s.erase(at, 3);
  return s;
}

class PrintTestFile : public PrintRoutine, public testing::WithParamInterface<PrinterCase> {};

}  // namespace

// The sample file prints inside the millimetre margins, measured from the
// paper's edges whatever the unprintable border, one line per line, in order,
// with page breaks where the next line would not fit; also when the two
// resolutions differ and in landscape.
TEST_P(PrintTestFile, InsideTheMargins) {
  install(GetParam().json);
  if (GetParam().landscape) setPrt_->Orientation(zm::poLandscape);
  const String text = LoadTextFile(FromUtf8(ZM_SOURCE_DIR "/Test.txt"));
  TStringList want;
  want.Text(text);
  const Rect r = marginRect(*setPrt_);
  // The rectangle really is 20, 30, 20 and 25 mm in from the paper's edges.
  HDC dc = Printer()->Handle();
  const double paperW = setPrt_->PaperWidth() * 72.0 / GetDeviceCaps(dc, LOGPIXELSX);
  const double paperH = setPrt_->PaperHeight() * 72.0 / GetDeviceCaps(dc, LOGPIXELSY);
  EXPECT_NEAR(r.left, 20 * kPointsPerMm, kPointTolerance);
  EXPECT_NEAR(r.top, 30 * kPointsPerMm, kPointTolerance);
  EXPECT_NEAR(r.right, paperW - 20 * kPointsPerMm, kPointTolerance);
  EXPECT_NEAR(r.bottom, paperH - 25 * kPointsPerMm, kPointTolerance);

  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), text, nullptr, nullptr));
  EXPECT_TRUE(boxes_.empty());
  auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "000001-テスト文書.pdf");
  auto pdf = ReadPdf(files[0]);
  EXPECT_EQ(pdf.title, "テスト文書");
  ASSERT_GE(pdf.pages.size(), 3u);
  // The pages have the paper's size, in the block's orientation.
  EXPECT_NEAR(pdf.pages[0].width, paperW, kPointTolerance);
  EXPECT_NEAR(pdf.pages[0].height, paperH, kPointTolerance);
  EXPECT_EQ(pdf.pages[0].width > pdf.pages[0].height, GetParam().landscape);

  int index = 0;
  double pitch = 0;
  std::size_t perPage = 0;
  for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    auto lines = Lines(pdf.pages[p]);
    ASSERT_GE(lines.size(), 2u);
    if (p == 0) {
      pitch = lines[1].front().yMin - lines[0].front().yMin;
      perPage = lines.size();
      // 16 point type: a word box is about one em high.
      EXPECT_NEAR(lines[0].front().yMax - lines[0].front().yMin, 16.0, 1.5);
      // The break was needed: one more line would have reached below the margin.
      EXPECT_GT(r.top + (perPage + 1) * pitch, r.bottom - kPointTolerance);
    } else if (p + 1 < pdf.pages.size()) {
      EXPECT_EQ(lines.size(), perPage);
    }
    EXPECT_NEAR(lines[0].front().yMin, r.top, kPointTolerance);
    double leftmost = 1e9;
    for (std::size_t i = 0; i < lines.size(); ++i, ++index) {
      ASSERT_LT(index, want.Count());
      EXPECT_EQ(withoutSpaces(LineText(lines[i])), withoutSpaces(ToUtf8(want[index])))
          << "line " << index;
      EXPECT_NEAR(lines[i].front().yMin, r.top + i * pitch, kPointTolerance) << "line " << index;
      for (const auto& w : lines[i]) {
        EXPECT_GE(w.xMin, r.left - kPointTolerance) << w.text;
        EXPECT_LE(w.xMax, r.right + kPointTolerance) << w.text;
        EXPECT_GE(w.yMin, r.top - kPointTolerance) << w.text;
        EXPECT_LE(w.yMax, r.bottom + kPointTolerance) << w.text;
      }
      leftmost = std::min(leftmost, lines[i].front().xMin);
    }
    EXPECT_NEAR(leftmost, r.left, kPointTolerance);
  }
  EXPECT_EQ(index, want.Count());
  // The printer object is back to a one-to-one mapping and 16 point type.
  EXPECT_EQ(Printer()->Canvas().Font().Size(), 16);
  EXPECT_FALSE(Printer()->Printing());
}

INSTANTIATE_TEST_SUITE_P(
    Printers, PrintTestFile,
    testing::Values(
        PrinterCase{"A4At600", R"("resolution": [600, 600], "margins": [42, 42, 42, 42])"},
        PrinterCase{"A4At600By300", R"("resolution": [600, 300], "margins": [42, 30, 42, 30])"},
        PrinterCase{"LetterAt300NoBorder", R"("resolution": [300, 300], "defaults": {"paper": 1})"},
        PrinterCase{"A4At600AsymmetricBorder",
                    R"("resolution": [600, 600], "margins": [30, 60, 50, 120])"},
        PrinterCase{"A4LandscapeAt600By300",
                    R"("resolution": [600, 300], "margins": [42, 30, 42, 60],
                       "fields": ["DM_ORIENTATION", "DM_PAPERSIZE"])",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarginCase {
  const char* name;
  int resolutionX, resolutionY;  // across and down the paper
  int left, top, right, bottom;  // pixels
};

class MarginPixels : public PrintRoutine, public testing::WithParamInterface<MarginCase> {};

// The memo's margins (20, 30, 20 and 25 mm) become pixels along each axis by
// that axis's resolution, truncated: across the paper by the resolution
// across it, down by the one down it.
TEST_P(MarginPixels, TruncatedPerAxis) {
  const MarginCase& c = GetParam();
  install(R"("resolution": [)" + std::to_string(c.resolutionX) + ", " +
          std::to_string(c.resolutionY) + "]");
  EXPECT_EQ(demo::mmToPixelsX(setPrt_.get(), demo::kLeftMarginMm), c.left);
  EXPECT_EQ(demo::mmToPixelsY(setPrt_.get(), demo::kTopMarginMm), c.top);
  EXPECT_EQ(demo::mmToPixelsX(setPrt_.get(), demo::kRightMarginMm), c.right);
  EXPECT_EQ(demo::mmToPixelsY(setPrt_.get(), demo::kBottomMarginMm), c.bottom);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, MarginPixels,
                         testing::Values(MarginCase{"At600", 600, 600, 472, 708, 472, 590},
                                         MarginCase{"At600By300", 600, 300, 472, 354, 472, 295},
                                         MarginCase{"At300By600", 300, 600, 236, 708, 236, 590}),
                         [](const auto& info) { return std::string(info.param.name); });

// SetViewPortOffset maps the paper into the offsets, counted from the paper's
// edges on a printer with an unprintable border, and scales the font by the
// page's shrink; four zeros give back one-to-one and keep the height.
TEST_F(PrintRoutine, ViewPortOffsetMapsAndScales) {
  install(R"("resolution": [600, 600], "margins": [30, 60, 50, 120])");
  TFont& font = Printer()->Canvas().Font();
  HDC dc = Printer()->Canvas().Handle();
  font.Height(-133);
  const int H = setPrt_->PaperHeight();
  const int offX = setPrt_->LeftOffset(), offY = setPrt_->TopOffset();
  ASSERT_NEAR(offX, 3 * 600 / 25.4, 1);  // 3 mm and 6 mm at 600 ppi
  ASSERT_NEAR(offY, 6 * 600 / 25.4, 1);
  demo::SetViewPortOffset(setPrt_.get(), 472, 708, 472, 590);
  POINT corners[2] = {{0, 0}, {setPrt_->PaperWidth(), H}};
  LPtoDP(dc, corners, 2);
  EXPECT_EQ(corners[0].x, 472 - offX);
  EXPECT_EQ(corners[0].y, 708 - offY);
  EXPECT_EQ(corners[1].x, setPrt_->PaperWidth() - 472 - offX);
  EXPECT_EQ(corners[1].y, H - 590 - offY);
  // 297 mm of paper printed into 297 - 30 - 25 = 242 mm: -133 * 297 / 242,
  // truncated toward zero.
  ASSERT_EQ(H, 7016);  // 297 mm at 600 ppi
  EXPECT_EQ(font.Height(), -163);
  const int scaled = font.Height();
  demo::SetViewPortOffset(setPrt_.get(), 0, 0, 0, 0);
  POINT p[1] = {{1000, 2000}};
  LPtoDP(dc, p, 1);
  EXPECT_EQ(p[0].x, 1000);
  EXPECT_EQ(p[0].y, 2000);
  EXPECT_EQ(font.Height(), scaled);
}

// Margins narrower than the printer's unprintable border: no text goes
// outside the printable area and none is lost; lines start at its corner.
TEST_F(PrintRoutine, MarginsInsideTheBorderKeepTextPrintable) {
  install(R"("resolution": [600, 600], "margins": [300, 400, 300, 300])");
  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), u"\nsecond line\nthird line", nullptr, nullptr));
  const Rect area = printableRect();
  EXPECT_NEAR(area.left, 30 * kPointsPerMm, kPointTolerance);
  EXPECT_NEAR(area.top, 40 * kPointsPerMm, kPointTolerance);
  auto pdf = ReadPdf(pdfs().at(0));
  ASSERT_EQ(pdf.pages.size(), 1u);
  auto lines = Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(LineText(lines[0]), "second line");
  EXPECT_EQ(LineText(lines[1]), "third line");
  EXPECT_NEAR(lines[0].front().xMin, area.left, kPointTolerance);
  // The empty first line keeps its place: the second line is one pitch down.
  const double pitch = lines[1].front().yMin - lines[0].front().yMin;
  EXPECT_NEAR(lines[0].front().yMin, area.top + pitch, kPointTolerance);
  for (const auto& w : pdf.pages[0].words) {
    EXPECT_GE(w.xMin, area.left - kPointTolerance) << w.text;
    EXPECT_GE(w.yMin, area.top - kPointTolerance) << w.text;
    EXPECT_LE(w.xMax, area.right + kPointTolerance) << w.text;
  }
}

// On a business card (85 x 54 mm) the top and bottom margins (30 and 25 mm)
// would take more than the paper's height: they shrink in proportion to
// half of it (14.7 and 12.3 mm), the left and right ones fit and stay, and
// the memo prints inside them, every line in order.
TEST_F(PrintRoutine, MarginsShrinkInProportionOnSmallPaper) {
  backend_ = testsupport::InstallPrinters(testsupport::Description(
      "Card", {R"({"name": "Card", "resolution": [600, 600], "margins": [20, 20, 20, 20],
                   "papers": [{"number": 300, "name": "Card", "width": 850, "height": 540}]})"}));
  setPrt_ = std::make_unique<zm::TzmSetPrinter>(nullptr);
  setPrt_->PrinterName(u"Card");
  const demo::FittedMargins m = demo::FitMargins(setPrt_.get(), demo::MemoLayout(), 100, 100);
  EXPECT_TRUE(m.Shrunk);
  EXPECT_EQ(m.Left, demo::mmToPixelsX(setPrt_.get(), 20));
  EXPECT_EQ(m.Right, m.Left);
  EXPECT_NEAR(m.Top + m.Bottom, setPrt_->PaperHeight() / 2, 1);
  EXPECT_NEAR(static_cast<double>(m.Top) / m.Bottom, 30.0 / 25.0, 0.01);

  String text;
  for (int i = 1; i <= 9; ++i) text += u"line " + IntToStr(i) + u"\n";
  std::string notice;
  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), text, nullptr, nullptr, u"テスト文書", nullptr,
                              demo::MemoLayout(), &notice));
  EXPECT_NE(notice.find("printed inside 20, 14.7, 20 and 12.3 mm"), std::string::npos) << notice;
  auto pdf = ReadPdf(pdfs().at(0));
  int next = 1;
  for (const auto& page : pdf.pages) {
    auto lines = Lines(page);
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines.front().front().yMin, 14.7 * kPointsPerMm, kPointTolerance);
    for (const auto& line : lines) {
      EXPECT_EQ(LineText(line), "line " + std::to_string(next++));
      EXPECT_NEAR(line.front().xMin, 20 * kPointsPerMm, kPointTolerance);
      EXPECT_LE(line.back().yMax, (54 - 12.3) * kPointsPerMm + kPointTolerance);
    }
  }
  EXPECT_EQ(next, 10);
}

// An empty memo still gives a job, with no lines in it.
TEST_F(PrintRoutine, EmptyMemoGivesAnEmptyJob) {
  install("");
  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), u"", nullptr, nullptr));
  auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  auto pdf = ReadPdf(files[0]);
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_TRUE(pdf.pages[0].words.empty());
}

struct FailureCase {
  const char* name;
  testsupport::Call call;
};

class ChannelFailure : public PrintRoutine, public testing::WithParamInterface<FailureCase> {};

// A failing channel shows "印刷エラー" with the caption "印刷" and the
// exclamation icon, owned by the form; no document is left behind.
TEST_P(ChannelFailure, ShowsThePrintError) {
  install("");
  testsupport::Spooler().Fail(GetParam().call, -1);
  TComponent owner(nullptr);
  EXPECT_FALSE(demo::PrintMemo(setPrt_.get(), u"一行目\nline two\n", &owner, nullptr));
  testsupport::Spooler().Clear();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"印刷エラー");
  EXPECT_EQ(boxes_[0].caption, u"印刷");
  EXPECT_EQ(boxes_[0].flags, MB_ICONEXCLAMATION);
  EXPECT_TRUE(pdfs().empty());
  EXPECT_FALSE(Printer()->Printing());
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelFailure,
                         testing::Values(FailureCase{"StartDoc", testsupport::Call::OpenJob},
                                         FailureCase{"WriteJob", testsupport::Call::WriteJob}),
                         [](const auto& info) { return std::string(info.param.name); });

// A click during printing re-enters the routine: the printer object refuses
// the printer switch and the second job (which reports the print error), and
// the first job comes out whole, exactly as it does without the click.
TEST_F(PrintRoutine, ReentrantClickLeavesTheFirstJobIntact) {
  install(R"("resolution": [600, 600])");
  String text;
  for (int i = 1; i <= 60; ++i) text += u"行 " + IntToStr(i) + u" line\n";
  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), text, nullptr, nullptr));
  auto clean = ReadPdf(pdfs().at(0));

  int line = 0;
  bool switchRefused = false, secondResult = true;
  auto processMessages = [&] {
    if (++line != 5) return;
    // What the second click's dialog would do, then the rest of its handler.
    try {
      Printer()->PrinterIndex(1);
    } catch (const EPrinter&) {
      switchRefused = true;
    }
    secondResult = demo::PrintMemo(setPrt_.get(), u"intruder\n", nullptr, nullptr);
  };
  ASSERT_TRUE(demo::PrintMemo(setPrt_.get(), text, nullptr, processMessages));
  EXPECT_TRUE(switchRefused);
  EXPECT_FALSE(secondResult);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"印刷エラー");
  auto files = pdfs();
  ASSERT_EQ(files.size(), 2u);
  auto reentered = ReadPdf(files[1]);
  ASSERT_EQ(reentered.pages.size(), clean.pages.size());
  for (std::size_t p = 0; p < clean.pages.size(); ++p) {
    ASSERT_EQ(reentered.pages[p].words.size(), clean.pages[p].words.size());
    for (std::size_t i = 0; i < clean.pages[p].words.size(); ++i) {
      const auto &a = clean.pages[p].words[i], &b = reentered.pages[p].words[i];
      EXPECT_EQ(a.text, b.text);
      EXPECT_NEAR(a.xMin, b.xMin, 0.01);
      EXPECT_NEAR(a.yMin, b.yMin, 0.01);
      EXPECT_NEAR(a.yMax, b.yMax, 0.01);
    }
  }
}
