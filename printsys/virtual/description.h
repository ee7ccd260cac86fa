// The printers of the virtual spooler, as a JSON description describes them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/driver_caps.h"

namespace printsys::virt {

// A description that cannot be used; the message names the source and the fault.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One printer of the virtual spooler: what its driver can do, and what only
// this spooler keeps of it.
struct VirtualPrinter {
  DriverCaps caps;
  bool hidden = false;  // listed with PRINTER_ATTRIBUTE_HIDDEN
};

struct Description {
  std::string source;                    // where it came from, for messages
  std::u16string defaultPrinter;         // empty: the machine has no default printer
  std::vector<VirtualPrinter> printers;  // in enumeration order
};

// Parses and checks a whole description; throws DescriptionError.
Description ParseDescription(const std::string& Json, const std::string& Source);
Description LoadDescriptionFile(const std::string& Path);
// The built-in printers used when no description is configured.
Description BuiltInDescription();

}  // namespace printsys::virt
