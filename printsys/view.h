// One look at the spooler shared by the calls made inside it.
//
// While a SpoolerView is open on a thread, the spooler calls made on that
// thread ask the back end each question once: the printer list, the default
// printer and each printer's driver are fetched when first asked and answered
// from then on, until the outermost view closes. Everything inside a view
// therefore sees the spooler as it was when each answer was first fetched,
// and the next view asks again. Views nest: an inner view shares the outer
// one's answers. Changing forms through the spooler drops the drivers the view
// holds, so a caller sees its own change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printsys/backend.h"

namespace printsys {

class SpoolerView {
 public:
  SpoolerView();
  // A view for a step about one bound printer (a settings write): when it is
  // the outermost, its enumerations may answer from the back end's last list,
  // checked with the print system for Bound alone (Backend::EnumPrintersFor).
  explicit SpoolerView(const std::u16string& Bound);
  ~SpoolerView();
  SpoolerView(const SpoolerView&) = delete;
  SpoolerView& operator=(const SpoolerView&) = delete;

  // The number of the outermost view open on this thread, unique in the
  // process; 0 when none is open. Back ends may key answers of their own to it.
  static unsigned long long Current();
};

namespace view {

// The installed back end's answers, through the open view (straight from the
// back end when none is open).
bool EnumPrinters(std::vector<PrinterRecord>& Out);
// Whether the spooler lists a printer named exactly Name, with its record and
// the number of printers listed beside it; asks the back end about Name alone
// where it can, else enumerates (through the view).
bool FindPrinter(const std::u16string& Name, PrinterRecord& Out, std::size_t& Listed);
std::u16string DefaultPrinter();
std::shared_ptr<const Driver> OpenDriver(const std::u16string& Printer);

// Drops the drivers the open view holds (the spooler's forms changed).
void ForgetDrivers();
// Drops every answer the open view holds (another back end was installed).
void Forget();
// Gives the open view the printer list B just enumerated while starting, so
// the first enumeration inside the view need not ask again.
void ShareEnumeration(const Backend* B, const std::vector<PrinterRecord>& Records);

}  // namespace view
}  // namespace printsys
