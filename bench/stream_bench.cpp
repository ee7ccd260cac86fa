// The settings stream written and read in memory, and settings files saved
// and loaded (reading the file, binding its printer and restoring its device
// settings onto the printer object).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "framework/Filer.h"
#include "framework/Streams.h"
#include "printsys/text.h"

namespace {

using benchsupport::Bound;

void BM_StreamWrite(benchmark::State& State) {
  Bound b;
  b.c.Copies(3);
  std::int64_t size = 0;
  for (auto _ : State) {
    framework::TMemoryStream s;
    framework::WriteComponent(s, &b.c);
    size = s.Size();
  }
  State.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMicrosecond);

// Reading the stream onto a bound component, Loaded (re-binding and the
// restore of the stored settings) included.
void BM_StreamRead(benchmark::State& State) {
  Bound b;
  b.c.Copies(3);
  framework::TMemoryStream written;
  framework::WriteComponent(written, &b.c);
  b.c.Copies(1);
  for (auto _ : State) {
    framework::TMemoryStream s(written.Bytes());
    framework::ReadComponent(s, &b.c);
  }
  if (b.c.Copies() != 3) State.SkipWithError("reading the stream did not restore the settings");
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMicrosecond);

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
