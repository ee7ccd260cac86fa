/*
 * Serves the printers of a Description: lists them, hands out their drivers, edits their forms and
 * opens output for their jobs. One mutex guards the description, which Replace may swap between
 * calls, so methods copy what they need under the lock and do the forms and spool work after
 * releasing it. Form calls first turn the printer name into a FormsPrinter, which also rejects
 * unknown names.
 */
#include "printsys/virtual/virtual_backend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "printsys/forms_rules.h"
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/virtual/spool.h"
#include "printsys/winspool.h"

namespace printsys::virt {
namespace {

// A printer as the forms rules see it. A virtual printer's forms carry no
// margins of their own, and it takes custom sizes of any size.
FormsPrinter formsView(const DriverCaps& Caps) {
  FormsPrinter out;
  out.name = Caps.name;
  for (const auto& p : Caps.papers) out.papers.push_back(p.info);
  out.customSizes = Caps.customSizes;
  return out;
}

}  // namespace

// ---------------------------------------------------------------- back end

VirtualBackend::VirtualBackend(Description D, std::string SpoolDir, std::string StateDir)
    : d_(std::move(D)),
      spoolDir_(!SpoolDir.empty() ? SpoolDir : SpoolDirSetting()),
      stateDir_(!StateDir.empty() ? StateDir : StateDirSetting()),
      forms_(std::make_unique<FormsRules>(stateDir_.empty() ? std::string()
                                                            : stateDir_ + "/forms.json")) {}

// Defined here, where forms_rules.h is included: the header only forward-declares FormsRules, and
// unique_ptr needs the complete type to delete it.
VirtualBackend::~VirtualBackend() = default;

// Drivers already handed out own a copy of their capabilities, so they go on describing the
// printer as it was.
void VirtualBackend::Replace(Description D) {
  std::lock_guard lock(mutex_);
  d_ = std::move(D);
}

// Callers must hold mutex_ and be done with the pointer before releasing it, since Replace can
// free the printer it points at.
const VirtualPrinter* VirtualBackend::find(const std::u16string& Name) const {
  for (const auto& p : d_.printers)
    if (p.caps.name == Name) return &p;
  return nullptr;
}

bool VirtualBackend::EnumPrinters(std::vector<PrinterRecord>& Out) {
  std::lock_guard lock(mutex_);
  Out.clear();
  Out.reserve(d_.printers.size());
  for (const auto& p : d_.printers)
    Out.push_back({p.caps.name, u"", p.hidden ? PRINTER_ATTRIBUTE_HIDDEN : 0u});
  return true;
}

std::u16string VirtualBackend::DefaultPrinter() {
  std::lock_guard lock(mutex_);
  return d_.defaultPrinter;
}

std::shared_ptr<const Driver> VirtualBackend::OpenDriver(const std::u16string& Printer) {
  DriverCaps caps;
  {
    // This lock must end with the block: allPaperNumbers below takes the same non-recursive mutex,
    // and holding it across that call would deadlock.
    std::lock_guard lock(mutex_);
    const VirtualPrinter* found = find(Printer);
    if (!found) return nullptr;
    caps = found->caps;
  }
  std::vector<PaperInfo> userForms = forms_->UserForms(formsView(caps), allPaperNumbers());
  return std::make_shared<VirtualDriver>(std::move(caps), std::move(userForms));
}

std::set<WORD> VirtualBackend::allPaperNumbers() const {
  std::lock_guard lock(mutex_);
  std::set<WORD> out;
  for (const auto& printer : d_.printers)
    for (const auto& paper : printer.caps.papers) out.insert(paper.info.number);
  return out;
}

bool VirtualBackend::formsPrinter(const std::u16string& Printer, FormsPrinter& Out) const {
  std::lock_guard lock(mutex_);
  const VirtualPrinter* p = find(Printer);
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  Out = formsView(p->caps);
  return true;
}

bool VirtualBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  FormsPrinter p;
  // The name check has released the mutex by the time allPaperNumbers takes it. For an unknown
  // printer && skips the forms rules and leaves the error formsPrinter set.
  return formsPrinter(Printer, p) && forms_->Add(p, Form, allPaperNumbers());
}

bool VirtualBackend::SetForm(const std::u16string& Printer, const std::u16string& Name,
                             const FormRecord& Form) {
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Set(p, Name, Form);
}

bool VirtualBackend::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Delete(p, Name);
}

bool VirtualBackend::EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) {
  // Cleared before the name check, so an unknown printer leaves no old records behind.
  Out.clear();
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Enum(p, Out);
}

std::unique_ptr<JobOutput> VirtualBackend::OpenJob(const JobTicket& Ticket) {
  {
    // Only the name check needs the lock; opening the output does not hold up other calls on the
    // back end.
    std::lock_guard lock(mutex_);
    if (!find(Ticket.printer)) {
      SetLastError(ERROR_INVALID_PRINTER_NAME,
                   "there is no printer '" + Utf16ToUtf8(Ticket.printer) + "'");
      return nullptr;
    }
  }
  return OpenSpoolJob(spoolDir_, Ticket);
}

std::shared_ptr<VirtualBackend> CreateFromSettings() {
  std::string path = Setting("PRINTSYS_PRINTERS");
  Description d = path.empty() ? BuiltInDescription() : LoadDescriptionFile(path);
  return std::make_shared<VirtualBackend>(std::move(d));
}

}  // namespace printsys::virt
