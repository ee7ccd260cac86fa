#include "printsys/cups/libcups.h"

#include "printsys/text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {
namespace {

// libcups would otherwise ask for a password on the terminal and wait there.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

// The connections Connect made, each with the server it reaches, and the one
// kept for the next Connect.
struct LibCups::Kept {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::map<http_t*, std::string> made;
  http_t* idle = nullptr;
  Clock::time_point since;
  // The process that kept idle: a child forked since must leave it alone.
  pid_t owner = 0;
};

namespace {

// Lets go of a connection this process inherited (fork) from the one that
// kept it, which may still talk on it: libcups ends it on a descriptor of
// no consequence, so nothing is sent on the parent's socket, nor is it shut.
void disown(http_t* Http) {
  const int fd = httpGetFd(Http);
  if (fd >= 0) {
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool replaced = nowhere >= 0 && ::dup3(nowhere, fd, O_CLOEXEC) >= 0;
    if (nowhere >= 0) ::close(nowhere);
    if (!replaced) return;  // left open rather than risk the parent's connection
  }
  httpClose(Http);
}

// Ends the kept connection Http, kept by the process Owner.
void endKept(http_t* Http, pid_t Owner) {
  if (Owner == ::getpid())
    httpClose(Http);
  else
    disown(Http);
}

}  // namespace

LibCups::LibCups() : kept_(std::make_unique<Kept>()) {}

LibCups::~LibCups() {
  if (kept_->idle) endKept(kept_->idle, kept_->owner);
}

namespace {

// What tells one server from another for a connection: where and how.
std::string serverKey(const char* Server) {
  return std::string(Server) + "|" + std::to_string(ippPort()) + "|" +
         std::to_string(static_cast<int>(cupsEncryption()));
}

// Nothing from the server waits on the connection, read or not: a server
// that closed it (or said anything unasked) makes it readable.
bool quietSince(http_t* Http) {
  if (httpGetReady(Http) > 0) return false;
  pollfd p{httpGetFd(Http), POLLIN, 0};
  return p.fd >= 0 && ::poll(&p, 1, 0) == 0;
}

}  // namespace

http_t* LibCups::Connect(int ConnectMs, double RequestSeconds) {
  cupsSetPasswordCB2(noPassword, nullptr);
  const char* server = cupsServer();
  if (!server || !*server) return nullptr;
  const std::string key = serverKey(server);
  http_t* stale = nullptr;
  pid_t staleOwner = 0;
  {
    std::lock_guard lock(kept_->mutex);
    if (http_t* idle = std::exchange(kept_->idle, nullptr)) {
      const auto age = Kept::Clock::now() - kept_->since;
      if (kept_->owner == ::getpid() && kept_->made[idle] == key &&
          age <= std::chrono::milliseconds(kKeptMs) && quietSince(idle)) {
        httpSetTimeout(idle, RequestSeconds, nullptr, nullptr);
        return idle;
      }
      kept_->made.erase(idle);
      stale = idle;
      staleOwner = kept_->owner;
    }
  }
  if (stale) endKept(stale, staleOwner);
  http_t* http =
      httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ConnectMs, nullptr);
  if (http) {
    httpSetTimeout(http, RequestSeconds, nullptr, nullptr);
    std::lock_guard lock(kept_->mutex);
    kept_->made[http] = key;
  }
  return http;
}

bool LibCups::ConnectTimedOut() {
  // libcups keeps the system's words for why the connection failed.
  const char* why = cupsLastErrorString();
  return why && std::strcmp(why, std::strerror(ETIMEDOUT)) == 0;
}

void LibCups::Close(http_t* Http) {
  if (!Http) return;
  http_t* closing = Http;
  pid_t closingOwner = ::getpid();
  {
    std::lock_guard lock(kept_->mutex);
    auto it = kept_->made.find(Http);
    // A server that said it ends the connection may not have closed it yet.
    const char* said = httpGetField(Http, HTTP_FIELD_CONNECTION);
    const bool ready = it != kept_->made.end() && httpError(Http) == 0 &&
                       httpGetState(Http) == HTTP_STATE_WAITING && quietSince(Http) &&
                       !(said && AsciiCaseCompare(said, "close") == 0);
    if (!ready) {
      if (it != kept_->made.end()) kept_->made.erase(it);
    } else {
      // The call's time budget ends with the call.
      httpSetTimeout(Http, 1, nullptr, nullptr);
      closing = std::exchange(kept_->idle, Http);
      closingOwner = std::exchange(kept_->owner, ::getpid());
      kept_->since = Kept::Clock::now();
      if (closing) kept_->made.erase(closing);
    }
  }
  if (closing) endKept(closing, closingOwner);
}

