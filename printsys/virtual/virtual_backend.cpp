#include "printsys/virtual/virtual_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/virtual/forms_db.h"
#include "printsys/virtual/spool.h"
#include "printsys/winspool.h"

namespace printsys::virt {
namespace {

// The driver's private bytes start with this header; the rest is opaque
// driver state that merges keep as it is.
constexpr char kPrivateMagic[4] = {'V', 'P', 'D', '1'};
constexpr std::size_t kPrivateHeader = 12;

std::uint32_t nameHash(const std::u16string& s) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : s) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  return h;
}

void putName(WCHAR* slot, std::size_t slotLength, const std::u16string& name) {
  std::memset(slot, 0, slotLength * sizeof(WCHAR));
  std::size_t n = std::min(name.size(), slotLength - 1);
  std::memcpy(slot, name.data(), n * sizeof(WCHAR));
}

int toPixels(long tenthsMm, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(tenthsMm) * dpi / 254.0));
}

}  // namespace

// ---------------------------------------------------------------- driver

VirtualDriver::VirtualDriver(PrinterDescription Printer, std::vector<PaperInfo> UserForms)
    : p_(std::move(Printer)), papers_(p_.papers) {
  if (p_.customSizes)
    for (auto& f : UserForms) papers_.push_back(std::move(f));
}

const PaperInfo* VirtualDriver::findPaper(WORD Number) const {
  for (const auto& p : papers_)
    if (p.number == Number) return &p;
  return nullptr;
}

void VirtualDriver::writePrivate(DEVMODEW* Block) const {
  if (p_.driverExtra < kPrivateHeader) return;
  auto* extra = reinterpret_cast<BYTE*>(Block) + sizeof(DEVMODEW);
  std::memcpy(extra, kPrivateMagic, 4);
  WORD size = p_.driverExtra;
  std::memcpy(extra + 4, &size, 2);
  WORD version = p_.driverVersion;
  std::memcpy(extra + 6, &version, 2);
  std::uint32_t h = nameHash(p_.name);
  std::memcpy(extra + 8, &h, 4);
}

void VirtualDriver::FillDefaults(DEVMODEW* Block) const {
  std::memset(Block, 0, BlockSize());
  putName(Block->dmDeviceName, CCHDEVICENAME, p_.name);
  Block->dmSpecVersion = DM_SPECVERSION;
  Block->dmDriverVersion = p_.driverVersion;
  Block->dmSize = sizeof(DEVMODEW);
  Block->dmDriverExtra = p_.driverExtra;
  Block->dmFields = p_.fields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  const DriverDefaults& d = p_.defaults;
  Block->dmOrientation = d.orientation;
  Block->dmPaperSize = d.paper;
  const PaperInfo* paper = findPaper(static_cast<WORD>(d.paper));
  Block->dmPaperLength = static_cast<SHORT>(paper ? paper->height : 0);
  Block->dmPaperWidth = static_cast<SHORT>(paper ? paper->width : 0);
  Block->dmScale = 100;
  Block->dmCopies = d.copies;
  Block->dmDefaultSource = d.bin;
  Block->dmPrintQuality = static_cast<SHORT>(p_.resolutionX);
  Block->dmColor = (p_.fields & DM_COLOR) ? d.color : DMCOLOR_MONOCHROME;
  Block->dmDuplex = (p_.fields & DM_DUPLEX) ? d.duplex : DMDUP_SIMPLEX;
  Block->dmYResolution = static_cast<SHORT>(p_.resolutionY);
  Block->dmTTOption = 2;
  Block->dmCollate = (p_.fields & DM_COLLATE) ? d.collate : DMCOLLATE_FALSE;
  if (paper) putName(Block->dmFormName, CCHFORMNAME, paper->name);
  Block->dmLogPixels = static_cast<WORD>(p_.resolutionX);
  writePrivate(Block);
}

