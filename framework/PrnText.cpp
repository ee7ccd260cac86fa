#include "framework/PrnText.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uvernum.h>

#include "framework/icu_lazy.h"
#include "printsys/dc.h"
#include "printsys/lazy.h"
#include "printsys/winspool.h"

// ICU is loaded when a run of text first needs a character's break property.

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

// Text is measured and drawn in runs of at most this many UTF-16 units, so a
// line of any length costs time in proportion to its length and memory in
// proportion to a run.
constexpr std::size_t kRunUnits = 1024;

bool isSurrogateTail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char32_t codePointAt(const String& s, std::size_t i) {
  char32_t c = s[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && isSurrogateTail(s[i + 1]))
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  return c;
}

// Whether a run may end before unit I (0 < I < size) without splitting what
// is drawn as one character: a surrogate pair, a base and its marks, a
// joined sequence.
bool runMayEndAt(const String& s, std::size_t i) {
  if (isSurrogateTail(s[i])) return false;
  const int gcb = ZM_LAZY(ZM_SONAME_ICUUC, u_getIntPropertyValue)(codePointAt(s, i),
                                                                  UCHAR_GRAPHEME_CLUSTER_BREAK);
  if (gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK) return false;
  std::size_t prev = i - 1;
  if (isSurrogateTail(s[prev]) && prev > 0) --prev;
  const int before = ZM_LAZY(ZM_SONAME_ICUUC, u_getIntPropertyValue)(codePointAt(s, prev),
                                                                     UCHAR_GRAPHEME_CLUSTER_BREAK);
  return before != U_GCB_ZWJ && before != U_GCB_PREPEND;
}

// Where the run starting at I ends: at the next tab, or after at most
// kRunUnits units, after a space when there is one in the run's second half.
std::size_t runEnd(const String& s, std::size_t i) {
  const std::size_t limit = std::min(s.size(), i + kRunUnits);
  for (std::size_t j = i; j < limit; ++j)
    if (s[j] == u'\t') return j;
  if (limit == s.size()) return limit;
  for (std::size_t j = limit; j > i + kRunUnits / 2; --j)
    if (s[j - 1] == u' ') return j;
  const std::size_t half = i + kRunUnits / 2;
  std::size_t j = limit;
  while (j > half && !runMayEndAt(s, j)) --j;
  if (j > half) return j;
  // Nothing but one endless character: cut it between code points.
  return isSurrogateTail(s[limit]) ? limit - 1 : limit;
}

// Message, with the print system's reason when it gives one.
String withReason(const char16_t* Message) {
  String out = Message;
  const std::string why = LastErrorText();
  if (!why.empty()) out += u": " + FromUtf8(why);
  return out;
}

}  // namespace

TPrinterText::TPrinterText(TPrinter* Printer)
    : printer_(Printer ? Printer : framework::Printer()) {}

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
  afterSpace_ = false;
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
  if (GetMapMode(dc) == MM_ANISOTROPIC && GetViewportExtEx(dc, &ext) &&
      GetViewportOrgEx(dc, &org) && ext.cx > 0)
    limit = std::min<int>(limit, org.x + ext.cx);
  return limit;
}

