// The lock on a device-mode block the component's members hold.
#pragma once

#include "printsys/devmode.h"
#include "printsys/memory.h"

namespace zm {

using DevModeLock = printsys::BlockLock<printsys::DEVMODEW>;

}  // namespace zm