LONG VirtualDriver::Merge(DEVMODEW* Block, std::size_t Available) const {
  if (!Block || Available < sizeof(DEVMODEW) || Block->dmSize != sizeof(DEVMODEW) ||
      Block->dmDriverExtra != p_.driverExtra || Available < BlockSize())
    return -1;

  const DWORD in = Block->dmFields;
  const DriverDefaults& d = p_.defaults;
  const DWORD f = p_.fields;

  putName(Block->dmDeviceName, CCHDEVICENAME, p_.name);
  Block->dmSpecVersion = DM_SPECVERSION;
  Block->dmDriverVersion = p_.driverVersion;

  // Orientation
  if (!(f & DM_ORIENTATION) ||
      (Block->dmOrientation != DMORIENT_PORTRAIT && Block->dmOrientation != DMORIENT_LANDSCAPE))
    Block->dmOrientation = (f & DM_ORIENTATION) ? d.orientation : DMORIENT_PORTRAIT;

  // Paper: a custom length and width rule when the caller asked for them (or
  // chose the user size) and the driver takes custom sizes; otherwise the
  // paper number rules and the length and width follow it.
  const bool customBits = (in & DM_PAPERLENGTH) && (in & DM_PAPERWIDTH);
  const bool wantsCustom = customBits || Block->dmPaperSize == DMPAPER_USER;
  const bool customOk = p_.customSizes && (f & DM_PAPERSIZE) && Block->dmPaperLength > 0 &&
                        Block->dmPaperWidth > 0;
  const PaperInfo* paper =
      (f & DM_PAPERSIZE) ? findPaper(static_cast<WORD>(Block->dmPaperSize)) : nullptr;
  DWORD outFields = f & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  if (wantsCustom && customOk &&
      (!paper || paper->width != Block->dmPaperWidth || paper->height != Block->dmPaperLength)) {
    Block->dmPaperSize = DMPAPER_USER;
    outFields |= f & (DM_PAPERLENGTH | DM_PAPERWIDTH);
    if (Block->dmFormName[0] == 0) putName(Block->dmFormName, CCHFORMNAME, u"Custom");
  } else {
    if (!paper) paper = findPaper(static_cast<WORD>(d.paper));
    Block->dmPaperSize = static_cast<SHORT>(paper->number);
    Block->dmPaperLength = static_cast<SHORT>(paper->height);
    Block->dmPaperWidth = static_cast<SHORT>(paper->width);
    putName(Block->dmFormName, CCHFORMNAME, paper->name);
  }
  Block->dmFields = outFields;

  Block->dmScale = (f & DM_SCALE) && Block->dmScale >= 10 && Block->dmScale <= 400
                       ? Block->dmScale
                       : static_cast<SHORT>(100);
  if (!(f & DM_COPIES) || Block->dmCopies < 1 || Block->dmCopies > p_.maxCopies)
    Block->dmCopies = (f & DM_COPIES) ? d.copies : static_cast<SHORT>(1);

  // Bins
  bool binOk = false;
  for (const auto& b : p_.bins) binOk = binOk || b.number == static_cast<WORD>(Block->dmDefaultSource);
  if (!(f & DM_DEFAULTSOURCE) || !binOk) Block->dmDefaultSource = d.bin;

  Block->dmPrintQuality = static_cast<SHORT>(p_.resolutionX);
  Block->dmYResolution = static_cast<SHORT>(p_.resolutionY);
  if (!(f & DM_COLOR) ||
      (Block->dmColor != DMCOLOR_MONOCHROME && Block->dmColor != DMCOLOR_COLOR))
    Block->dmColor = (f & DM_COLOR) ? d.color : DMCOLOR_MONOCHROME;
  if (!(f & DM_DUPLEX) || Block->dmDuplex < DMDUP_SIMPLEX || Block->dmDuplex > DMDUP_HORIZONTAL)
    Block->dmDuplex = (f & DM_DUPLEX) ? d.duplex : DMDUP_SIMPLEX;
  if (Block->dmTTOption < 1 || Block->dmTTOption > 4) Block->dmTTOption = 2;
  if (!(f & DM_COLLATE) ||
      (Block->dmCollate != DMCOLLATE_FALSE && Block->dmCollate != DMCOLLATE_TRUE))
    Block->dmCollate = (f & DM_COLLATE) ? d.collate : DMCOLLATE_FALSE;
  Block->dmFormName[CCHFORMNAME - 1] = 0;
  Block->dmLogPixels = static_cast<WORD>(p_.resolutionX);
  writePrivate(Block);
  return 1;
}

DeviceMetrics VirtualDriver::Metrics(const DEVMODEW* Block) const {
  std::vector<BYTE> copy(BlockSize());
  auto* b = reinterpret_cast<DEVMODEW*>(copy.data());
  FillDefaults(b);
  if (Block && Block->dmSize == sizeof(DEVMODEW) && Block->dmDriverExtra == p_.driverExtra) {
    std::memcpy(copy.data(), Block, BlockSize());
    Merge(b, copy.size());
  }
  long w = b->dmPaperWidth, h = b->dmPaperLength;
  int m[4] = {p_.margins[0], p_.margins[1], p_.margins[2], p_.margins[3]};
  if (b->dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(w, h);
    // The page turns a quarter anticlockwise: the portrait top edge is now left.
    int l = m[0], t = m[1], r = m[2], bo = m[3];
    m[0] = t; m[1] = r; m[2] = bo; m[3] = l;
  }
  DeviceMetrics dm;
  dm.logPixelsX = p_.resolutionX;
  dm.logPixelsY = p_.resolutionY;
  dm.bitsPixel = p_.bitsPerPixel;
  dm.planes = p_.planes;
  // A paper narrower than one pixel is still a page of one pixel.
  dm.physicalWidth = std::max(1, toPixels(w, p_.resolutionX));
  dm.physicalHeight = std::max(1, toPixels(h, p_.resolutionY));
  dm.physicalOffsetX = toPixels(m[0], p_.resolutionX);
  dm.physicalOffsetY = toPixels(m[1], p_.resolutionY);
  dm.horzRes = std::max(1, dm.physicalWidth - dm.physicalOffsetX - toPixels(m[2], p_.resolutionX));
  dm.vertRes = std::max(1, dm.physicalHeight - dm.physicalOffsetY - toPixels(m[3], p_.resolutionY));
  return dm;
}

