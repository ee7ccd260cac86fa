#include "printsys/cups/cups_backend.h"

namespace printsys::cups {

// No CUPS back end is built yet: no server is ever used.
std::shared_ptr<Backend> Create() { return nullptr; }
std::shared_ptr<Backend> CreateIfServerHasQueues() { return nullptr; }

}  // namespace printsys::cups
