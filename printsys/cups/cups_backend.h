// The CUPS back end: the queues of a CUPS server as printers.
#pragma once

#include <memory>

#include "printsys/backend.h"

namespace printsys::cups {

// A back end over the server libcups finds (CUPS_SERVER, the client
// configuration); null when no server answers.
std::shared_ptr<Backend> Create();
// The same, but null also when the server has no queue.
std::shared_ptr<Backend> CreateIfServerHasQueues();

}  // namespace printsys::cups
