// The spooler calls the component and the demo make. Each forwards to the
// installed back end (printsys/backend.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/devmode.h"
#include "printsys/types.h"

namespace printsys {

// Error codes kept per thread, read with GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_INVALID_FORM_NAME = 1902;
constexpr DWORD ERROR_FILE_CORRUPT = 1392;
constexpr DWORD ERROR_TIMEOUT = 1460;
DWORD GetLastError();
// Also forgets the last error's detail.
void SetLastError(DWORD Code);
// Sets the code with a sentence naming what failed (a file, a form name), for
// callers that tell a user why; the detail lives as long as the code.
void SetLastError(DWORD Code, std::string Detail);
// The last error's detail when the failing call gave one, else a short
// description of its code; empty after success.
std::string LastErrorText();

// What this thread's guarded spooler calls met so far: how many got an
// answer, how many met a failure of the print system itself (ERROR_GEN_FAILURE
// or ERROR_TIMEOUT: a back end that could not start, threw, or did not
// answer), and the last such failure's code and reason. "No such printer", a
// refused block or a short buffer are answers. A caller compares two tallies
// to learn what the calls between them met.
struct SpoolerTally {
  unsigned long long answers = 0;
  unsigned long long failures = 0;
  DWORD failureCode = ERROR_SUCCESS;
  std::string failureText;
};
const SpoolerTally& ThreadSpoolerTally();

// EnumPrintersW
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;

// A level-4 record. The two names are byte offsets from the start of the
// buffer the records were written into (three 32-bit words per record on every
// platform); read them with PrinterInfoString.
struct PRINTER_INFO_4W {
  DWORD pPrinterName;
  DWORD pServerName;  // 0 when there is none
  DWORD Attributes;
};
static_assert(sizeof(PRINTER_INFO_4W) == 12);

// The string an offset of a level-4 record names; null for offset 0.
LPCWSTR PrinterInfoString(const BYTE* Buffer, DWORD Offset);

// Level 4 only. With cbBuf smaller than needed: FALSE, ERROR_INSUFFICIENT_BUFFER,
// *pcbNeeded set and *pcReturned 0. With no printers: TRUE, 0 needed, 0 returned.
BOOL EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned);

// The two-call enumeration every caller needs: the size query, then the
// filled call, read into records. Out is empty with no printers. Returns
// false, Out untouched and last error set, when the spooler cannot answer.
bool EnumeratePrinters(std::vector<PrinterRecord>& Out,
                       DWORD Flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS);

// DeviceCapabilitiesW
constexpr WORD DC_FIELDS = 1;
constexpr WORD DC_PAPERS = 2;     // WORD paper numbers
constexpr WORD DC_PAPERSIZE = 3;  // POINT sizes, tenths of a millimetre
constexpr WORD DC_BINS = 6;       // WORD bin numbers
constexpr WORD DC_DUPLEX = 7;
constexpr WORD DC_SIZE = 8;
constexpr WORD DC_EXTRA = 9;
constexpr WORD DC_VERSION = 10;
constexpr WORD DC_DRIVER = 11;
constexpr WORD DC_BINNAMES = 12;    // 24-character slots
constexpr WORD DC_PAPERNAMES = 16;  // 64-character slots
constexpr WORD DC_COPIES = 18;
constexpr WORD DC_COLLATE = 22;
constexpr WORD DC_COLORDEVICE = 32;
constexpr int PAPERNAME_SLOT = 64;
constexpr int BINNAME_SLOT = 24;

// With no output buffer, the count; otherwise fills pOutput and returns the
// count. -1 for an unknown printer or capability. pDevMode is ignored.
int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* pDevMode);

// The two-call read of a list capability: the count query, then the filled
// call into a buffer of that many items. True with Out holding the list
// (empty when the printer has none); false, Out empty and last error set,
// for an unknown printer, a capability that is not of the function's kind,
// or a filled call that disagrees with its count. Lists meant to pair up
// (numbers and names) must be read inside one CapabilitiesView.
// DC_PAPERS or DC_BINS.
bool ReadCapabilityNumbers(LPCWSTR Device, WORD Capability, std::vector<WORD>& Out);
// DC_PAPERNAMES or DC_BINNAMES; each name cut at the first NUL of its slot.
bool ReadCapabilityNames(LPCWSTR Device, WORD Capability, std::vector<std::u16string>& Out);
// DC_PAPERSIZE: portrait sizes in tenths of a millimetre.
bool ReadPaperSizes(LPCWSTR Device, std::vector<POINT>& Out);

