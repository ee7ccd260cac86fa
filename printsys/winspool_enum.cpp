/*
 * Lists printers through a two-call interface and offers a wrapper that returns plain records. The
 * caller's buffer holds fixed-size entries followed by their strings, and the string fields are
 * byte offsets from the start of the buffer, not pointers. A size query leaves its records in
 * thread-local storage for the next call, so the filled call must come next on the same thread to
 * get the same list.
 */
#include "printsys/view.h"
#include "printsys/winspool_internal.h"

#include <cstring>
#include <vector>

namespace printsys {

using namespace spooler;

LPCWSTR PrinterInfoString(const BYTE* Buffer, DWORD Offset) {
  // Offset 0 can stand for "no string" because the start of the buffer is always taken by the
  // first entry.
  if (!Buffer || Offset == 0) return nullptr;
  return reinterpret_cast<LPCWSTR>(Buffer + Offset);
}

BOOL EnumPrintersW(DWORD Flags, LPCWSTR /*Name*/, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Zeroed before any check: EnumeratePrinters reads a needed size of 0 with a FALSE result as a
    // real failure.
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
    std::vector<PrinterRecord> records;
    const bool reuse = pPrinterEnum && haveSized;
    // The saved records serve one call only; whatever call comes next uses them up or drops them.
    haveSized = false;
    if (reuse) {
      records = std::move(sized);
    }
    // Cleared first: a back end that fails without a reason leaves none stale.
    SetLastError(ERROR_SUCCESS);
    if (!reuse && !view::EnumPrinters(records)) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    // Records first, then the strings they point at, each NUL-terminated.
    std::size_t needed = records.size() * sizeof(PRINTER_INFO_4W);
    // Must add up exactly what putString writes. A printer "Lab" on server "ps" needs (3 + 1) * 2
    // + (2 + 1) * 2 = 14 bytes after its entry.
    for (const auto& r : records) {
      needed += (r.name.size() + 1) * sizeof(WCHAR);
      if (!r.server.empty()) needed += (r.server.size() + 1) * sizeof(WCHAR);
    }
    if (records.empty()) needed = 0;
    // The size is reported in a 32-bit DWORD, and a larger one would wrap to a small number.
    if (needed > 0xFFFFFFFFu) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    *pcbNeeded = static_cast<DWORD>(needed);
    if (records.empty()) return TRUE;
    if (!pPrinterEnum || cbBuf < needed) {
      if (!pPrinterEnum) {
        // Moved only now, after the size was computed from them. A buffer that is too small saves
        // nothing, so the call after it asks the spooler again.
        sized = std::move(records);
        haveSized = true;
      }
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::size_t strings = records.size() * sizeof(PRINTER_INFO_4W);
    // Copies the string with its terminator at the running offset and returns where it began:
    // "Lab" placed at 40 moves the next string to 48.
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
      // Copied bytewise because a BYTE buffer need not be aligned for the entry type.
      std::memcpy(pPrinterEnum + i * sizeof rec, &rec, sizeof rec);
    }
    *pcReturned = static_cast<DWORD>(records.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

bool EnumeratePrinters(std::vector<PrinterRecord>& Out, DWORD Flags) {
  return Guarded<bool>(false, [&]() -> bool {
    DWORD needed = 0, count = 0;
    const BOOL none = EnumPrintersW(Flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) {
      // A size query returns TRUE only when there are no printers; otherwise last error already
      // holds the reason and Out keeps its old contents.
      if (!none) return false;
      Out.clear();
      return true;
    }
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(Flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return false;
    std::vector<PrinterRecord> records;
    records.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      PRINTER_INFO_4W rec;
      std::memcpy(&rec, buffer.data() + i * sizeof rec, sizeof rec);
      PrinterRecord r;
      r.name = PrinterInfoString(buffer.data(), rec.pPrinterName);
      // A null server must be skipped, as a string cannot be assigned from a null pointer.
      if (LPCWSTR server = PrinterInfoString(buffer.data(), rec.pServerName)) r.server = server;
      r.attributes = rec.Attributes;
      records.push_back(std::move(r));
    }
    Out = std::move(records);
    SetLastError(ERROR_SUCCESS);
    return true;
  });
}

}  // namespace printsys
