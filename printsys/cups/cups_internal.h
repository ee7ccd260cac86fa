// What the CUPS back end's files share: the time budget of one call, the
// connection and libcups ownership guards, request helpers. Not installed.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <cups/cups.h>

#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_driver.h"
#include "printsys/cups/libcups.h"
#include "printsys/text.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {

// The time one call of the back end may wait for the server, shared by all its
// connections and requests. A call that used it up makes the back end fail
// later calls at once for a while, so a program meeting a server that stopped
// answering waits once, not once per request.
class Budget {
 public:
  using Clock = std::chrono::steady_clock;
  Budget(CupsBackend* Owner, double Seconds)
      : owner_(Owner),
        end_(Clock::now() +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds))) {}
  ~Budget() {
    if (timedOut_ && owner_) {
      const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(owner_->t_.quietSeconds));
      owner_->quietUntilMs_ =
          std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count();
    }
  }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  int RemainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  }
  // Every read and write on Http gives up once the budget is spent.
  void Arm(http_t* Http) {
    if (Http) httpSetTimeout(Http, 0.1, &Budget::keepWaiting, this);
  }
  bool TimedOut() const { return timedOut_; }

 private:
  static int keepWaiting(http_t*, void* Self) {
    auto* b = static_cast<Budget*>(Self);
    if (Clock::now() < b->end_) return 1;
    b->timedOut_ = true;
    return 0;
  }
  CupsBackend* owner_;
  Clock::time_point end_;
  bool timedOut_ = false;
};

// The probe at program start must not keep a program waiting for a server
// that is not there.
constexpr int kProbeConnectMs = 300;
// How long a listing waits for printers on the network, at most.
constexpr int kDiscoveryMs = 1000;

struct Connection {
  LibCups& api;
  http_t* http;
  Connection(LibCups& a, const Timeouts& t, Budget& b)
      : api(a), http(a.Connect(std::min(t.connectMs, b.RemainingMs()), t.requestSeconds)) {
    b.Arm(http);
  }
  ~Connection() { api.Close(http); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

struct IppDelete {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

struct DestFree {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

struct InfoFree {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoFree>;

inline bool requestFailed(ipp_status_t Status) { return Status > IPP_STATUS_OK_EVENTS_COMPLETE; }

// The server libcups talks to as the user names it: host and port, or its socket.
inline std::string serverName() {
  const char* server = cupsServer();
  std::string where = server ? server : "";
  if (!where.empty() && where[0] != '/' && where.find(':') == std::string::npos)
    where += ":" + std::to_string(ippPort());
  return where;
}

inline std::string queueUri(const std::string& name) {
  const char* server = cupsServer();
  std::string host = server && *server && *server != '/' ? server : "localhost";
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host.c_str(), ippPort(),
                   "/printers/%s", name.c_str());
  return uri;
}

// A destination for a queue of the server, without asking the server for it.
inline DestPtr makeDest(const std::string& name) {
  cups_dest_t* d = nullptr;
  if (cupsAddDest(name.c_str(), nullptr, 0, &d) != 1 || !d) return nullptr;
  d->num_options =
      cupsAddOption("printer-uri-supported", queueUri(name).c_str(), d->num_options, &d->options);
  return DestPtr(d);
}

inline ipp_t* newRequest(ipp_op_t op, const std::string& uri) {
  ipp_t* r = ippNewRequest(op);
  if (!uri.empty())
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return r;
}

// "Queue/Instance" as its two parts; the instance is empty for a queue.
inline std::pair<std::string, std::string> splitName(const std::u16string& Printer) {
  const std::string name = Utf16ToUtf8(Printer);
  const auto slash = name.find('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

inline Options optionsOf(const cups_dest_t* d) {
  Options out;
  for (int i = 0; d && i < d->num_options; ++i)
    out.emplace_back(d->options[i].name, d->options[i].value ? d->options[i].value : "");
  return out;
}

// A printer found on the network that has no queue.
struct CupsBackend::Discovered {
  DestPtr dest;
};

// A destination's options and what they were read against.
struct CupsBackend::DestOptions {
  int configChangeTime = 0;
  std::string lpoptions;
  Options options;
};

}  // namespace printsys::cups
