#include "printjob/PrintMemo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "framework/PrnText.h"
#include "printsys/dc.h"
#include "printsys/winspool.h"

namespace demo {
namespace {

using framework::Printer;
using framework::String;

int mmToPixels(int AValue, int Resolution) {
  // An integer product, divided in floating point, truncated toward zero.
  const std::int64_t product = static_cast<std::int64_t>(AValue) * Resolution;
  return static_cast<int>(std::trunc(static_cast<double>(product) / 25.4));
}

// Millimetres that need not be whole, by the same rule.
int mmToPixels(double AValue, int Resolution) {
  return static_cast<int>(std::trunc(AValue * Resolution / 25.4));
}

// Millimetres to a tenth, without ".0" unless Always.
std::string mm(double Value, bool Always = false) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", Value);
  std::string s = buf;
  if (!Always && s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// "62.0 × 29.0 mm"
std::string paperText(int Width, int Height, int Across, int Down) {
  return mm(Across > 0 ? Width * 25.4 / Across : 0, true) + " × " +
         mm(Down > 0 ? Height * 25.4 / Down : 0, true) + " mm";
}

// "20, 30, 20 and 25 mm"
std::string marginsText(double L, double T, double R, double B) {
  return mm(L) + ", " + mm(T) + ", " + mm(R) + " and " + mm(B) + " mm";
}

// One direction of the page: the paper's length, where its printable part
// starts and how long it is, the two margins (pixels in from either edge),
// and the room a line needs. Shrinks the margins as FitMargins says; false
// when even none leave the room.
bool fitAxis(int Paper, int Offset, int Printable, int& A, int& B, int Need) {
  auto room = [&](long long a, long long b) {
    return std::min<long long>(Offset + Printable, Paper - b) - std::max<long long>(a, Offset);
  };
  if (Printable < Need) return false;
  const long long sum = static_cast<long long>(A) + B;
  if (2 * sum > Paper) {
    A = static_cast<int>(A * static_cast<long long>(Paper) / (2 * sum));
    B = static_cast<int>(B * static_cast<long long>(Paper) / (2 * sum));
  }
  if (room(A, B) >= Need) return true;
  // Without margins the printable part is the room; find the largest share
  // of the margins, in thousandths, that still leaves enough.
  int lo = 0, hi = 1000;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (room(A * static_cast<long long>(mid) / 1000, B * static_cast<long long>(mid) / 1000) >=
        Need)
      lo = mid;
    else
      hi = mid - 1;
  }
  A = static_cast<int>(A * static_cast<long long>(lo) / 1000);
  B = static_cast<int>(B * static_cast<long long>(lo) / 1000);
  return true;
}

}  // namespace

FittedMargins FitMargins(zm::TzmSetPrinter* ASetPrt, const MemoLayout& Layout, int LineHeight,
                         int LineWidth) {
  const int across = ASetPrt->YResolution(), down = ASetPrt->XResolution();
  FittedMargins m;
  m.Left = mmToPixels(Layout.LeftMm, across);
  m.Top = mmToPixels(Layout.TopMm, down);
  m.Right = mmToPixels(Layout.RightMm, across);
  m.Bottom = mmToPixels(Layout.BottomMm, down);
  const FittedMargins asked = m;
  const int W = ASetPrt->PaperWidth(), H = ASetPrt->PaperHeight();
  if (!fitAxis(W, ASetPrt->LeftOffset(), ASetPrt->PageWidth(), m.Left, m.Right, LineWidth) ||
      !fitAxis(H, ASetPrt->TopOffset(), ASetPrt->PageHeight(), m.Top, m.Bottom, LineHeight)) {
    const std::string text =
        "the paper (" + paperText(W, H, across, down) + ") cannot hold one line of " +
        std::to_string(Layout.FontSize) + " pt type, not even with its margins (" +
        marginsText(Layout.LeftMm, Layout.TopMm, Layout.RightMm, Layout.BottomMm) + ") left out";
    throw framework::EInOutError(framework::FromUtf8(text));
  }
  m.Shrunk = m.Left != asked.Left || m.Top != asked.Top || m.Right != asked.Right ||
             m.Bottom != asked.Bottom;
  return m;
}

int mmToPixelsX(zm::TzmSetPrinter* ASetPrt, int AValue) {
  return mmToPixels(AValue, ASetPrt->YResolution());
}

int mmToPixelsY(zm::TzmSetPrinter* ASetPrt, int AValue) {
  return mmToPixels(AValue, ASetPrt->XResolution());
}

void SetViewPortOffset(zm::TzmSetPrinter* ASetPrt, int ALeft, int ATop, int ARight, int ABottom) {
  using namespace printsys;
  const int W = ASetPrt->PaperWidth();
  const int H = ASetPrt->PaperHeight();
  framework::TCanvas& canvas = Printer()->Canvas();
  HDC dc = canvas.Handle();
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, W, H, nullptr);
  SetViewportExtEx(dc, W - ALeft - ARight, H - ATop - ABottom, nullptr);
  // Device pixels count from the printable area's corner; the offsets count
  // from the paper's edges. Four zeros give back the device's own mapping.
  const bool restore = ALeft == 0 && ATop == 0 && ARight == 0 && ABottom == 0;
  const int originX = restore ? 0 : ALeft - ASetPrt->LeftOffset();
  const int originY = restore ? 0 : ATop - ASetPrt->TopOffset();
  SetViewportOrgEx(dc, originX, originY, nullptr);
  const int printedHeight = H - ATop - ABottom;
  if (printedHeight != 0) {
    const std::int64_t product = static_cast<std::int64_t>(canvas.Font().Height()) * H;
    canvas.Font().Height(static_cast<int>(product / printedHeight));
  }
}

