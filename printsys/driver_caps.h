// What one printer can do, independent of the print system that reports it:
// the driver core answers every block, capability and metrics question from
// this description alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "printsys/backend.h"
#include "printsys/ipp/ipp_names.h"

namespace printsys {

// The settings a fresh block starts with (dm* values).
struct DriverDefaults {
  SHORT orientation = DMORIENT_PORTRAIT;  // the dmOrientation value, 1 or 2
  SHORT paper = 0;
  SHORT bin = 0;
  SHORT color = DMCOLOR_MONOCHROME;
  SHORT duplex = DMDUP_SIMPLEX;
  SHORT copies = 1;
  SHORT collate = DMCOLLATE_FALSE;
};

// A paper with the unprintable margins the printer keeps on it: left, top,
// right, bottom in tenths of a millimetre, portrait.
struct DriverPaper {
  PaperInfo info;
  int margins[4] = {0, 0, 0, 0};
};

struct DriverCaps {
  std::u16string name;
  std::u16string driver;
  std::u16string port;
  WORD driverVersion = 0x0100;
  WORD driverExtra = 0;   // bytes after the 220-byte record
  DWORD fields = 0;       // dmFields bits the driver supports
  int resolutionX = 300;  // pixels per inch
  int resolutionY = 300;
  // Every resolution a block may choose (x, y pixels per inch); empty: only
  // the one above.
  std::vector<std::pair<int, int>> resolutions;
  int bitsPerPixel = 1;
  int planes = 1;
  std::vector<DriverPaper> papers;  // the driver's own; at least one
  std::vector<BinInfo> bins;
  bool customSizes = false;
  // Custom sizes and user forms: the accepted width and height range and
  // the margins kept on them; tenths of a millimetre.
  LONG customMin[2] = {1, 1};
  LONG customMax[2] = {32767, 32767};
  int customMargins[4] = {0, 0, 0, 0};
  int maxCopies = 1;
  DriverDefaults defaults;
  // What a job names the papers, bins and resolutions by; empty for a
  // printer whose jobs are not IPP ones.
  ipp::Keywords ipp;
};

}  // namespace printsys
