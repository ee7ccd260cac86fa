/*
 * Produces a printer's settings block from the driver, the caller's optional input and an optional
 * property sheet. The block is merged in a private buffer, edited by the sheet if a prompt is
 * asked for, merged again, and copied out last. The sheet is one process-wide callable, and a
 * prompt fails while none is set.
 */
#include "printsys/winspool_internal.h"

#include <cstring>
#include <vector>

namespace printsys {
namespace {

PropertySheet& sheet() {
  static PropertySheet s;
  return s;
}

}  // namespace

using namespace spooler;

LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPCWSTR /*pDeviceName*/,
                         DEVMODEW* pDevModeOutput, const DEVMODEW* pDevModeInput, DWORD fMode) {
  return Guarded<LONG>(-1, [&]() -> LONG {
    // A copy of the table entry, whose shared pointer keeps the driver alive if the handle is
    // closed while the sheet is open.
    OpenPrinter op;
    if (!FindOpen(hPrinter, op)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
    const Driver& d = *op.driver;
    const std::size_t size = d.BlockSize();
    if (fMode == 0) return static_cast<LONG>(size);
    if ((fMode & DM_OUT_BUFFER) && !pDevModeOutput) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }

    // Work on a private copy, so a refused or cancelled call leaves the
    // caller's output untouched.
    std::vector<BYTE> work;
    const DEVMODEW* in = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
    if (!d.MergedBlock(in, in ? AvailableBytes(in, size) : 0, work)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    auto* block = reinterpret_cast<DEVMODEW*>(work.data());

    LONG result = IDOK;
    if (fMode & DM_IN_PROMPT) {
      // Copied, so that replacing the sheet during the prompt does not destroy the one running.
      PropertySheet s = sheet();
      if (!s) {
        SetLastError(ERROR_GEN_FAILURE);
        return -1;
      }
      result = s(hWnd, d, block);
      // A negative result passes through as it is; any other result but IDOK, 0 included, becomes
      // IDCANCEL.
      if (result != IDOK) return result < 0 ? result : IDCANCEL;
      // The sheet writes to the block directly, so the driver checks it again before it can reach
      // the caller.
      if (d.Merge(block, size) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
    }

    if (fMode & DM_OUT_BUFFER) {
      // Memory that is not a handle block reports the fallback, size itself, and passes; a handle
      // block with 200 bytes left is refused when size is 220.
      if (AvailableBytes(pDevModeOutput, size) < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return -1;
      }
      std::memcpy(pDevModeOutput, work.data(), size);
    }
    SetLastError(ERROR_SUCCESS);
    return result;
  });
}

// An empty Sheet removes the current one.
void SetPropertySheet(PropertySheet Sheet) { sheet() = std::move(Sheet); }
bool HasPropertySheet() { return static_cast<bool>(sheet()); }
}  // namespace printsys
