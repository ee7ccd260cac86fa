// A queue's options as a destination of libcups carries them (what
// cupsGetNamedDest gives), made without a request of their own: the server's
// part from the answer the capabilities come from, which asks for
// kDestAttributes too, and the lpoptions files' part from the files. Not
// installed.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include <cups/ipp.h>

#include "printsys/cups/cups_driver.h"

namespace printsys::cups {

// The queue attributes a destination's options come from, as libcups asks
// for them.
extern const char* const kDestAttributes[];
extern const std::size_t kDestAttributeCount;

// The options the queue attributes in Answer give a destination: the ones
// that describe the printer under their own names, each default under the
// name of what it is the default of ("media-default" as "media"). Attributes
// named in Besides, which the answer was asked for besides kDestAttributes,
// are left out: whether a server's "printer-defaults" holds such a default
// too differs from one server version to the next.
Options ServerDestOptions(ipp_t* Answer, std::span<const char* const> Besides);

// Server with the options the lpoptions files give Queue, or its Instance
// when not empty, over them: the system's file, then the user's.
Options WithLpoptions(const Options& Server, const std::string& Queue, const std::string& Instance);

}  // namespace printsys::cups
