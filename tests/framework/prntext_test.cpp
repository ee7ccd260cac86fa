#include "framework/PrnText.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// A 600 dpi A4 printer with an unprintable border of 5, 4, 5 and 6 mm.
class PrinterChannel : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    backend_ = testsupport::InstallPrinters(testsupport::Description(
        "P", {testsupport::PrinterJson(
                 "P", R"("resolution": [600, 600], "margins": [50, 40, 50, 60])")}));
    Printer()->Title = u"Channel 文書";
    Printer()->Canvas().Font().Size(12);
  }
  std::string spool() const { return backend_->SpoolDir(); }
  // Device pixels to points on the page, from the printable corner.
  double ptX(double devX) {
    HDC dc = Printer()->Handle();
    return (GetDeviceCaps(dc, PHYSICALOFFSETX) + devX) * 72.0 / GetDeviceCaps(dc, LOGPIXELSX);
  }
  double ptY(double devY) {
    HDC dc = Printer()->Handle();
    return (GetDeviceCaps(dc, PHYSICALOFFSETY) + devY) * 72.0 / GetDeviceCaps(dc, LOGPIXELSY);
  }
  // The channel's line pitch in device pixels for the canvas font (MM_TEXT).
  int linePitch() {
    Printer()->Canvas().TextHeight(u"0");
    TEXTMETRICW tm{};
    GetTextMetricsW(Printer()->Handle(), &tm);
    return tm.tmHeight + tm.tmExternalLeading;
  }
  std::shared_ptr<virt::VirtualBackend> backend_;
};

std::string lineName(int i) { return "Line " + std::to_string(i) + " 行"; }

}  // namespace

// Lines go one per line, in order, from the printable area's corner, in a
// job titled with the printer's Title.
TEST_F(PrinterChannel, LinesInOrderFromPrintableCorner) {
  const int pitch = linePitch();
  {
    TPrinterText prn;
    prn.Rewrite();
    for (int i = 1; i <= 5; ++i) prn.WriteLn(FromUtf8(lineName(i)));
    prn.Close();
  }
  auto files = PdfFiles(spool());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "000001-Channel 文書.pdf");
  auto pdf = ReadPdf(files[0]);
  EXPECT_EQ(pdf.title, "Channel 文書");
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_NEAR(pdf.pages[0].width, 595.3, 0.5);  // A4
  EXPECT_NEAR(pdf.pages[0].height, 841.9, 0.5);
  auto lines = Lines(pdf.pages[0]);
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LineText(lines[i]), lineName(i + 1));
    EXPECT_NEAR(lines[i].front().xMin, ptX(0), kPointTolerance);
    EXPECT_NEAR(lines[i].front().yMin, ptY(i * pitch), kPointTolerance);
    // 12 pt text: the word box is about one em high.
    EXPECT_NEAR(lines[i].front().yMax - lines[i].front().yMin, 12.0, 1.5);
  }
}

// A new page begins exactly when the next line would reach below the
// printable area; no empty page follows the last line.
TEST_F(PrinterChannel, PageBreaksWhereTheNextLineDoesNotFit) {
  const int pitch = linePitch();
  const int perPage = Printer()->PageHeight() / pitch;
  const int total = 2 * perPage;  // fills two pages exactly
  {
    TPrinterText prn;
    prn.Rewrite();
    for (int i = 1; i <= total; ++i) prn.WriteLn(FromUtf8(lineName(i)));
    prn.Close();
  }
  auto files = PdfFiles(spool());
  ASSERT_EQ(files.size(), 1u);
  auto pdf = ReadPdf(files[0]);
  ASSERT_EQ(pdf.pages.size(), 2u);
  int n = 0;
  for (const auto& page : pdf.pages) {
    auto lines = Lines(page);
    ASSERT_EQ(static_cast<int>(lines.size()), perPage);
    for (const auto& l : lines) {
      EXPECT_EQ(LineText(l), lineName(++n));
      EXPECT_LE(l.front().yMax, ptY(Printer()->PageHeight()) + kPointTolerance);
    }
  }
}

// Under an anisotropic mapping the lines start at the viewport's origin and
// break pages at the viewport's bottom; a line wider than the viewport wraps
// at a space and keeps every word inside it.
TEST_F(PrinterChannel, FollowsTheMappingAndWrapsLongLines) {
  const int left = 600, top = 900, width = 3000, height = 1500;  // device pixels
  std::string longLine;
  for (int i = 1; i <= 40; ++i)
    longLine += (i > 1 ? " " : "") + std::string("word") + std::to_string(i);
  {
    TPrinterText prn;
    prn.Rewrite();
    HDC dc = Printer()->Canvas().Handle();
    // Logical units are half a device pixel.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 2 * width, 2 * height, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
    SetViewportOrgEx(dc, left, top, nullptr);
    Printer()->Canvas().Font().Height(2 * Printer()->Canvas().Font().Height());
    for (int i = 0; i < 4; ++i) prn.WriteLn(FromUtf8(longLine));
    prn.Close();
  }
  auto files = PdfFiles(spool());
  ASSERT_EQ(files.size(), 1u);
  auto pdf = ReadPdf(files[0]);
  ASSERT_GE(pdf.pages.size(), 2u);
  std::string all;
  for (const auto& page : pdf.pages) {
    auto lines = Lines(page);
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines.front().front().xMin, ptX(left), kPointTolerance);
    EXPECT_NEAR(lines.front().front().yMin, ptY(top), kPointTolerance);
    for (const auto& l : lines) {
      EXPECT_NEAR(l.front().xMin, ptX(left), kPointTolerance);
      for (const auto& w : l) {
        EXPECT_LE(w.xMax, ptX(left + width) + kPointTolerance) << w.text;
        EXPECT_LE(w.yMax, ptY(top + height) + kPointTolerance) << w.text;
      }
      all += (all.empty() ? "" : " ") + LineText(l);
    }
  }
  std::string want;
  for (int i = 0; i < 4; ++i) want += (i ? " " : "") + longLine;
  EXPECT_EQ(all, want);
}

