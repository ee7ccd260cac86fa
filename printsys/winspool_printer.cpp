// The spooler's answers about single printers: which one is the default, and
// an open printer's name and port.
#include <cstring>
#include <exception>
#include <string>

#include "printsys/view.h"
#include "printsys/winspool.h"
#include "printsys/winspool_internal.h"

namespace printsys {

using namespace spooler;

BOOL GetDefaultPrinterW(LPWSTR pszBuffer, DWORD* pcchBuffer) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!pcchBuffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Cleared first: a back end that could not answer says why; one that
    // names no default need not.
    SetLastError(ERROR_SUCCESS);
    const std::u16string name = view::DefaultPrinter();
    if (name.empty()) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    const std::size_t needed = name.size() + 1;
    if (!pszBuffer || *pcchBuffer < needed) {
      *pcchBuffer = static_cast<DWORD>(needed);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pszBuffer, name.c_str(), needed * sizeof(WCHAR));
    *pcchBuffer = static_cast<DWORD>(needed);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (pcbNeeded) *pcbNeeded = 0;
    if (Level != 5 || !pcbNeeded) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const auto driver = DriverOf(hPrinter);
    if (!driver) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    const std::u16string name = driver->PrinterName();
    const std::u16string port = driver->PortName();
    // The record, then the two strings it points at, each NUL-terminated.
    const std::size_t nameAt = sizeof(PRINTER_INFO_5W);
    const std::size_t portAt = nameAt + (name.size() + 1) * sizeof(WCHAR);
    const std::size_t needed = portAt + (port.size() + 1) * sizeof(WCHAR);
    if (needed > 0xFFFFFFFFu) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    *pcbNeeded = static_cast<DWORD>(needed);
    if (!pPrinter || cbBuf < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    PRINTER_INFO_5W rec{};
    rec.pPrinterName = static_cast<DWORD>(nameAt);
    rec.pPortName = static_cast<DWORD>(portAt);
    std::memcpy(pPrinter, &rec, sizeof rec);
    std::memcpy(pPrinter + nameAt, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    std::memcpy(pPrinter + portAt, port.c_str(), (port.size() + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

}  // namespace printsys
