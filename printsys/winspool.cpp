/*
 * Provides Windows-style spooler calls on top of the installed back end: enumeration, capability
 * queries, printer handles, DEVMODE merging and form edits. Drivers and printer lists come through
 * the view namespace, while form edits go straight to CurrentBackend and then make the view forget
 * its drivers. Handles are numbers in a locked, process-wide table. The last error, the capability
 * views and the snapshots that tie a size query to its filled call are kept per thread, so the two
 * calls agree only when made on the same thread. The faults table makes chosen calls fail on
 * demand.
 */
#include "printsys/winspool.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printsys/memory.h"
#include "printsys/view.h"

namespace printsys {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local CapabilitiesView* innermostView = nullptr;
thread_local std::string lastErrorDetail;

struct OpenPrinter {
  std::u16string name;
  std::shared_ptr<const Driver> driver;
  DWORD access = 0;
};

struct HandleTable {
  std::mutex mutex;
  std::map<std::uintptr_t, OpenPrinter> printers;
  // Counts upwards only, so the number of a closed printer is not handed out again: a stale handle
  // fails the lookup instead of reaching another printer.
  std::uintptr_t next = 0x10000;
};

HandleTable& handles() {
  // Never destroyed: the printer object may free blocks during exit.
  static HandleTable* t = new HandleTable;
  return *t;
}

// Copies the entry so the lock can be dropped before the driver is used; the copied shared_ptr
// keeps the driver alive even if another thread closes the handle meanwhile.
bool findOpen(HANDLE h, OpenPrinter& out) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  auto it = t.printers.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.printers.end()) return false;
  out = it->second;
  return true;
}

std::u16string fromW(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Bytes of Block that the caller really has: up to the end of the memory
// block containing it, or the driver's own size when it is not a handle block.
std::size_t availableBytes(const void* Block, std::size_t fallback) {
  std::size_t offset = 0;
  HGLOBAL h = memdebug::FindBlock(Block, &offset);
  if (!h) return fallback;
  return GlobalSize(h) - offset;
}

PropertySheet& sheet() {
  static PropertySheet s;
  return s;
}

DWORD& platformOverride() {
  static DWORD id = 0;
  return id;
}

struct FaultTable {
  std::mutex mutex;
  // Failures left for a call: a positive count runs down, a negative one does not, and 0 is the
  // same as not armed.
  std::map<faults::Call, int> armed;
  std::map<faults::Call, int> calls;
};

FaultTable& faultTable() {
  // Never destroyed: the printer object may free blocks during exit.
  static FaultTable* t = new FaultTable;
  return *t;
}

bool formFromLevel1(DWORD Level, const BYTE* pForm, FormRecord& out) {
  if (Level != 1 || !pForm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FORM_INFO_1W f;
  std::memcpy(&f, pForm, sizeof f);
  if (!f.pName || !f.pName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER, "a form needs a name");
    return false;
  }
  if (f.Size.cx <= 0 || f.Size.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER, "a form size must be 1 to 32767 tenths of a millimetre");
    return false;
  }
  out.flags = f.Flags;
  out.name = f.pName;
  out.size = f.Size;
  out.imageableArea = f.ImageableArea;
  return true;
}

