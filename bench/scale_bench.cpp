// Discovery at 10, 1,000 and 10,000 virtual printers. Each benchmark reports
// its time per printer ("per_printer") so growth beyond linear shows, and a
// complexity fit over the three sizes.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "tests/support/component_access.h"

namespace {

void perPrinter(benchmark::State& State, int N) {
  State.counters["per_printer"] = benchmark::Counter(
      N, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  State.SetComplexityN(N);
}

// The whole PrinterList read: two enumerations' worth of spooler calls, the
// hidden filter and the locale sort.
void BM_PrinterList(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  benchsupport::InstallPrinters(n);
  zm::TzmSetPrinter c(nullptr);
  for (auto _ : State) {
    framework::TStringList* list = c.PrinterList();
    benchmark::DoNotOptimize(list->Count());
  }
  if (c.PrinterList()->Count() != n) State.SkipWithError("PrinterList lost printers");
  perPrinter(State, n);
}
BENCHMARK(BM_PrinterList)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// Only the sort of the list PrinterList builds, to tell the spooler's share
// from the collation's.
void BM_SortNames(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  framework::TStringList names;
  for (int i = 0; i < n; ++i) names.Add(benchsupport::PrinterName(i, n));
  for (auto _ : State) {
    State.PauseTiming();
    framework::TStringList copy = names;
    State.ResumeTiming();
    copy.Sort();
    benchmark::DoNotOptimize(copy.Count());
  }
  perPrinter(State, n);
}
BENCHMARK(BM_SortNames)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

// Matching text that contains the last enumerated printer's name: the walk
// visits every record.
void BM_MatchLastPrinter(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  benchsupport::InstallPrinters(n);
  zm::TzmSetPrinter c(nullptr);
  zm::TzmSetPrinterAccess a(c);
  const framework::String wanted =
      u"\\\\server\\" + benchsupport::PrinterName(n - 1, n) + u" (copy 2)";
  for (auto _ : State) benchmark::DoNotOptimize(a.FindPrinterIndex(wanted));
  if (a.FindPrinterIndex(wanted) != n - 1) State.SkipWithError("matching found the wrong printer");
  perPrinter(State, n);
}
BENCHMARK(BM_MatchLastPrinter)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// Matching text that names no installed printer.
void BM_MatchNoPrinter(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  benchsupport::InstallPrinters(n);
  zm::TzmSetPrinter c(nullptr);
  zm::TzmSetPrinterAccess a(c);
  const framework::String wanted = u"Nowhere Printer 99999";
  for (auto _ : State) benchmark::DoNotOptimize(a.MatchPrinterName(wanted));
  if (!a.MatchPrinterName(wanted).empty()) State.SkipWithError("matching found a printer");
  perPrinter(State, n);
}
BENCHMARK(BM_MatchNoPrinter)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