// ---------------------------------------------------------------- back end

VirtualBackend::VirtualBackend(Description D, std::string SpoolDir, std::string StateDir)
    : d_(std::move(D)),
      spoolDir_(!SpoolDir.empty() ? SpoolDir : SpoolDirSetting()),
      stateDir_(!StateDir.empty() ? StateDir : StateDirSetting()),
      forms_(std::make_unique<FormsDatabase>(stateDir_ + "/forms.json")) {}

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
  std::vector<PaperInfo> userForms;
  if (p.customSizes) {
    std::vector<StoredForm> stored;
    // A forms database that cannot be read offers no user forms; the
    // driver's own papers still work.
    if (forms_->List(stored)) {
      // A form whose stored number one of this driver's own papers took
      // (the printers changed since it was added) moves to the first number
      // free here; the order of the database keeps that choice stable.
      std::set<WORD> taken;
      for (const auto& paper : p.papers) taken.insert(paper.number);
      for (const auto& s : stored) taken.insert(s.paperNumber);
      WORD spare = kFirstFormPaper;
      for (const auto& s : stored) {
        if (isDriverPaper(p, s.form.name)) continue;
        PaperInfo info;
        info.number = s.paperNumber;
        bool clash = false;
        for (const auto& paper : p.papers) clash = clash || paper.number == s.paperNumber;
        if (clash) {
          while (spare < kLastFormPaper && taken.count(spare)) ++spare;
          if (taken.count(spare)) continue;
          info.number = spare;
          taken.insert(spare);
        }
        info.name = s.form.name;
        info.width = static_cast<LONG>(std::lround(s.form.size.cx / 100.0));
        info.height = static_cast<LONG>(std::lround(s.form.size.cy / 100.0));
        info.userForm = true;
        userForms.push_back(std::move(info));
      }
    }
  }
  return std::make_shared<VirtualDriver>(std::move(p), std::move(userForms));
}

bool VirtualBackend::isDriverPaper(const PrinterDescription& P, const std::u16string& Name) const {
  for (const auto& paper : P.papers)
    if (paper.name == Name) return true;
  return false;
}

namespace {

std::string driverPaperText(const PrinterDescription& P, const std::u16string& Name) {
  return "'" + Utf16ToUtf8(Name) + "' is a paper of " + Utf16ToUtf8(P.name) +
         "'s driver, not a user form";
}

}  // namespace

bool VirtualBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  std::set<WORD> reserved;
  {
    std::lock_guard lock(mutex_);
    const PrinterDescription* p = find(Printer);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    // The driver's own papers are not forms of the database.
    if (isDriverPaper(*p, Form.name)) {
      SetLastError(ERROR_ALREADY_EXISTS, driverPaperText(*p, Form.name));
      return false;
    }
    // No printer of this spooler may see a form under one of its own papers' numbers.
    for (const auto& printer : d_.printers)
      for (const auto& paper : printer.papers) reserved.insert(paper.number);
  }
  return forms_->Add(Form, reserved);
}

bool VirtualBackend::SetForm(const std::u16string& Printer, const std::u16string& Name,
                             const FormRecord& Form) {
  {
    std::lock_guard lock(mutex_);
    const PrinterDescription* p = find(Printer);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    if (isDriverPaper(*p, Name)) {
      SetLastError(ERROR_ACCESS_DENIED, driverPaperText(*p, Name));
      return false;
    }
  }
  return forms_->Set(Name, Form);
}

bool VirtualBackend::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  {
    std::lock_guard lock(mutex_);
    const PrinterDescription* p = find(Printer);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    if (isDriverPaper(*p, Name)) {
      SetLastError(ERROR_ACCESS_DENIED, driverPaperText(*p, Name));
      return false;
    }
  }
  return forms_->Delete(Name);
}

bool VirtualBackend::EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) {
  Out.clear();
  {
    std::lock_guard lock(mutex_);
    const PrinterDescription* p = find(Printer);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    for (const auto& paper : p->papers) {
      FormRecord f;
      f.flags = FORM_PRINTER;
      f.name = paper.name;
      f.size = {paper.width * 100, paper.height * 100};
      f.imageableArea = {0, 0, paper.width * 100, paper.height * 100};
      Out.push_back(std::move(f));
    }
  }
  std::vector<StoredForm> stored;
  if (!forms_->List(stored)) return false;
  for (auto& s : stored) Out.push_back(std::move(s.form));
  return true;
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
