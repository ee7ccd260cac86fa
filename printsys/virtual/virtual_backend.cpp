#include "printsys/virtual/virtual_backend.h"

#include <algorithm>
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
DriverCaps CapabilitiesOf(const PrinterDescription& p) {
  DriverCaps c;
  c.name = p.name;
  c.driver = p.driver;
  c.port = p.port;
  c.driverVersion = p.driverVersion;
  c.driverExtra = p.driverExtra;
  c.fields = p.fields;
  c.resolutionX = p.resolutionX;
  c.resolutionY = p.resolutionY;
  if (!p.resolutions.empty()) {
    c.resolutions.emplace_back(p.resolutionX, p.resolutionY);
    c.resolutions.insert(c.resolutions.end(), p.resolutions.begin(), p.resolutions.end());
  }
  c.bitsPerPixel = p.bitsPerPixel;
  c.planes = p.planes;
  for (const auto& paper : p.papers) {
    DriverPaper own{paper, {}};
    std::copy(std::begin(p.margins), std::end(p.margins), own.margins);
    c.papers.push_back(std::move(own));
  }
  std::copy(std::begin(p.margins), std::end(p.margins), c.customMargins);
  c.bins = p.bins;
  c.customSizes = p.customSizes;
  c.maxCopies = p.maxCopies;
  c.defaults = p.defaults;
  return c;
}

// ---------------------------------------------------------------- back end

VirtualBackend::VirtualBackend(Description D, std::string SpoolDir, std::string StateDir)
    : d_(std::move(D)),
      spoolDir_(!SpoolDir.empty() ? SpoolDir : SpoolDirSetting()),
      stateDir_(!StateDir.empty() ? StateDir : StateDirSetting()),
      forms_(std::make_unique<FormsRules>(stateDir_.empty() ? std::string()
                                                            : stateDir_ + "/forms.json")) {}

VirtualBackend::~VirtualBackend() = default;

void VirtualBackend::Replace(Description D) {
  std::lock_guard lock(mutex_);
  d_ = std::move(D);
}

const PrinterDescription* VirtualBackend::find(const std::u16string& Name) const {
  for (const auto& p : d_.printers)
    if (p.name == Name) return &p;
  return nullptr;
}

bool VirtualBackend::EnumPrinters(std::vector<PrinterRecord>& Out) {
  std::lock_guard lock(mutex_);
  Out.clear();
  Out.reserve(d_.printers.size());
  for (const auto& p : d_.printers)
    Out.push_back({p.name, u"", p.hidden ? PRINTER_ATTRIBUTE_HIDDEN : 0u});
  return true;
}

std::u16string VirtualBackend::DefaultPrinter() {
  std::lock_guard lock(mutex_);
  return d_.defaultPrinter;
}

std::shared_ptr<const Driver> VirtualBackend::OpenDriver(const std::u16string& Printer) {
  PrinterDescription p;
  {
    std::lock_guard lock(mutex_);
    const PrinterDescription* found = find(Printer);
    if (!found) return nullptr;
    p = *found;
  }
  FormsPrinter fp;
  fp.name = p.name;
  fp.papers = p.papers;
  fp.customSizes = p.customSizes;
  std::vector<PaperInfo> userForms = forms_->UserForms(fp, allPaperNumbers());
  return std::make_shared<VirtualDriver>(std::move(p), std::move(userForms));
}

std::set<WORD> VirtualBackend::allPaperNumbers() const {
  std::lock_guard lock(mutex_);
  std::set<WORD> out;
  for (const auto& printer : d_.printers)
    for (const auto& paper : printer.papers) out.insert(paper.number);
  return out;
}

bool VirtualBackend::formsPrinter(const std::u16string& Printer, FormsPrinter& Out) const {
  std::lock_guard lock(mutex_);
  const PrinterDescription* p = find(Printer);
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  Out.name = p->name;
  Out.papers = p->papers;
  // A virtual printer's forms carry no margins of their own, and it takes
  // custom sizes of any size.
  Out.customSizes = p->customSizes;
  return true;
}

bool VirtualBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  FormsPrinter p;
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
  Out.clear();
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Enum(p, Out);
}

std::unique_ptr<JobOutput> VirtualBackend::OpenJob(const JobTicket& Ticket) {
  {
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