ipp_t* LibCups::DoRequest(http_t* Http, ipp_t* Request, const char* Resource,
                          ipp_status_t& Status) {
  ipp_t* response = cupsDoRequest(Http, Request, Resource);
  Status = cupsLastError();
  if (!response && Status <= IPP_STATUS_OK_EVENTS_COMPLETE) Status = IPP_STATUS_ERROR_INTERNAL;
  return response;
}

namespace {

struct MemoryReader {
  const std::string& data;
  std::size_t at = 0;
};

ssize_t readMemory(void* Context, ipp_uchar_t* Buffer, size_t Bytes) {
  auto* m = static_cast<MemoryReader*>(Context);
  const std::size_t n = std::min(Bytes, m->data.size() - m->at);
  std::memcpy(Buffer, m->data.data() + m->at, n);
  m->at += n;
  return static_cast<ssize_t>(n);
}

// Ends the connection at once, leaving what is left of the answer unread:
// reading it out (httpFlush) has no end when the server keeps sending. The
// socket is closed under libcups, whose descriptor then reads as a
// connection the server ended: libcups connects afresh for a later request
// and closes the descriptor itself.
void abandon(http_t* Http) {
  const int fd = httpGetFd(Http);
  if (fd < 0) return;
  int ended[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ended) == 0) {
    ::close(ended[1]);
    if (::dup3(ended[0], fd, O_CLOEXEC) < 0) ::shutdown(fd, SHUT_RDWR);
    ::close(ended[0]);
  } else {
    ::shutdown(fd, SHUT_RDWR);  // no descriptor to spare: at least it is shut
  }
}

// Reads out the rest of an answer not taken when it is announced and at most
// MaxBytes, so the connection serves the next request; else abandons it.
void finishUnread(http_t* Http, std::size_t MaxBytes) {
  const char* coding = httpGetField(Http, HTTP_FIELD_TRANSFER_ENCODING);
  const off_t length = httpGetLength2(Http);
  if ((!coding || !*coding) && length >= 0 && static_cast<std::size_t>(length) <= MaxBytes)
    httpFlush(Http);
  else
    abandon(Http);
}

}  // namespace

ipp_t* LibCups::DoRequestWhole(http_t* Http, ipp_t* Request, const char* Resource,
                               ipp_status_t& Status, std::size_t MaxBytes) {
  Status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  // The length is the whole body: the request and nothing after it.
  http_status_t http = cupsSendRequest(Http, Request, Resource, ippLength(Request));
  ippDelete(Request);
  if (http != HTTP_STATUS_CONTINUE && http != HTTP_STATUS_OK) return nullptr;
  do {
    http = httpUpdate(Http);
  } while (http == HTTP_STATUS_CONTINUE);
  if (http != HTTP_STATUS_OK) {
    if (http != HTTP_STATUS_ERROR) finishUnread(Http, MaxBytes);
    Status = http == HTTP_STATUS_UNAUTHORIZED || http == HTTP_STATUS_FORBIDDEN
                 ? IPP_STATUS_ERROR_FORBIDDEN
                 : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return nullptr;
  }
  std::string body;
  char chunk[32768];
  for (;;) {
    const ssize_t n = httpRead2(Http, chunk, sizeof chunk);
    if (n < 0) return nullptr;  // the connection failed or the time ran out
    if (n == 0) break;
    if (body.size() + static_cast<std::size_t>(n) > MaxBytes) {
      // No answer: a caller falls back as it does when none came.
      abandon(Http);
      return nullptr;
    }
    body.append(chunk, static_cast<std::size_t>(n));
  }
  // libcups ends a read that ran out of time, or met the connection's end, as
  // it ends the body: only a body read to its end with no error is whole.
  if (httpError(Http) != 0 || httpGetRemaining(Http) > 0 ||
      httpGetState(Http) != HTTP_STATE_WAITING)
    return nullptr;
  ipp_t* response = ippNew();
  MemoryReader reader{body};
  ipp_state_t state;
  while ((state = ippReadIO(&reader, readMemory, 1, nullptr, response)) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) break;
  if (state == IPP_STATE_ERROR) {
    ippDelete(response);
    Status = IPP_STATUS_ERROR_INTERNAL;
    return nullptr;
  }
  Status = ippGetStatusCode(response);
  return response;
}

cups_dest_t* LibCups::GetDefaultDest(http_t* Http) {
  return cupsGetNamedDest(Http, nullptr, nullptr);
}

