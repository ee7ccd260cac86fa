#include "printsys/cups/libcups.h"

#include <cstring>

namespace printsys::cups {
namespace {

// libcups would otherwise ask for a password on the terminal and wait there.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

http_t* LibCups::Connect(int ConnectMs, double RequestSeconds) {
  cupsSetPasswordCB2(noPassword, nullptr);
  const char* server = cupsServer();
  if (!server || !*server) return nullptr;
  http_t* http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              ConnectMs, nullptr);
  if (http) httpSetTimeout(http, RequestSeconds, nullptr, nullptr);
  return http;
}

void LibCups::Close(http_t* Http) {
  if (Http) httpClose(Http);
}

ipp_t* LibCups::DoRequest(http_t* Http, ipp_t* Request, const char* Resource) {
  return cupsDoRequest(Http, Request, Resource);
}

cups_dest_t* LibCups::GetDefaultDest(http_t* Http) { return cupsGetNamedDest(Http, nullptr, nullptr); }

cups_dinfo_t* LibCups::CopyDestInfo(http_t* Http, cups_dest_t* Dest) {
  return cupsCopyDestInfo(Http, Dest);
}

ipp_status_t LibCups::CreateDestJob(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info, int* JobId,
                                    const char* Title, int NumOptions, cups_option_t* Options) {
  return cupsCreateDestJob(Http, Dest, Info, JobId, Title, NumOptions, Options);
}

http_status_t LibCups::StartDestDocument(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info,
                                         int JobId, const char* DocName, const char* Format) {
  return cupsStartDestDocument(Http, Dest, Info, JobId, DocName, Format, 0, nullptr, 1);
}

http_status_t LibCups::WriteRequestData(http_t* Http, const char* Data, std::size_t Length) {
  return cupsWriteRequestData(Http, Data, Length);
}

ipp_status_t LibCups::FinishDestDocument(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info) {
  return cupsFinishDestDocument(Http, Dest, Info);
}

void LibCups::CancelDestJob(http_t* Http, cups_dest_t* Dest, int JobId) {
  cupsCancelDestJob(Http, Dest, JobId);
}

std::shared_ptr<LibCups> RealLibCups() {
  static auto real = std::make_shared<LibCups>();
  return real;
}

}  // namespace printsys::cups