// While a view lives, every DeviceCapabilitiesW query of its thread about its
// device answers from one look at the driver and the forms it offers, taken
// at the first such query: lists read by several queries (paper numbers and
// names, bin numbers and names) then belong together even while another
// program adds or deletes forms. Views nest; the innermost one of a device wins.
class CapabilitiesView {
 public:
  explicit CapabilitiesView(LPCWSTR Device);
  ~CapabilitiesView();
  CapabilitiesView(const CapabilitiesView&) = delete;
  CapabilitiesView& operator=(const CapabilitiesView&) = delete;

 private:
  friend int DeviceCapabilitiesW(LPCWSTR, LPCWSTR, WORD, LPWSTR, const DEVMODEW*);
  std::u16string device_;
  std::shared_ptr<const Driver> driver_;  // null until the first query
  bool taken_ = false;
  DWORD error_ = 0;  // why the first query found no driver
  std::string errorText_;
  CapabilitiesView* outer_;
};

// OpenPrinterW / ClosePrinter
constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  DEVMODEW* pDevMode;
  DWORD DesiredAccess;
};

// Without defaults the handle has PRINTER_ACCESS_USE only.
BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);

// An open printer, closed on every path. Empty when the printer did not open;
// the last error then says why, and nothing here overwrites it.
class PrinterHandle {
 public:
  explicit PrinterHandle(LPCWSTR Name, const PRINTER_DEFAULTSW* Defaults = nullptr) {
    if (!OpenPrinterW(Name, &h_, Defaults)) h_ = nullptr;
  }
  ~PrinterHandle() {
    if (h_) ClosePrinter(h_);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// DocumentPropertiesW
constexpr DWORD DM_OUT_BUFFER = 2;
constexpr DWORD DM_IN_PROMPT = 4;
constexpr DWORD DM_IN_BUFFER = 8;
constexpr LONG IDOK = 1;
constexpr LONG IDCANCEL = 2;

// Mode 0: the block size. DM_OUT_BUFFER alone: the driver's defaults. With
// DM_IN_BUFFER the input is merged into the output (they may be the same
// block). With DM_IN_PROMPT the property sheet opens and the result is IDOK or
// IDCANCEL; a sheet that cannot open gives a negative result. Negative on failure.
LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPCWSTR pDeviceName, DEVMODEW* pDevModeOutput,
                         const DEVMODEW* pDevModeInput, DWORD fMode);

// The driver's property sheet. A registered sheet edits Block (a merged copy of
// the caller's block) and answers IDOK or IDCANCEL; on IDOK the edited copy is
// merged and written back to the caller. With none registered the sheet fails
// to open.
using PropertySheet = std::function<LONG(HWND Owner, const Driver& D, DEVMODEW* Block)>;
void SetPropertySheet(PropertySheet Sheet);
bool HasPropertySheet();

// Forms
constexpr DWORD FORM_USER = 0x00000000;
constexpr DWORD FORM_BUILTIN = 0x00000001;
constexpr DWORD FORM_PRINTER = 0x00000002;

struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;           // thousandths of a millimetre
  RECTL ImageableArea;  // thousandths of a millimetre
};

// Level 1 only; the handle must have been opened with PRINTER_ALL_ACCESS.
BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm);
BOOL SetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, BYTE* pForm);
BOOL DeleteFormW(HANDLE hPrinter, LPCWSTR pFormName);

// The spooler's forms the printer behind an open handle (any access) can
// see. False, Out empty and last error set, for an unknown handle or forms
// the back end cannot read (a damaged store, a server that failed).
bool EnumerateForms(HANDLE hPrinter, std::vector<FormRecord>& Out);

// The operating-system platform identifier. 2 (NT) unless PRINTSYS_PLATFORM
// says otherwise or a test sets it; 0 while that setting is not a platform
// identifier (starting the print system refuses it).
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
DWORD PlatformId();
void SetPlatformId(DWORD Id);  // 0 returns to the setting

// The default printer's name into pszBuffer (*pcchBuffer characters, the
// terminating null included). Too small or no buffer: FALSE,
// ERROR_INSUFFICIENT_BUFFER and *pcchBuffer set to the characters needed.
// No default printer: FALSE, ERROR_FILE_NOT_FOUND.
BOOL GetDefaultPrinterW(LPWSTR pszBuffer, DWORD* pcchBuffer);

// A level-5 record; the two names are byte offsets from the start of the
// buffer, as in a level-4 record (read them with PrinterInfoString).
struct PRINTER_INFO_5W {
  DWORD pPrinterName;
  DWORD pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
static_assert(sizeof(PRINTER_INFO_5W) == 20);

// Level 5 only: the open printer's name and port. With cbBuf smaller than
// needed: FALSE, ERROR_INSUFFICIENT_BUFFER and *pcbNeeded set.
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);

// The driver behind an open printer handle; null for an unknown handle.
std::shared_ptr<const Driver> DriverOf(HANDLE hPrinter);

}  // namespace printsys
