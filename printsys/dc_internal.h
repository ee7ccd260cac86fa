// The inside of a device context, shared by the context calls (dc.cpp) and
// the job and text calls (job.cpp). Not for use outside printsys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/dc.h"

namespace printsys {

namespace render {
class PageRenderer;
}

struct DeviceContext {
  std::shared_ptr<const Driver> driver;
  std::vector<BYTE> block;  // the merged block the context was made from
  DeviceMetrics metrics;

  // Mapping: dev = (log - windowOrg) * viewportExt / windowExt + viewportOrg
  int mapMode = MM_TEXT;
  POINT windowOrg{0, 0};
  SIZE windowExt{1, 1};
  POINT viewportOrg{0, 0};
  SIZE viewportExt{1, 1};

  // Font
  std::u16string fontFace = u"IPAPGothic";
  int fontHeight = -12;  // logical units; negative: character height
  bool fontBold = false;
  bool fontItalic = false;

  // Job
  int jobNumber = 0;  // > 0 while a document is open
  bool inPage = false;
  std::unique_ptr<JobOutput> output;
  std::unique_ptr<render::PageRenderer> renderer;
  std::string lastDestination;
  std::string lastNotice;
  std::u16string title;
  // The first drawing call of the open job that failed: such a job is never
  // delivered, so a half-drawn document never reaches the paper.
  std::string jobFailure;

  ~DeviceContext();
};

// The context behind a handle; null for an unknown one.
DeviceContext* LookupDC(HDC hdc);

// Logical to device coordinates (device pixels from the printable corner).
double LogicalToDeviceX(const DeviceContext& dc, double x);
double LogicalToDeviceY(const DeviceContext& dc, double y);
// Lengths: logical units to device pixels along each axis (always positive scale).
double LogicalToDeviceLengthY(const DeviceContext& dc, double length);

}  // namespace printsys
