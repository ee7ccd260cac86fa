// The printers of the virtual spooler, as a JSON description describes them.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "printsys/backend.h"
#include "printsys/driver_caps.h"

namespace printsys::virt {

// A description that cannot be used; the message names the source and the fault.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using printsys::DriverDefaults;

struct PrinterDescription {
  std::u16string name;
  bool hidden = false;
  std::u16string driver;
  std::u16string port;
  WORD driverVersion = 0x0100;
  WORD driverExtra = 0;   // bytes after the 220-byte record
  DWORD fields = 0;       // dmFields bits the driver supports
  int resolutionX = 300;  // pixels per inch
  int resolutionY = 300;
  // Others a block may choose besides the default above (x, y).
  std::vector<std::pair<int, int>> resolutions;
  int bitsPerPixel = 1;
  int planes = 1;
  int margins[4] = {0, 0, 0, 0};  // left, top, right, bottom; tenths of a millimetre
  std::vector<PaperInfo> papers;  // tenths of a millimetre
  std::vector<BinInfo> bins;
  bool customSizes = false;
  int maxCopies = 1;
  DriverDefaults defaults;
};

struct Description {
  std::string source;                        // where it came from, for messages
  std::u16string defaultPrinter;             // empty: the machine has no default printer
  std::vector<PrinterDescription> printers;  // in enumeration order
};

// Parses and checks a whole description; throws DescriptionError.
Description ParseDescription(const std::string& Json, const std::string& Source);
Description LoadDescriptionFile(const std::string& Path);
// The built-in printers used when no description is configured.
Description BuiltInDescription();

}  // namespace printsys::virt