cups_dest_t* LibCups::GetNamedDest(http_t* Http, const char* Name, const char* Instance) {
  return cupsGetNamedDest(Http, Name, Instance && *Instance ? Instance : nullptr);
}

bool LibCups::DiscoveryAvailable() {
  // libcups browses through the Avahi daemon; without one it finds nothing.
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int error = 0;
  AvahiClient* client =
      avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  const bool available = client != nullptr;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return available;
}

int LibCups::EnumDests(int Msec, cups_dest_cb_t Cb, void* Data) {
  return cupsEnumDests(CUPS_DEST_FLAGS_NONE, Msec, nullptr, 0, 0, Cb, Data);
}

http_t* LibCups::ConnectDevice(cups_dest_t* Dest, int Msec, char* Resource, std::size_t Size) {
  return cupsConnectDest(Dest, CUPS_DEST_FLAGS_DEVICE, Msec, nullptr, Resource, Size, nullptr,
                         nullptr);
}

cups_dinfo_t* LibCups::CopyDestInfo(http_t* Http, cups_dest_t* Dest) {
  return cupsCopyDestInfo(Http, Dest);
}

bool LibCups::GetFile(http_t* Http, const char* Resource, std::string& Body, std::size_t MaxBytes) {
  Body.clear();
  const int fd = ::memfd_create("zm-cups-file", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = cupsGetFd(Http, Resource, fd) == HTTP_STATUS_OK;
  struct stat st {};
  ok = ok && ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) <= MaxBytes;
  if (ok) {
    Body.resize(static_cast<std::size_t>(st.st_size));
    ok = ::pread(fd, Body.data(), Body.size(), 0) == static_cast<ssize_t>(Body.size());
  }
  ::close(fd);
  if (!ok) Body.clear();
  return ok;
}

namespace {

// The printer URI a destination's jobs name and the resource they go to, as
// libcups' destination information takes them from the destination.
bool jobTarget(cups_dest_t* Dest, std::string& Uri, std::string& Resource) {
  const char* uri =
      Dest ? cupsGetOption("printer-uri-supported", Dest->num_options, Dest->options) : nullptr;
  if (!uri) return false;
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return false;
  Uri = uri;
  Resource = resource;
  return true;
}

}  // namespace

ipp_status_t LibCups::CreateDestJob(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info, int* JobId,
                                    const char* Title, int NumOptions, cups_option_t* Options) {
  if (Info) return cupsCreateDestJob(Http, Dest, Info, JobId, Title, NumOptions, Options);
  *JobId = 0;
  std::string uri, resource;
  if (!jobTarget(Dest, uri, resource)) return IPP_STATUS_ERROR_INTERNAL;
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  if (Title) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, Title);
  for (ipp_tag_t group : {IPP_TAG_OPERATION, IPP_TAG_JOB, IPP_TAG_SUBSCRIPTION})
    cupsEncodeOptions2(request, NumOptions, Options, group);
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  ipp_t* response = DoRequest(Http, request, resource.c_str(), status);
  if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
    *JobId = ippGetInteger(a, 0);
  ippDelete(response);
  return status;
}

http_status_t LibCups::StartDestDocument(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info,
                                         int JobId, const char* DocName, const char* Format) {
  if (Info) return cupsStartDestDocument(Http, Dest, Info, JobId, DocName, Format, 0, nullptr, 1);
  std::string uri, resource;
  if (!jobTarget(Dest, uri, resource)) return HTTP_STATUS_ERROR;
  ipp_t* request = ippNewRequest(IPP_OP_SEND_DOCUMENT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", JobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  if (DocName)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, DocName);
  if (Format)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, Format);
  ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  const http_status_t status =
      cupsSendRequest(Http, request, resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(request);
  return status;
}

http_status_t LibCups::WriteRequestData(http_t* Http, const char* Data, std::size_t Length) {
  return cupsWriteRequestData(Http, Data, Length);
}

bool LibCups::FlushWrite(http_t* Http) { return httpFlushWrite(Http) >= 0; }

int LibCups::ConnectionError(http_t* Http) { return httpError(Http); }

ipp_t* LibCups::FinishDocument(http_t* Http, const char* Resource, ipp_status_t& Status) {
  // cupsGetResponse sends the document's last chunk and waits for the
  // answer; when none comes it may leave an earlier request's status behind,
  // so only a response counts.
  ipp_t* response = cupsGetResponse(Http, Resource);
  Status = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  return response;
}

std::shared_ptr<LibCups> RealLibCups() {
  static auto real = std::make_shared<LibCups>();
  return real;
}

}  // namespace printsys::cups