// A part that takes the room to the last pixel stays on its line; a unit more
// goes to the next.
TEST_F(PrinterChannel, ExactFitStaysOnTheLine) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"aaaaaaaa", {"aaaaaaaa", "next"}},
      {"aaaaaaaaaaaa", {"aaaaaaaa", "aaaa", "next"}},
      {"aaaaaaaaaaaaaaaa", {"aaaaaaaa", "aaaaaaaa", "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& f : PdfFiles(spool())) std::filesystem::remove(f);
    {
      TPrinterText prn;
      prn.Rewrite();
      HDC dc = Printer()->Canvas().Handle();
      const int room = Printer()->Canvas().TextWidth(u"aaaaaaaa");
      ASSERT_GT(room, 0);
      // One logical unit a device pixel, the line exactly eight letters wide.
      SetMapMode(dc, MM_ANISOTROPIC);
      SetWindowExtEx(dc, room, 5000, nullptr);
      SetViewportExtEx(dc, room, 5000, nullptr);
      SetViewportOrgEx(dc, 0, 0, nullptr);
      prn.WriteLn(FromUtf8(c.text));
      prn.WriteLn(u"next");
      prn.Close();
    }
    auto files = PdfFiles(spool());
    ASSERT_EQ(files.size(), 1u);
    auto pdf = ReadPdf(files[0]);
    ASSERT_EQ(pdf.pages.size(), 1u);
    std::vector<std::string> got;
    for (const auto& l : Lines(pdf.pages[0])) got.push_back(LineText(l));
    EXPECT_EQ(got, c.lines);
  }
}

// Opening and closing with nothing written gives a job of one empty page.
TEST_F(PrinterChannel, EmptyJob) {
  TPrinterText prn;
  prn.Rewrite();
  prn.Close();
  auto files = PdfFiles(spool());
  ASSERT_EQ(files.size(), 1u);
  auto pdf = ReadPdf(files[0]);
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_TRUE(pdf.pages[0].words.empty());
}

// A second job is refused while one runs, and the first one is delivered whole.
TEST_F(PrinterChannel, SecondJobRefusedFirstIntact) {
  TPrinterText first;
  first.Rewrite();
  first.WriteLn(u"before");
  TPrinterText second;
  EXPECT_THROW(second.Rewrite(), EInOutError);
  EXPECT_THROW(first.Rewrite(), EInOutError);
  EXPECT_THROW(second.WriteLn(u"stray"), EInOutError);
  EXPECT_THROW(second.Close(), EInOutError);
  first.WriteLn(u"after");
  first.Close();
  EXPECT_THROW(first.Close(), EInOutError);
  auto files = PdfFiles(spool());
  ASSERT_EQ(files.size(), 1u);
  auto lines = Lines(ReadPdf(files[0]).pages.at(0));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(LineText(lines[0]), "before");
  EXPECT_EQ(LineText(lines[1]), "after");
}

// A channel dropped while open leaves no document behind and the printer free.
TEST_F(PrinterChannel, DroppedChannelLeavesNothing) {
  {
    TPrinterText prn;
    prn.Rewrite();
    prn.WriteLn(u"never delivered");
  }
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_TRUE(std::filesystem::is_empty(spool()));
}

struct FaultCase {
  const char* name;
  testsupport::Call call;
};

class ChannelFault : public PrinterChannel, public testing::WithParamInterface<FaultCase> {};

// A failing job start or document write surfaces as EInOutError, and the
// failed job leaves no file, not even a partial one.
TEST_P(ChannelFault, RaisesInOutErrorAndLeavesNoFile) {
  testsupport::Spooler().Fail(GetParam().call, -1);
  bool raised = false;
  TPrinterText prn;
  try {
    prn.Rewrite();
    for (int i = 0; i < 200; ++i) prn.WriteLn(u"some text to push bytes out");
    prn.Close();
  } catch (const EInOutError&) {
    raised = true;
    if (prn.IsOpen()) {
      EXPECT_THROW(prn.Close(), EInOutError);
    }
  }
  testsupport::Spooler().Clear();
  EXPECT_TRUE(raised);
  EXPECT_FALSE(Printer()->Printing());
  std::error_code ec;
  EXPECT_TRUE(!std::filesystem::exists(spool(), ec) || std::filesystem::is_empty(spool()));
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelFault,
                         testing::Values(FaultCase{"StartDoc", testsupport::Call::OpenJob},
                                         FaultCase{"WriteJob", testsupport::Call::WriteJob}),
                         [](const auto& info) { return std::string(info.param.name); });
