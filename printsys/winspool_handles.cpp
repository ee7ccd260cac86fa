/*
 * Holds the process-wide table of open printer handles and finds the driver behind a printer name.
 * Opening stores the name, driver and access under a new handle; other calls work on a copy of
 * that entry, and closing removes it. Since copies share the driver, a call already running can
 * finish after its handle is closed.
 */
#include "printsys/view.h"
#include "printsys/winspool_internal.h"

#include "printsys/handle_table.h"
#include "printsys/memory.h"

namespace printsys {
namespace spooler {
namespace {

using PrinterTable = HandleTable<HANDLE, OpenPrinter>;

PrinterTable& handles() {
  // The open printer handles. Never destroyed, so a handle closed by a
  // destructor running during exit still finds its table.
  static PrinterTable* t = new PrinterTable(0x10000);
  return *t;
}

}  // namespace

bool FindOpen(HANDLE h, OpenPrinter& out) {
  return handles().With(h, [&](const OpenPrinter* p) {
    // Copied inside the callback, so the entry's pointer is not used after With returns. Last
    // error is left for the caller to set.
    if (p) out = *p;
    return p != nullptr;
  });
}

bool AdminHandle(HANDLE h, OpenPrinter& op) {
  if (!FindOpen(h, op)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Access is fixed when the handle is opened; one opened without defaults has only
  // PRINTER_ACCESS_USE and is refused.
  if ((op.access & PRINTER_ACCESS_ADMINISTER) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::size_t AvailableBytes(const void* Block, std::size_t fallback) {
  std::size_t offset = 0;
  HGLOBAL h = memdebug::FindBlock(Block, &offset);
  if (!h) return fallback;
  // A pointer 100 bytes into a 300-byte block has 200 bytes available.
  return GlobalSize(h) - offset;
}

std::shared_ptr<const Driver> DriverNamed(const std::u16string& Printer) {
  // Cleared first: a back end that has no such printer need not say so.
  SetLastError(ERROR_SUCCESS);
  std::shared_ptr<const Driver> d = view::OpenDriver(Printer);
  if (!d && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINTER_NAME);
  // Done here as well as in Guarded, because a CapabilitiesView stores the error text as soon as
  // this returns.
  if (!d) ExplainTimeout();
  return d;
}

}  // namespace spooler

using namespace spooler;

BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!phPrinter) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *phPrinter = nullptr;
    std::shared_ptr<const Driver> d = DriverNamed(FromW(pPrinterName));
    if (!d) return FALSE;
    OpenPrinter op{FromW(pPrinterName), d, pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE};
    // A request for no particular access is treated as one for plain use.
    if (op.access == 0) op.access = PRINTER_ACCESS_USE;
    *phPrinter = handles().Add(std::move(op));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

BOOL ClosePrinter(HANDLE hPrinter) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Drops only the table's reference to the driver; copies taken by other calls keep it alive.
    if (!handles().Take(hPrinter)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

std::shared_ptr<const Driver> DriverOf(HANDLE hPrinter) {
  OpenPrinter op;
  if (!FindOpen(hPrinter, op)) return nullptr;
  return op.driver;
}
}  // namespace printsys
