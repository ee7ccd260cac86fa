// One device-mode property write: the whole synchronise, change, merge and
// snapshot cycle.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "framework/Printers.h"

namespace {

using benchsupport::Bound;
using benchsupport::kBoundPrinters;

// One write of Copies: re-select if needed, put the snapshot back, lock,
// change, merge, take a fresh snapshot.
void BM_CopiesWrite(benchmark::State& State) {
  Bound b;
  int copies = 1;
  for (auto _ : State) {
    copies = copies % 9 + 1;
    b.c.Copies(copies);
  }
  if (b.c.Copies() != copies) State.SkipWithError("the write did not take");
}
BENCHMARK(BM_CopiesWrite)->Unit(benchmark::kMicrosecond);

// The same write when other code moved the printer object to another printer
// before each write, so the cycle re-selects the bound printer every time.
void BM_CopiesWriteAfterSwitch(benchmark::State& State) {
  Bound b;
  zm::TzmSetPrinter other(nullptr);
  int copies = 1;
  for (auto _ : State) {
    State.PauseTiming();
    other.PrinterName(benchsupport::PrinterName(7, kBoundPrinters));
    State.ResumeTiming();
    copies = copies % 9 + 1;
    b.c.Copies(copies);
  }
  framework::TPrinter* p = framework::Printer();
  if (p->Printers()[p->PrinterIndex()] != benchsupport::PrinterName(4, kBoundPrinters))
    State.SkipWithError("the write did not re-select the bound printer");
}
BENCHMARK(BM_CopiesWriteAfterSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
