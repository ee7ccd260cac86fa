// Shared set-up of the micro-benchmarks: virtual spoolers built in code.
#pragma once

#include <memory>
#include <string>

#include "component/zmSetPrinter.h"
#include "printsys/virtual/virtual_backend.h"

namespace benchsupport {

// The name of printer I of N: fixed width, so no name occurs inside another,
// and spread so that enumeration order is not the sorted order.
std::u16string PrinterName(int I, int N);

// Installs a virtual spooler of Count printers (spool and state in a private
// folder removed at exit) and gives the process a fresh printer object. The
// first printer is the default.
std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(int Count);

// A fresh private folder, removed at exit.
std::string TempDir();

constexpr int kBoundPrinters = 10;

// A component bound to the fifth of kBoundPrinters fresh virtual printers.
struct Bound {
  Bound();
  zm::TzmSetPrinter c;
};

}  // namespace benchsupport
