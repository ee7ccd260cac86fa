// One device-mode property write: the whole synchronise, change, merge and
// snapshot cycle.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/bench_support.h"
#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/backend.h"

namespace {

using benchsupport::Bound;
using benchsupport::kBoundPrinters;

// The installed virtual spooler, counting the drivers it opens: each opening
// reads the forms store once (the bench's printers take custom sizes).
class DriverCount : public printsys::Backend {
 public:
  explicit DriverCount(std::shared_ptr<printsys::Backend> Inner) : keep_(Inner), inner_(*Inner) {}
  std::string Kind() const override { return inner_.Kind(); }
  bool EnumPrinters(std::vector<printsys::PrinterRecord>& Out) override {
    return inner_.EnumPrinters(Out);
  }
  std::u16string DefaultPrinter() override { return inner_.DefaultPrinter(); }
  std::shared_ptr<const printsys::Driver> OpenDriver(const std::u16string& Printer) override {
    ++opened;
    return inner_.OpenDriver(Printer);
  }
  bool AddForm(const std::u16string& P, const printsys::FormRecord& F) override {
    return inner_.AddForm(P, F);
  }
  bool SetForm(const std::u16string& P, const std::u16string& N,
               const printsys::FormRecord& F) override {
    return inner_.SetForm(P, N, F);
  }
  bool DeleteForm(const std::u16string& P, const std::u16string& N) override {
    return inner_.DeleteForm(P, N);
  }
  bool EnumForms(const std::u16string& P, std::vector<printsys::FormRecord>& Out) override {
    return inner_.EnumForms(P, Out);
  }
  std::unique_ptr<printsys::JobOutput> OpenJob(const printsys::JobTicket& T) override {
    return inner_.OpenJob(T);
  }
  long opened = 0;

 private:
  std::shared_ptr<printsys::Backend> keep_;
  printsys::Backend& inner_;
};

// One write of Copies: re-select if needed, put the snapshot back, lock,
// change, merge, take a fresh snapshot.
void BM_CopiesWrite(benchmark::State& State) {
  auto spooler = benchsupport::InstallPrinters(kBoundPrinters);
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(benchsupport::PrinterName(4, kBoundPrinters));
  // The counter passes every call on to the same spooler.
  auto count = std::make_shared<DriverCount>(spooler);
  printsys::InstallBackend(count);
  int copies = 1;
  long writes = 0;
  for (auto _ : State) {
    copies = copies % 9 + 1;
    c.Copies(copies);
    ++writes;
  }
  const long opened = count->opened;
  if (c.Copies() != copies) State.SkipWithError("the write did not take");
  State.counters["forms_reads_per_write"] = static_cast<double>(opened) / std::max(1L, writes);
  printsys::InstallBackend(spooler);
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
