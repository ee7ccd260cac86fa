// The print path in one process, without start-up: the demo's way of
// printing (margins mapped in millimetres, 16 pt, the printer's text channel)
// of 1,000 to 8,000 generated lines onto a virtual printer writing PDF.
// Reported per line, so growth beyond linear shows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "framework/PrnText.h"
#include "printsys/dc.h"

namespace {

// The fixed seed gives the same text in every run, and unsigned overflow wraps by definition.
std::vector<framework::String> lines(int N) {
  static const char16_t* kWords[] = {u"印刷", u"設定",     u"printer",  u"A4",     u"テスト文書",
                                     u"用紙", u"copies=2", u"ゴシック", u"duplex", u"日本語"};
  std::vector<framework::String> out;
  unsigned state = 1;
  for (int i = 0; i < N; ++i) {
    framework::String l = framework::String(u"line ") + char16_t(u'0' + i % 10);
    for (int w = 0; w < 6; ++w) {
      state = state * 1103515245u + 12345u;
      l += u' ';
      // The low bits of such a generator repeat quickly, so they are shifted out. The first state,
      // 1103527590, gives 4310654 and so word 4.
      l += kWords[(state >> 8) % 10];
    }
    out.push_back(l);
  }
  return out;
}

// Maps the full paper onto the area inside the margins, which must be in the same units as the
// paper size. The font grows by the factor the height shrinks: with h 7000, t 700 and b 600, a
// height of 100 becomes 122. Multiplying first matters, as h / (h - t - b) alone would truncate to
// 1.
void mapMargins(zm::TzmSetPrinter& c, int l, int t, int r, int b) {
  printsys::HDC dc = framework::Printer()->Canvas().Handle();
  const int w = c.PaperWidth(), h = c.PaperHeight();
  printsys::SetMapMode(dc, printsys::MM_ANISOTROPIC);
  printsys::SetWindowExtEx(dc, w, h, nullptr);
  printsys::SetViewportExtEx(dc, w - l - r, h - t - b, nullptr);
  printsys::SetViewportOrgEx(dc, l, t, nullptr);
  framework::TFont& f = framework::Printer()->Canvas().Font();
  f.Height(f.Height() * h / (h - t - b));
}

// Truncates: 20 mm at 600 dpi is 472.4, so 472.
int mmToPixels(int mm, int dpi) { return static_cast<int>(mm * dpi / 25.4); }

void BM_PrintLines(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  // Must precede the Printer() call below, since installing the printers resets the printer
  // object.
  benchsupport::Bound b;
  const std::vector<framework::String> text = lines(n);
  framework::TPrinter* p = framework::Printer();
  for (auto _ : State) {
    p->Title = u"テスト文書";
    p->Canvas().Font().Size(16);
    framework::TPrinterText channel(p);
    channel.Rewrite();
    const int x = b.c.XResolution(), y = b.c.YResolution();
    mapMargins(b.c, mmToPixels(20, x), mmToPixels(30, y), mmToPixels(20, x), mmToPixels(25, y));
    for (const auto& l : text) channel.WriteLn(l);
    // Zero margins restore a one-to-one mapping but scale the font by 1, leaving it enlarged, so
    // the size is set again below.
    mapMargins(b.c, 0, 0, 0, 0);
    p->Canvas().Font().Size(16);
    channel.Close();
  }
  // The inverted rate is time per line: 1000 lines in 0.2 s per iteration report 0.0002 s.
  State.counters["per_line"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  State.SetComplexityN(n);
}
BENCHMARK(BM_PrintLines)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