namespace {

// The room one line of the canvas font needs on the device, in pixels: its
// height and the width of a full-width character, with a pixel or two to
// spare for the rounding of the scaled font.
void measureLine(framework::TCanvas& Canvas, int& Height, int& Width) {
  using namespace printsys;
  SetLastError(0);
  try {
    Canvas.SelectFont();
  } catch (const framework::EPrinter&) {
    // Said as a failed print, with the print system's reason (a font with no
    // height at a very low resolution, say), not as a bare canvas error.
    const std::string why = LastErrorText();
    throw framework::EInOutError(why.empty() ? u"The canvas font cannot be selected"
                                             : framework::FromUtf8(why));
  }
  HDC dc = Canvas.Handle();
  TEXTMETRICW tm{};
  SIZE em{};
  if (!GetTextMetricsW(dc, &tm) || !GetTextExtentPoint32W(dc, u"\uFF2D", 1, &em))
    throw framework::EInOutError(u"The printer font cannot be measured");
  POINT p[2] = {{0, 0}, {em.cx, tm.tmHeight + tm.tmExternalLeading}};
  LPtoDP(dc, p, 2);
  Height = std::abs(p[1].y - p[0].y) + 2;
  Width = std::abs(p[1].x - p[0].x) + 2;
}

}  // namespace

bool PrintMemo(zm::TzmSetPrinter* ASetPrt, const String& Text, framework::TComponent* Owner,
               const std::function<void()>& ProcessMessages, const String& Title, String* Failure,
               const MemoLayout& Layout, std::string* Notice) {
  framework::TStringList lines;
  lines.Text(Text);
  int next = 0;
  return PrintMemoLines(
      ASetPrt,
      [&](String& Line) {
        if (next >= lines.Count()) return false;
        Line = lines[next++];
        return true;
      },
      Owner, ProcessMessages, Title, Failure, Layout, Notice);
}

bool PrintMemoLines(zm::TzmSetPrinter* ASetPrt, const LineSource& NextLine,
                    framework::TComponent* Owner, const std::function<void()>& ProcessMessages,
                    const String& Title, String* Failure, const MemoLayout& Layout,
                    std::string* Notice) {
  framework::TPrinter* printer = Printer();
  const int fontSize = Layout.FontSize;
  // A click while a job prints re-enters here; that job keeps its title and
  // font, and opening the channel below is refused.
  const bool busy = printer->Printing();
  if (!busy) {
    printer->Title = Title;
    printer->Canvas().Font().Size(fontSize);
  }
  framework::TPrinterText prn(printer);
  try {
    if (busy) prn.Rewrite();  // refused, before anything of the running job is touched
    // Measured before the job starts, so a paper too small for one line
    // leaves no job behind.
    int lineHeight = 0, lineWidth = 0;
    measureLine(printer->Canvas(), lineHeight, lineWidth);
    const FittedMargins m = FitMargins(ASetPrt, Layout, lineHeight, lineWidth);
    if (m.Shrunk && Notice) {
      const int across = ASetPrt->YResolution(), down = ASetPrt->XResolution();
      *Notice = "the margins of " +
                marginsText(Layout.LeftMm, Layout.TopMm, Layout.RightMm, Layout.BottomMm) +
                " do not fit the paper (" +
                paperText(ASetPrt->PaperWidth(), ASetPrt->PaperHeight(), across, down) +
                "); printed inside " +
                marginsText(m.Left * 25.4 / across, m.Top * 25.4 / down, m.Right * 25.4 / across,
                            m.Bottom * 25.4 / down) +
                " instead";
    }
    prn.Rewrite();
    try {
      SetViewPortOffset(ASetPrt, m.Left, m.Top, m.Right, m.Bottom);
      String line;
      while (NextLine(line)) {
        prn.WriteLn(line);
        if (ProcessMessages) ProcessMessages();
      }
      SetViewPortOffset(ASetPrt, 0, 0, 0, 0);
      printer->Canvas().Font().Size(fontSize);
    } catch (...) {
      // Closing is the job's clean-up; its own failure takes the place of
      // the error that brought us here.
      if (prn.IsOpen()) prn.Close();
      throw;
    }
    prn.Close();
  } catch (const framework::EInOutError& e) {
    if (Failure) *Failure = e.Message();
    framework::MessageBox(Owner, u"印刷エラー", u"印刷", framework::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace demo
