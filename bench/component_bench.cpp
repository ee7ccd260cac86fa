// The component's settings paths: one device-mode property write (the whole
// synchronise, change, merge and snapshot cycle), settings files written and
// loaded with the restore onto the printer object.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "printsys/text.h"

namespace {

constexpr int kPrinters = 10;

// A component bound to the fifth of ten virtual printers.
struct Bound {
  Bound() : c(nullptr) {
    benchsupport::InstallPrinters(kPrinters);
    c.PrinterName(benchsupport::PrinterName(4, kPrinters));
  }
  zm::TzmSetPrinter c;
};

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
    other.PrinterName(benchsupport::PrinterName(7, kPrinters));
    State.ResumeTiming();
    copies = copies % 9 + 1;
    b.c.Copies(copies);
  }
}
BENCHMARK(BM_CopiesWriteAfterSwitch)->Unit(benchmark::kMicrosecond);

void BM_SaveToFile(benchmark::State& State) {
  Bound b;
  b.c.Copies(3);
  const std::u16string file = printsys::Utf8ToUtf16(benchsupport::TempDir() + "/settings.dat");
  for (auto _ : State) {
    if (!b.c.SaveToFile(file)) {
      State.SkipWithError("SaveToFile failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMicrosecond);

// Loading a settings file: reading the stream, binding its printer and
// restoring its device settings onto the printer object.
void BM_LoadFromFile(benchmark::State& State) {
  Bound b;
  b.c.Copies(3);
  const std::u16string file = printsys::Utf8ToUtf16(benchsupport::TempDir() + "/settings.dat");
  if (!b.c.SaveToFile(file)) {
    State.SkipWithError("SaveToFile failed");
    return;
  }
  b.c.Copies(1);
  for (auto _ : State) {
    if (!b.c.LoadFromFile(file)) {
      State.SkipWithError("LoadFromFile failed");
      break;
    }
  }
  if (b.c.Copies() != 3) State.SkipWithError("LoadFromFile did not restore the settings");
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
