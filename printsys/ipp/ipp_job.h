// The settings of a block as a job's IPP attributes, whichever transport
// sends them.
#pragma once

#include "printsys/driver_caps.h"
#include "printsys/ipp/ipp_names.h"

namespace printsys::ipp {

// The attributes a job carries for a merged Block on the printer Caps
// describes: the IPP attributes and, beside them, the printer description's
// own choices (PageSize, InputSlot, Duplex, ColorModel, Resolution), so that
// a default the server holds for a choice cannot win over the block's.
// Values are never empty.
Attributes JobAttributes(const DEVMODEW& Block, const DriverCaps& Caps);

}  // namespace printsys::ipp
