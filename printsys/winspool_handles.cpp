#include "printsys/view.h"
#include "printsys/winspool_internal.h"

#include <map>
#include <mutex>

#include "printsys/memory.h"

namespace printsys {
namespace spooler {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::map<std::uintptr_t, OpenPrinter> printers;
  std::uintptr_t next = 0x10000;
};

HandleTable& handles() {
  // The open printer handles. Never destroyed, so a handle closed by a
  // destructor running during exit still finds its table.
  static HandleTable* t = new HandleTable;
  return *t;
}

}  // namespace

bool FindOpen(HANDLE h, OpenPrinter& out) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  auto it = t.printers.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.printers.end()) return false;
  out = it->second;
  return true;
}

bool AdminHandle(HANDLE h, OpenPrinter& op) {
  if (!FindOpen(h, op)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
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
  return GlobalSize(h) - offset;
}

std::shared_ptr<const Driver> DriverNamed(const std::u16string& Printer) {
  // Cleared first: a back end that has no such printer need not say so.
  SetLastError(ERROR_SUCCESS);
  std::shared_ptr<const Driver> d = view::OpenDriver(Printer);
  if (!d && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINTER_NAME);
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
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    OpenPrinter op{FromW(pPrinterName), d, pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE};
    if (op.access == 0) op.access = PRINTER_ACCESS_USE;
    std::uintptr_t id = t.next++;
    t.printers.emplace(id, std::move(op));
    *phPrinter = reinterpret_cast<HANDLE>(id);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

BOOL ClosePrinter(HANDLE hPrinter) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    if (t.printers.erase(reinterpret_cast<std::uintptr_t>(hPrinter)) == 0) {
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
