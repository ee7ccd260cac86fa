/*
 * Keeps the printer contexts behind HDC handles: it creates, resets, queries and deletes them, and
 * maps points between logical and device coordinates. On creation the driver merges the caller's
 * DEVMODEW into a block and derives metrics from it; GetDeviceCaps later reads those stored
 * metrics without asking the driver again. The mapping setters write the origins and extents that
 * the conversion functions read. MM_ANISOTROPIC has to be selected before extents are set, because
 * the extent setters leave them unchanged in MM_TEXT.
 */
#include "printsys/dc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "printsys/dc_internal.h"
#include "printsys/handle_table.h"
#include "printsys/render/renderer.h"
#include "printsys/view.h"
#include "printsys/winspool.h"
#include "printsys/winspool_internal.h"

namespace printsys {
namespace {

using DcTable = HandleTable<HDC, std::unique_ptr<DeviceContext>>;

DcTable& dcs() {
  // The live device contexts. Never destroyed: the printer object may abort
  // its document and delete its context during exit.
  static DcTable* t = new DcTable(0x100000);
  return *t;
}

}  // namespace

// Defined here rather than in the header because PageRenderer is only forward-declared there, and
// unique_ptr needs the complete type to delete it.
DeviceContext::~DeviceContext() = default;

// The table keeps ownership, so the returned pointer must not be used after DeleteDC on the same
// handle.
DeviceContext* LookupDC(HDC hdc) {
  return dcs().With(hdc,
                    [](std::unique_ptr<DeviceContext>* dc) { return dc ? dc->get() : nullptr; });
}

// The result is left unrounded. With window origin 100, window extent 1000, viewport extent 500
// and viewport origin 20, x = 300 gives 200 * 500 / 1000 + 20 = 120; in MM_TEXT it gives 220.
double LogicalToDeviceX(const DeviceContext& dc, double x) {
  if (dc.mapMode != MM_ANISOTROPIC) return x - dc.windowOrg.x + dc.viewportOrg.x;
  return (x - dc.windowOrg.x) * dc.viewportExt.cx / dc.windowExt.cx + dc.viewportOrg.x;
}

// Extents of opposite sign flip the axis: with extents 1000 and -1000 and zero origins, y = 10
// maps to -10.
double LogicalToDeviceY(const DeviceContext& dc, double y) {
  if (dc.mapMode != MM_ANISOTROPIC) return y - dc.windowOrg.y + dc.viewportOrg.y;
  return (y - dc.windowOrg.y) * dc.viewportExt.cy / dc.windowExt.cy + dc.viewportOrg.y;
}

double LogicalToDeviceLengthY(const DeviceContext& dc, double length) {
  if (dc.mapMode != MM_ANISOTROPIC) return length;
  // The absolute value keeps a flipped axis from producing a negative length: 10 * -600 / 300
  // yields 20.
  return std::fabs(length * dc.viewportExt.cy / dc.windowExt.cy);
}

HDC CreateDCW(LPCWSTR /*pDriver*/, LPCWSTR pDevice, LPCWSTR /*pPort*/, const DEVMODEW* pDevMode) {
  return spooler::Guarded<HDC>(nullptr, [&]() -> HDC {
    std::shared_ptr<const Driver> d = spooler::DriverNamed(spooler::FromW(pDevice));
    if (!d) return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    if (!d->MergedBlock(pDevMode, d->BlockSize(), dc->block)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    dc->metrics = d->Metrics(reinterpret_cast<const DEVMODEW*>(dc->block.data()));
    // Moved last, since the merge and the metrics above still need d.
    dc->driver = std::move(d);
    SetLastError(ERROR_SUCCESS);
    return dcs().Add(std::move(dc));
  });
}

// Replaces only the block and metrics; the handle, mapping and font settings stay as they were.
HDC ResetDCW(HDC hdc, const DEVMODEW* pDevMode) {
  return spooler::Guarded<HDC>(nullptr, [&]() -> HDC {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->jobNumber > 0) return nullptr;  // not while a document is open
    // Merged into a separate buffer so that a refused DEVMODEW leaves the current block untouched.
    std::vector<BYTE> block;
    if (!dc->driver->MergedBlock(pDevMode, dc->driver->BlockSize(), block)) return nullptr;
    // Both or neither: metrics first, since working them out may fail.
    DeviceMetrics metrics = dc->driver->Metrics(reinterpret_cast<const DEVMODEW*>(block.data()));
    dc->block = std::move(block);
    dc->metrics = metrics;
    return hdc;
  });
}

BOOL DeleteDC(HDC hdc) {
  return spooler::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Taking the entry out first makes the handle unknown before teardown starts; the local owner
    // then frees the context on return.
    std::optional<std::unique_ptr<DeviceContext>> taken = dcs().Take(hdc);
    if (!taken) return FALSE;
    std::unique_ptr<DeviceContext> doomed = std::move(*taken);
    if (doomed->jobNumber > 0) {
      // A document left open is dropped, never half-delivered.
      doomed->renderer.reset();
      // The renderer is destroyed before this because it draws through the output.
      if (doomed->output) doomed->output->Abort();
    }
    return TRUE;
  });
}

