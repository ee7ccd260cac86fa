// PrinterList through the CUPS back end against cupsGetDests2, in one run on
// the server CUPS_SERVER names (bench/cups_compare.py starts a private one).
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/cups/cups_backend.h"

namespace {

bool installCups(benchmark::State& State) {
  auto b = printsys::cups::Create();
  if (!b) {
    State.SkipWithError("the CUPS back end gives no back end for the server (not built yet?)");
    return false;
  }
  framework::ResetPrinter();
  printsys::InstallBackend(b);
  return true;
}

void BM_PrinterList_Cups(benchmark::State& State) {
  if (!installCups(State)) return;
  zm::TzmSetPrinter c(nullptr);
  int n = 0;
  for (auto _ : State) n = c.PrinterList()->Count();
  State.counters["printers"] = n;
  printsys::InstallBackend(nullptr);
}
BENCHMARK(BM_PrinterList_Cups)->Unit(benchmark::kMillisecond);

// One settings write on a bound queue, again and again: what it costs should
// not grow with the number of queues on the server.
void BM_PropertyWrite_Cups(benchmark::State& State) {
  if (!installCups(State)) return;
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"bench-001");
  if (c.PrinterName() != u"bench-001") {
    State.SkipWithError("the server has no queue bench-001");
    printsys::InstallBackend(nullptr);
    return;
  }
  int copies = 2;
  for (auto _ : State) {
    c.Copies(copies);
    copies = copies == 2 ? 3 : 2;
  }
  printsys::InstallBackend(nullptr);
}
BENCHMARK(BM_PropertyWrite_Cups)->Unit(benchmark::kMillisecond);

// What a client of libcups would call for the same list.
void BM_cupsGetDests2(benchmark::State& State) {
  int n = 0;
  for (auto _ : State) {
    cups_dest_t* dests = nullptr;
    n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cupsFreeDests(n, dests);
  }
  State.counters["printers"] = n;
}
BENCHMARK(BM_cupsGetDests2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
