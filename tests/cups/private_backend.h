// A CUPS back end over the test program's private server, with short time-outs
// and its forms database in the server's folder.
#pragma once

#include <memory>

#include "printsys/cups/cups_backend.h"
#include "printsys/cups/libcups.h"
#include "tests/cups/cups_server.h"

namespace testsupport {

inline std::shared_ptr<printsys::cups::CupsBackend> PrivateCupsBackend(
    std::shared_ptr<printsys::cups::LibCups> Api = printsys::cups::RealLibCups(),
    printsys::cups::Timeouts T = {1000, 2}) {
  return std::make_shared<printsys::cups::CupsBackend>(std::move(Api), T,
                                                       CupsServer::Get().Dir() + "/state");
}

}  // namespace testsupport
