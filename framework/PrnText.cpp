#include "framework/PrnText.h"

#include <algorithm>
#include <vector>

#include "printsys/dc.h"

namespace framework {
namespace {

using namespace printsys;

// Runs F, turning the printer object's refusals into the channel's own error.
template <typename F>
auto io(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const EPrinter& e) {
    throw EInOutError(e.Message());
  }
}

bool isSurrogateTail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The next code-point boundary after I.
std::size_t nextBoundary(const String& s, std::size_t i) {
  ++i;
  while (i < s.size() && isSurrogateTail(s[i])) ++i;
  return i;
}

}  // namespace

TPrinterText::TPrinterText(TPrinter* Printer) : printer_(Printer ? Printer : framework::Printer()) {}

TPrinterText::~TPrinterText() {
  if (open_) printer_->Abort();
}

void TPrinterText::Rewrite() {
  if (open_) throw EInOutError(u"The printer channel is already open");
  io([&] { printer_->BeginDoc(); });
  open_ = true;
  pending_ = false;
  x_ = 0;
  y_ = 0;
}

int TPrinterText::lineHeight() {
  TCanvas& c = printer_->Canvas();
  c.SelectFont();
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(c.Handle(), &tm)) throw EInOutError(u"The printer font cannot be measured");
  return std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
}

int TPrinterText::rightLimit() {
  HDC dc = printer_->Canvas().Handle();
  int limit = GetDeviceCaps(dc, HORZRES);
  SIZE ext{};
  POINT org{};
  if (GetMapMode(dc) == MM_ANISOTROPIC && GetViewportExtEx(dc, &ext) && GetViewportOrgEx(dc, &org) &&
      ext.cx > 0)
    limit = std::min<int>(limit, org.x + ext.cx);
  return limit;
}

int TPrinterText::bottomLimit() {
  HDC dc = printer_->Canvas().Handle();
  int limit = GetDeviceCaps(dc, VERTRES);
  SIZE ext{};
  POINT org{};
  if (GetMapMode(dc) == MM_ANISOTROPIC && GetViewportExtEx(dc, &ext) && GetViewportOrgEx(dc, &org) &&
      ext.cy > 0)
    limit = std::min<int>(limit, org.y + ext.cy);
  return limit;
}

bool TPrinterText::fits(int Y) {
  POINT bottom{0, Y + lineHeight()};
  LPtoDP(printer_->Canvas().Handle(), &bottom, 1);
  return bottom.y <= bottomLimit();
}

void TPrinterText::startPendingPage() {
  if (!pending_) return;
  io([&] { printer_->NewPage(); });
  pending_ = false;
  y_ = 0;
}

void TPrinterText::keepInsidePrintableArea() {
  HDC dc = printer_->Canvas().Handle();
  POINT at{x_, y_};
  LPtoDP(dc, &at, 1);
  if (at.x >= 0 && at.y >= 0) return;
  // A mapping may put the start left of or above the printable corner (a
  // margin narrower than the unprintable border); start at the corner instead.
  POINT corner{std::max<int>(at.x, 0), std::max<int>(at.y, 0)};
  DPtoLP(dc, &corner, 1);
  for (int guard = 0; guard < 4; ++guard) {  // rounding may land a pixel short
    POINT back = corner;
    LPtoDP(dc, &back, 1);
    if (back.x >= 0 && back.y >= 0) break;
    if (back.x < 0) ++corner.x;
    if (back.y < 0) ++corner.y;
  }
  if (at.x < 0) x_ = corner.x;
  if (at.y < 0) y_ = corner.y;
}

std::size_t TPrinterText::fitting(const String& Text, int X, int Limit) {
  HDC dc = printer_->Canvas().Handle();
  auto rightEdge = [&](std::size_t n) {
    POINT p{X + printer_->Canvas().TextWidth(Text.substr(0, n)), 0};
    LPtoDP(dc, &p, 1);
    return p.x;
  };
  if (rightEdge(Text.size()) <= Limit) return Text.size();
  // Ends of the first 1, 2, ... code points; widths grow with the prefix, so
  // bisect for the longest prefix that fits (lo fits, hi does not).
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < Text.size(); i = nextBoundary(Text, i)) ends.push_back(nextBoundary(Text, i));
  std::size_t lo = 0, hi = ends.size();
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (rightEdge(ends[mid - 1]) <= Limit) lo = mid;
    else hi = mid;
  }
  return lo == 0 ? 0 : ends[lo - 1];
}

void TPrinterText::Write(const String& Text) {
  if (!open_) throw EInOutError(u"The printer channel is not open for output");
  io([&] {
    String rest = Text;
    while (!rest.empty()) {
      startPendingPage();
      keepInsidePrintableArea();
      std::size_t n = fitting(rest, x_, rightLimit());
      if (n < rest.size()) {
        if (n == 0 && x_ > 0) {  // nothing more fits on this line
          newLine();
          continue;
        }
        if (n == 0) n = nextBoundary(rest, 0);  // even one character is too wide
        // Break after the last space that fits, so words stay whole.
        std::size_t space = rest.rfind(u' ', n - 1);
        if (space != String::npos && space > 0) n = space + 1;
      }
      const String piece = rest.substr(0, n);
      printer_->Canvas().TextOut(x_, y_, piece);
      rest.erase(0, n);
      if (rest.empty()) {
        x_ += printer_->Canvas().TextWidth(piece);
      } else {
        newLine();
      }
    }
  });
}

void TPrinterText::newLine() {
  // A line that was waiting for its page still takes its place there.
  startPendingPage();
  keepInsidePrintableArea();  // an empty line keeps its place too
  x_ = 0;
  y_ += lineHeight();
  if (!fits(y_)) pending_ = true;
}

void TPrinterText::WriteLn(const String& Text) {
  Write(Text);
  io([&] { newLine(); });
}

void TPrinterText::Close() {
  if (!open_) throw EInOutError(u"The printer channel is not open");
  open_ = false;
  pending_ = false;
  io([&] { printer_->EndDoc(); });
}

}  // namespace framework