int GetDeviceCaps(HDC hdc, int Index) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return 0;
  const DeviceMetrics& m = dc->metrics;
  switch (Index) {
    case HORZSIZE:
      // Pixels to whole millimetres: 2400 pixels at 300 per inch is 203.2, reported as 203.
      return static_cast<int>(std::lround(m.horzRes * 25.4 / m.logPixelsX));
    case VERTSIZE:
      return static_cast<int>(std::lround(m.vertRes * 25.4 / m.logPixelsY));
    case HORZRES:
      return m.horzRes;
    case VERTRES:
      return m.vertRes;
    case BITSPIXEL:
      return m.bitsPixel;
    case PLANES:
      return m.planes;
    case LOGPIXELSX:
      return m.logPixelsX;
    case LOGPIXELSY:
      return m.logPixelsY;
    case PHYSICALWIDTH:
      return m.physicalWidth;
    case PHYSICALHEIGHT:
      return m.physicalHeight;
    case PHYSICALOFFSETX:
      return m.physicalOffsetX;
    case PHYSICALOFFSETY:
      return m.physicalOffsetY;
    default:
      return 0;
  }
}

int SetMapMode(HDC hdc, int Mode) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || (Mode != MM_TEXT && Mode != MM_ANISOTROPIC)) return 0;
  int old = dc->mapMode;
  dc->mapMode = Mode;
  if (Mode == MM_TEXT) {
    // Origins survive the switch, but extents return to 1:1, so a later MM_ANISOTROPIC starts
    // unscaled.
    dc->windowExt = {1, 1};
    dc->viewportExt = {1, 1};
  }
  return old;
}

int GetMapMode(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  return dc ? dc->mapMode : 0;
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* Old) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  // Filled before the checks below, so the caller gets the current extent even when the new one is
  // ignored or refused.
  if (Old) *Old = dc->windowExt;
  if (dc->mapMode != MM_ANISOTROPIC) return TRUE;  // fixed in MM_TEXT
  // The window extent is the divisor in LogicalToDeviceX and LogicalToDeviceY.
  if (x == 0 || y == 0) return FALSE;
  dc->windowExt = {x, y};
  return TRUE;
}

BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* Old) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (Old) *Old = dc->viewportExt;
  if (dc->mapMode != MM_ANISOTROPIC) return TRUE;
  // DPtoLP divides by the viewport extent, so zero is refused here too.
  if (x == 0 || y == 0) return FALSE;
  dc->viewportExt = {x, y};
  return TRUE;
}

// Unlike the extents, origins take effect in both mapping modes.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* Old) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (Old) *Old = dc->viewportOrg;
  dc->viewportOrg = {x, y};
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* Old) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (Old) *Old = dc->windowOrg;
  dc->windowOrg = {x, y};
  return TRUE;
}

BOOL GetWindowExtEx(HDC hdc, SIZE* Size) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Size) return FALSE;
  *Size = dc->windowExt;
  return TRUE;
}

BOOL GetViewportExtEx(HDC hdc, SIZE* Size) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Size) return FALSE;
  *Size = dc->viewportExt;
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* Point) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Point) return FALSE;
  *Point = dc->viewportOrg;
  return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, POINT* Point) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Point) return FALSE;
  *Point = dc->windowOrg;
  return TRUE;
}

// Converts in place; a zero or negative Count changes nothing and still succeeds.
BOOL LPtoDP(HDC hdc, POINT* Points, int Count) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Points) return FALSE;
  for (int i = 0; i < Count; ++i) {
    Points[i].x = static_cast<LONG>(std::lround(LogicalToDeviceX(*dc, Points[i].x)));
    Points[i].y = static_cast<LONG>(std::lround(LogicalToDeviceY(*dc, Points[i].y)));
  }
  return TRUE;
}

// Inverts LPtoDP up to rounding: with window extent 1000, viewport extent 500 and zero origins,
// logical 301 becomes device 151, which comes back as 302.
BOOL DPtoLP(HDC hdc, POINT* Points, int Count) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Points) return FALSE;
  for (int i = 0; i < Count; ++i) {
    double x = Points[i].x - dc->viewportOrg.x, y = Points[i].y - dc->viewportOrg.y;
    if (dc->mapMode == MM_ANISOTROPIC) {
      x = x * dc->windowExt.cx / dc->viewportExt.cx;
      y = y * dc->windowExt.cy / dc->viewportExt.cy;
    }
    Points[i].x = static_cast<LONG>(std::lround(x + dc->windowOrg.x));
    Points[i].y = static_cast<LONG>(std::lround(y + dc->windowOrg.y));
  }
  return TRUE;
}

}  // namespace printsys