bool adminHandle(HANDLE h, OpenPrinter& op) {
  if (!findOpen(h, op)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // PRINTER_ALL_ACCESS ends in 0xC, which is 8 + 4, so it includes the administer bit 4; a handle
  // opened without defaults has only 8 and is denied here.
  if ((op.access & PRINTER_ACCESS_ADMINISTER) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD Code) {
  lastError = Code;
  lastErrorDetail.clear();
}
void SetLastError(DWORD Code, std::string Detail) {
  lastError = Code;
  lastErrorDetail = std::move(Detail);
}

std::string LastErrorText() {
  if (lastError == ERROR_SUCCESS) return std::string();
  if (!lastErrorDetail.empty()) return lastErrorDetail;
  switch (lastError) {
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "the printer could not be opened";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory or room";
    case ERROR_WRITE_FAULT: return "write error";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_ALREADY_EXISTS: return "the name is taken";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_INVALID_FORM_NAME: return "no such form, or a form name that cannot be stored";
    case ERROR_FILE_CORRUPT: return "a damaged file";
    case ERROR_TIMEOUT: return "the print system did not answer in time";
    default: return "the print system failed (error " + std::to_string(lastError) + ")";
  }
}

LPCWSTR PrinterInfoString(const BYTE* Buffer, DWORD Offset) {
  // Offset 0 is where the first record lies, so it can never be a string's place and is free to
  // mean "none".
  if (!Buffer || Offset == 0) return nullptr;
  return reinterpret_cast<LPCWSTR>(Buffer + Offset);
}

BOOL EnumPrintersW(DWORD Flags, LPCWSTR /*Name*/, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (pcReturned) *pcReturned = 0;
  if (Level != 4 || !pcbNeeded || !pcReturned ||
      (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A size query and the filled call that follows it on the same thread are
  // one enumeration: the filled call answers with the records the size query
  // saw, so the spooler is asked once and the two calls always agree.
  thread_local std::vector<PrinterRecord> sized;
  thread_local bool haveSized = false;
  // Tested only for filled calls, so size queries do not use up an armed failure. The snapshot is
  // dropped too, and the next filled call asks the spooler anew.
  if (pPrinterEnum && faults::ShouldFail(faults::Call::EnumPrintersFilled)) {
    haveSized = false;
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  std::vector<PrinterRecord> records;
  const bool reuse = pPrinterEnum && haveSized;
  // A snapshot serves one filled call. If that call's buffer is too short, the next one asks the
  // spooler again, and the size needed may have changed.
  haveSized = false;
  if (reuse) {
    records = std::move(sized);
  }
  try {
    if (!reuse && !view::EnumPrinters(records)) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
  } catch (const std::exception&) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // Records first, then the strings they point at, each NUL-terminated.
  std::size_t needed = records.size() * sizeof(PRINTER_INFO_4W);
  for (const auto& r : records) {
    // A printer "Office" with no server needs 12 bytes for its record and 7 * 2 for the name with
    // its NUL, 26 in all.
    needed += (r.name.size() + 1) * sizeof(WCHAR);
    if (!r.server.empty()) needed += (r.server.size() + 1) * sizeof(WCHAR);
  }
  if (records.empty()) needed = 0;
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *pcbNeeded = static_cast<DWORD>(needed);
  if (records.empty()) return TRUE;
  if (!pPrinterEnum || cbBuf < needed) {
    if (!pPrinterEnum) {
      sized = std::move(records);
      haveSized = true;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::size_t strings = records.size() * sizeof(PRINTER_INFO_4W);
  // Appends a string at the cursor and returns its offset from the start of the buffer. With two
  // records the first string goes to 24, right after the 2 * 12 bytes of records; "Lab" and its
  // NUL then move the cursor to 32.
  auto putString = [&](const std::u16string& s) -> DWORD {
    DWORD at = static_cast<DWORD>(strings);
    std::memcpy(pPrinterEnum + strings, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    strings += (s.size() + 1) * sizeof(WCHAR);
    return at;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    PRINTER_INFO_4W rec{};
    rec.pPrinterName = putString(records[i].name);
    rec.pServerName = records[i].server.empty() ? 0 : putString(records[i].server);
    rec.Attributes = records[i].attributes;
    std::memcpy(pPrinterEnum + i * sizeof rec, &rec, sizeof rec);
  }
  *pcReturned = static_cast<DWORD>(records.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR /*pPort*/, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* /*pDevMode*/) {
  // The caller sizes its buffer from a count query, but another program may
  // add or delete a form before the filled call: that call answers from the
  // driver the count query saw, so it never writes more than was counted.
  struct Counted {
    std::u16string device;
    std::shared_ptr<const Driver> driver;
  };
  thread_local Counted counted;
  const std::u16string device = fromW(pDevice);
  std::shared_ptr<const Driver> d;
  CapabilitiesView* view = innermostView;
  while (view && view->device_ != device) view = view->outer_;
  if (view) {
    if (!view->taken_) {
      try {
        view->driver_ = printsys::view::OpenDriver(device);
      } catch (const std::exception&) {
        view->driver_ = nullptr;
      }
      // Set even when no driver was found, so the view keeps giving the same failure rather than
      // finding a driver halfway through a group of queries.
      view->taken_ = true;
    }
    d = view->driver_;
  } else if (pOutput && counted.driver && counted.device == device) {
    // The snapshot stays in place, so later filled calls for this device use it too, until another
    // count query outside a view replaces it.
    d = counted.driver;
  } else {
    try {
      d = printsys::view::OpenDriver(device);
    } catch (const std::exception&) {
      d = nullptr;
    }
    // A failed count query stores a null driver, which the test above passes over, so a filled
    // call after it opens the driver anew.
    if (!pOutput) counted = {device, d};
  }
  if (!d) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return -1;
  }
  auto* out = reinterpret_cast<BYTE*>(pOutput);
  // Each name gets a fixed slot padded with NULs. A name that fills the slot or is longer has no
  // NUL: a 70-character paper name keeps its first 64 characters. Readers must bound each name by
  // the slot size.
  auto nameSlots = [&](const std::vector<std::u16string>& names, int slot) {
    if (out) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        WCHAR* dst = pOutput + i * slot;
        std::memset(dst, 0, slot * sizeof(WCHAR));
        std::size_t n = std::min<std::size_t>(names[i].size(), slot);
        std::memcpy(dst, names[i].data(), n * sizeof(WCHAR));
      }
    }
    return static_cast<int>(names.size());
  };
  auto words = [&](const std::vector<WORD>& values) {
    if (out) std::memcpy(out, values.data(), values.size() * sizeof(WORD));
    return static_cast<int>(values.size());
  };
  switch (fwCapability) {
    case DC_FIELDS:
      return static_cast<int>(d->SupportedFields());
    case DC_SIZE:
      return static_cast<int>(sizeof(DEVMODEW));
    case DC_EXTRA:
      return d->DriverExtra();
    case DC_VERSION:
      return DM_SPECVERSION;
    case DC_DRIVER:
      return d->DriverVersion();
    case DC_COPIES:
      return d->MaxCopies();
    case DC_DUPLEX:
      return (d->SupportedFields() & DM_DUPLEX) ? 1 : 0;
    case DC_COLLATE:
      return (d->SupportedFields() & DM_COLLATE) ? 1 : 0;
    case DC_COLORDEVICE:
      return (d->SupportedFields() & DM_COLOR) ? 1 : 0;
    case DC_PAPERNAMES: {
      std::vector<std::u16string> names;
      for (const auto& p : d->Papers()) names.push_back(p.name);
      return nameSlots(names, PAPERNAME_SLOT);
    }
    case DC_PAPERS: {
      // Papers are walked in the driver's order here as for DC_PAPERNAMES and DC_PAPERSIZE, which
      // is what lets callers pair the lists by index.
      std::vector<WORD> numbers;
      for (const auto& p : d->Papers()) numbers.push_back(p.number);
      return words(numbers);
    }
    case DC_PAPERSIZE: {
      auto papers = d->Papers();
      if (out) {
        for (std::size_t i = 0; i < papers.size(); ++i) {
          POINT pt{papers[i].width, papers[i].height};
          std::memcpy(out + i * sizeof pt, &pt, sizeof pt);
        }
      }
      return static_cast<int>(papers.size());
    }
    case DC_BINNAMES: {
      std::vector<std::u16string> names;
      for (const auto& b : d->Bins()) names.push_back(b.name);
      return nameSlots(names, BINNAME_SLOT);
    }
    case DC_BINS: {
      std::vector<WORD> numbers;
      for (const auto& b : d->Bins()) numbers.push_back(b.number);
      return words(numbers);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
}

CapabilitiesView::CapabilitiesView(LPCWSTR Device) : device_(fromW(Device)), outer_(innermostView) {
  innermostView = this;
}

// Makes the enclosing view current again, so views must end in the reverse order of their creation
// and on the thread that made them; a local variable does both.
CapabilitiesView::~CapabilitiesView() { innermostView = outer_; }

BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault) {
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  if (faults::ShouldFail(faults::Call::OpenPrinter)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  std::shared_ptr<const Driver> d;
  try {
    // Runs before the table is locked, so a slow back end does not hold up calls on other handles.
    // A null name is passed on as an empty one.
    d = view::OpenDriver(fromW(pPrinterName));
  } catch (const std::exception&) {
    d = nullptr;
  }
  if (!d) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  OpenPrinter op{fromW(pPrinterName), d, pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE};
  if (op.access == 0) op.access = PRINTER_ACCESS_USE;
  std::uintptr_t id = t.next++;
  t.printers.emplace(id, std::move(op));
  *phPrinter = reinterpret_cast<HANDLE>(id);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  if (t.printers.erase(reinterpret_cast<std::uintptr_t>(hPrinter)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

std::shared_ptr<const Driver> DriverOf(HANDLE hPrinter) {
  OpenPrinter op;
  if (!findOpen(hPrinter, op)) return nullptr;
  return op.driver;
}

LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPCWSTR /*pDeviceName*/,
                         DEVMODEW* pDevModeOutput, const DEVMODEW* pDevModeInput, DWORD fMode) {
  OpenPrinter op;
  if (!findOpen(hPrinter, op)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // op holds a reference for the whole call, so d stays valid even if the handle is closed while a
  // property sheet is open.
  const Driver& d = *op.driver;
  const std::size_t size = d.BlockSize();
  // The size query is answered before the fault check, so it neither counts as a call there nor
  // uses up an armed failure.
  if (fMode == 0) return static_cast<LONG>(size);
  if (faults::ShouldFail(faults::Call::DocumentProperties)) {
    SetLastError(ERROR_GEN_FAILURE);
    return -1;
  }
  if ((fMode & DM_OUT_BUFFER) && !pDevModeOutput) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }

  // Work on a private copy, so a refused or cancelled call leaves the
  // caller's output untouched.
  std::vector<BYTE> work;
  const DEVMODEW* in = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
  // The input goes along with the number of bytes really behind it, since the sizes written inside
  // a DEVMODE may claim more. Without an input the count is 0 and the result is the driver's
  // defaults.
  if (!d.MergedBlock(in, in ? availableBytes(in, size) : 0, work)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto* block = reinterpret_cast<DEVMODEW*>(work.data());

  LONG result = IDOK;
  if (fMode & DM_IN_PROMPT) {
    // A copy, so a SetPropertySheet call made while the sheet is open does not destroy the
    // function that is running.
    PropertySheet s = sheet();
    if (!s) {
      SetLastError(ERROR_GEN_FAILURE);
      return -1;
    }
    result = s(hWnd, d, block);
    // Negative answers pass through as they are; other answers than IDOK, such as 0, become
    // IDCANCEL. Either way the caller's block is not written.
    if (result != IDOK) return result < 0 ? result : IDCANCEL;
    // Puts the sheet's edits through the driver's merge before they can reach the caller; if the
    // driver refuses them, the call fails.
    if (d.Merge(block, size) < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
  }

  if (fMode & DM_OUT_BUFFER) {
    // The whole block must fit between pDevModeOutput and the end of its memory block. For a
    // pointer outside the handle blocks the fallback is size itself, so the test passes and the
    // caller must have provided BlockSize bytes.
    if (availableBytes(pDevModeOutput, size) < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    std::memcpy(pDevModeOutput, work.data(), size);
  }
  SetLastError(ERROR_SUCCESS);
  return result;
}

void SetPropertySheet(PropertySheet Sheet) { sheet() = std::move(Sheet); }
bool HasPropertySheet() { return static_cast<bool>(sheet()); }

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm) {
  OpenPrinter op;
  FormRecord f;
  if (!adminHandle(hPrinter, op) || !formFromLevel1(Level, pForm, f)) return FALSE;
  if (faults::ShouldFail(faults::Call::AddForm)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // The printer is named as it was when opened. The view forgets its drivers whatever the result,
  // while open handles and CapabilitiesView objects keep the ones they hold.
  const bool done = CurrentBackend().AddForm(op.name, f);
  // The drivers the view holds may list the forms as they were.
  view::ForgetDrivers();
  return done ? TRUE : FALSE;
}

BOOL SetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, BYTE* pForm) {
  OpenPrinter op;
  FormRecord f;
  if (!adminHandle(hPrinter, op) || !formFromLevel1(Level, pForm, f)) return FALSE;
  // A null name must stop here, because it cannot be converted to the string the back end takes.
  // The record is checked earlier, so a bad record with an empty name reports
  // ERROR_INVALID_PARAMETER.
  if (!pFormName || !pFormName[0]) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  if (faults::ShouldFail(faults::Call::SetForm)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  const bool done = CurrentBackend().SetForm(op.name, pFormName, f);
  // The drivers the view holds may list the forms as they were.
  view::ForgetDrivers();
  return done ? TRUE : FALSE;
}

BOOL DeleteFormW(HANDLE hPrinter, LPCWSTR pFormName) {
  OpenPrinter op;
  if (!adminHandle(hPrinter, op)) return FALSE;
  if (!pFormName || !pFormName[0]) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  if (faults::ShouldFail(faults::Call::DeleteForm)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  const bool done = CurrentBackend().DeleteForm(op.name, pFormName);
  // The drivers the view holds may list the forms as they were.
  view::ForgetDrivers();
  return done ? TRUE : FALSE;
}

// An override from SetPlatformId wins, then PRINTSYS_PLATFORM, then NT. The setting is read again
// on each call that has no override and counts only when it parses to a positive number: "1" gives
// 1, while "abc" parses as 0 and falls through to NT.
DWORD PlatformId() {
  if (platformOverride() != 0) return platformOverride();
  if (const char* s = std::getenv("PRINTSYS_PLATFORM"); s && *s) {
    long v = std::strtol(s, nullptr, 10);
    if (v > 0) return static_cast<DWORD>(v);
  }
  return VER_PLATFORM_WIN32_NT;
}

void SetPlatformId(DWORD Id) { platformOverride() = Id; }

namespace faults {

// Times replaces what was armed before: 2 fails the next two calls, a negative value fails every
// call until Clear or another Fail, and 0 fails none.
void Fail(Call C, int Times) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  t.armed[C] = Times;
}

void Clear() {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  // The call counts are reset along with the armed failures, so Calls starts from 0 again.
  t.armed.clear();
  t.calls.clear();
}

bool ShouldFail(Call C) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  // Counted before the decision, so Calls includes the calls that were made to fail.
  ++t.calls[C];
  auto it = t.armed.find(C);
  if (it == t.armed.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

int Calls(Call C) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  auto it = t.calls.find(C);
  return it == t.calls.end() ? 0 : it->second;
}

}  // namespace faults
}  // namespace printsys
