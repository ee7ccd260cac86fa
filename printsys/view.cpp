#include "printsys/view.h"

#include <atomic>
#include <map>
#include <optional>

namespace printsys {
namespace {

struct ViewState {
  int depth = 0;
  unsigned long long id = 0;
  // The back end the answers came from; a different one installed inside the
  // view makes them worthless.
  const Backend* backend = nullptr;
  std::optional<std::vector<PrinterRecord>> printers;
  std::optional<std::u16string> defaultPrinter;
  std::map<std::u16string, std::shared_ptr<const Driver>> drivers;
  // The printer the outermost view's step is about; empty for a general one.
  std::u16string bound;

  void clear() {
    backend = nullptr;
    printers.reset();
    defaultPrinter.reset();
    drivers.clear();
  }
};

thread_local ViewState state;
std::atomic<unsigned long long> nextId{1};

// The view's answers, once they are known to be the installed back end's.
ViewState* openFor(Backend& B) {
  if (state.depth == 0) return nullptr;
  if (state.backend != &B) {
    state.clear();
    state.backend = &B;
  }
  return &state;
}

}  // namespace

SpoolerView::SpoolerView() {
  if (state.depth++ == 0) state.id = nextId++;
}

SpoolerView::SpoolerView(const std::u16string& Bound) {
  if (state.depth++ == 0) {
    state.id = nextId++;
    state.bound = Bound;
  }
}

SpoolerView::~SpoolerView() {
  if (--state.depth == 0) {
    state.clear();
    state.bound.clear();
    state.id = 0;
  }
}

unsigned long long SpoolerView::Current() { return state.depth > 0 ? state.id : 0; }

namespace view {

bool EnumPrinters(std::vector<PrinterRecord>& Out) {
  Backend& b = CurrentBackend();
  ViewState* v = openFor(b);
  if (v && v->printers) {
    Out = *v->printers;
    return true;
  }
  if (!(v && !v->bound.empty() ? b.EnumPrintersFor(v->bound, Out) : b.EnumPrinters(Out)))
    return false;
  // Only an answer is kept: a failure is asked again.
  if (v) v->printers = Out;
  return true;
}

bool FindPrinter(const std::u16string& Name, PrinterRecord& Out, std::size_t& Listed) {
  Backend& b = CurrentBackend();
  ViewState* v = openFor(b);
  if (!(v && v->printers) && b.FindPrinter(Name, Out, Listed)) return true;
  std::vector<PrinterRecord> records;
  if (!EnumPrinters(records)) return false;
  for (const PrinterRecord& r : records)
    if (r.name == Name) {
      Out = r;
      Listed = records.size();
      return true;
    }
  return false;
}

std::u16string DefaultPrinter() {
  Backend& b = CurrentBackend();
  ViewState* v = openFor(b);
  if (v && v->defaultPrinter) return *v->defaultPrinter;
  std::u16string d = b.DefaultPrinter();
  if (v && !d.empty()) v->defaultPrinter = d;
  return d;
}

std::shared_ptr<const Driver> OpenDriver(const std::u16string& Printer) {
  Backend& b = CurrentBackend();
  ViewState* v = openFor(b);
  if (v) {
    auto it = v->drivers.find(Printer);
    if (it != v->drivers.end()) return it->second;
  }
  std::shared_ptr<const Driver> d = b.OpenDriver(Printer);
  if (v && d) v->drivers[Printer] = d;
  return d;
}

void ForgetDrivers() { state.drivers.clear(); }

void Forget() { state.clear(); }

void ShareEnumeration(const Backend* B, const std::vector<PrinterRecord>& Records) {
  if (state.depth == 0 || !B) return;
  state.clear();
  state.backend = B;
  state.printers = Records;
}

}  // namespace view
}  // namespace printsys