int TPrinterText::bottomLimit() {
  HDC dc = printer_->Canvas().Handle();
  int limit = GetDeviceCaps(dc, VERTRES);
  SIZE ext{};
  POINT org{};
  if (GetMapMode(dc) == MM_ANISOTROPIC && GetViewportExtEx(dc, &ext) &&
      GetViewportOrgEx(dc, &org) && ext.cy > 0)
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

void TPrinterText::writeRun(const String& Run) {
  TCanvas& canvas = printer_->Canvas();
  canvas.SelectFont();
  HDC dc = canvas.Handle();
  const int size = static_cast<int>(Run.size());
  startPendingPage();
  keepInsidePrintableArea();
  // Most lines fit as they are: the width of the whole decides, and the
  // shaping that gave it draws the line.
  const int whole = canvas.TextWidth(Run);
  if (x_ + whole <= lineRoom()) {
    if (!TextOutPartW(dc, x_, y_, Run.c_str(), size, 0, size))
      throw EInOutError(withReason(u"Text cannot be drawn on the printer"));
    x_ += whole;
    afterSpace_ = Run.back() == u' ';
    return;
  }
  // ends[k]: the width of Run's first k + 1 units, -1 where no line may end.
  std::vector<int> ends(Run.size());
  if (!GetTextPrefixWidthsW(dc, Run.c_str(), size, ends.data()))
    throw EInOutError(withReason(u"The text cannot be measured"));
  auto width = [&](std::size_t n) { return n == 0 ? 0 : ends[n - 1]; };
  std::size_t done = 0;
  while (done < Run.size()) {
    startPendingPage();
    keepInsidePrintableArea();
    const int room = lineRoom();
    const int base = width(done);
    // The longest part that fits, and the last space inside it after which
    // the line may break; each unit is looked at once per line it is on.
    std::size_t fit = done, space = String::npos;
    for (std::size_t k = done; k < Run.size(); ++k) {
      if (ends[k] < 0) continue;
      if (x_ + ends[k] - base > room) break;
      fit = k + 1;
      if (Run[k] == u' ' && k > done) space = k + 1;
    }
    std::size_t cut = fit;
    if (fit < Run.size()) {
      if (space != String::npos) {
        cut = space;
      } else if (x_ > 0 && (fit == done || afterSpace_)) {
        newLine();  // the word starts the next line
        continue;
      } else if (fit == done) {
        // Even one character is too wide: it takes a line of its own.
        cut = done + 1;
        while (cut < Run.size() && ends[cut - 1] < 0) ++cut;
      }
    }
    if (!TextOutPartW(dc, x_, y_, Run.c_str(), size, static_cast<int>(done),
                      static_cast<int>(cut - done)))
      throw EInOutError(withReason(u"Text cannot be drawn on the printer"));
    const int w = width(cut) - base;
    afterSpace_ = Run[cut - 1] == u' ';
    done = cut;
    if (done < Run.size()) {
      newLine();
    } else {
      x_ += w;
    }
  }
}

int TPrinterText::lineRoom() {
  HDC dc = printer_->Canvas().Handle();
  const int limit = rightLimit();
  auto device = [&](int x) {
    POINT p{x, 0};
    LPtoDP(dc, &p, 1);
    return p.x;
  };
  POINT p{limit, 0};
  DPtoLP(dc, &p, 1);
  int x = p.x;
  // Rounding both ways can leave the estimate a unit or so off.
  for (int i = 0; i < 64 && device(x) > limit; ++i) --x;
  for (int i = 0; i < 64 && device(x + 1) <= limit; ++i) ++x;
  return x;
}

int TPrinterText::tabStop() {
  int stop = 8 * printer_->Canvas().TextWidth(u" ");
  if (stop <= 0) {
    TEXTMETRICW tm{};
    GetTextMetricsW(printer_->Canvas().Handle(), &tm);
    stop = 8 * tm.tmAveCharWidth;
  }
  return std::max(1, stop);
}

void TPrinterText::tab(int Stop) {
  const int next = (std::max(0, x_) / Stop + 1) * Stop;
  if (next > lineRoom()) {
    newLine();
  } else {
    x_ = next;
  }
  afterSpace_ = true;
}

void TPrinterText::Write(const String& Text) {
  if (!open_) throw EInOutError(u"The printer channel is not open for output");
  io([&] {
    int stop = 0;  // measured at the first tab
    std::size_t i = 0;
    while (i < Text.size()) {
      if (Text[i] == u'\t') {
        if (stop == 0) stop = tabStop();
        tab(stop);
        ++i;
        continue;
      }
      const std::size_t end = runEnd(Text, i);
      writeRun(Text.substr(i, end - i));
      i = end;
    }
  });
}

void TPrinterText::newLine() {
  // A line that was waiting for its page still takes its place there.
  startPendingPage();
  keepInsidePrintableArea();  // an empty line keeps its place too
  x_ = 0;
  afterSpace_ = false;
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
