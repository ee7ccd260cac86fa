#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_internal.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>

#include "printsys/cups/cups_driver.h"
#include "printsys/cups/cups_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/lpoptions.h"
#include "printsys/forms_store.h"
#include "printsys/ipp/ipp_job.h"
#include "printsys/render/renderer.h"
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

// A job on a queue, or on a printer found on the network that has no queue.
namespace printsys::cups {
namespace {

// Bytes go to libcups in blocks of at least its own buffer's size, so it
// sends each at once and a failed send shows in the call's result; libcups
// buffers shorter writes and drops its buffer when sending that fails.
constexpr std::size_t kBlockBytes = 64 * 1024;
static_assert(kBlockBytes >= HTTP_MAX_BUFFER);

std::string seconds(double S) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", S);
  return text;
}

// What the upload may be kept waiting, over all its writes together: the time
// in which the server took no byte at all. A slow network that keeps taking
// bytes spends none of it; a stopped server, or one that keeps stalling,
// spends it whatever the number of writes.
class StallBudget {
 public:
  explicit StallBudget(double Seconds) : left_(Seconds) {}
  // Every wait on Http counts against the budget; it gives up once spent.
  void Arm(http_t* Http) {
    if (Http) httpSetTimeout(Http, kStepSeconds, &StallBudget::keepWaiting, this);
  }
  bool Spent() const { return spent_; }

 private:
  static constexpr double kStepSeconds = 0.1;
  // libcups calls this after each step it waited in vain.
  static int keepWaiting(http_t*, void* Self) {
    auto* b = static_cast<StallBudget*>(Self);
    b->left_ -= kStepSeconds;
    if (b->left_ > 0) return 1;
    b->spent_ = true;
    return 0;
  }
  double left_;
  bool spent_ = false;
};

class CupsJob : public JobOutput {
 public:
  CupsJob(std::shared_ptr<LibCups> api, Timeouts t, http_t* http, DestPtr dest, InfoPtr info,
          int jobId, std::string resource, bool direct)
      : api_(std::move(api)),
        t_(t),
        http_(http),
        dest_(std::move(dest)),
        info_(std::move(info)),
        jobId_(jobId),
        resource_(std::move(resource)),
        direct_(direct),
        upload_(t_.requestSeconds) {
    arm(t_.requestSeconds);
  }
  ~CupsJob() override {
    if (open_) Abort();
    api_->Close(http_);
  }

  // Opens the job's document on the connection Create-Job used.
  bool Start(const char* Title) {
    if (api_->StartDestDocument(http_, dest_.get(), info_.get(), jobId_, Title,
                                Format().mediaType) == HTTP_STATUS_CONTINUE &&
        api_->ConnectionError(http_) == 0)
      return true;
    fail(budget_->TimedOut() ? "did not answer within " + seconds(t_.requestSeconds) + " s"
                             : "went away before the document could be sent");
    return false;
  }

  // The server makes the copies (HoldsCopies stays false) from the job's
  // attributes.
  const DocumentFormat& Format() const override { return render::PdfFormat(); }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (!open_) return false;
    pending_.insert(pending_.end(), data, data + length);
    return pending_.size() < kBlockBytes || send(false);
  }

  bool Finish() override {
    if (!open_) return false;
    if (!send(true)) return false;
    // The answer is a stage of its own: the server may take a while to
    // store a large document.
    Budget& b = arm(t_.requestSeconds);
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    IppPtr response(api_->FinishDocument(http_, resource_.c_str(), status));
    if (!response) {
      // Without the server's word the document may never print.
      fail(b.TimedOut() ? "did not confirm the document within " + seconds(t_.requestSeconds) + " s"
                        : "went away before confirming the document");
      return false;
    }
    if (requestFailed(status)) {
      fail(std::string("refused the document (") + ippErrorString(status) + ")");
      return false;
    }
    open_ = false;
    notice_ = queueNotice();
    return true;
  }

  void Abort() override {
    if (!open_) return;
    open_ = false;
    cancel();
  }

  std::string Destination() const override { return jobName(); }
  std::string FailureText() const override { return failure_; }
  std::string Notice() const override { return notice_; }

 private:
  std::string jobName() const { return std::string(dest_->name) + "-" + std::to_string(jobId_); }
  std::string peer() const {
    return direct_ ? "the printer " + std::string(dest_->name) : "the CUPS server " + serverName();
  }

  // Hands the bytes held over to libcups, all of them when Last, and checks
  // that they went out. All writes share the upload's one budget.
  bool send(bool Last) {
    upload_.Arm(http_);
    bool sent = pending_.empty() ||
                (api_->WriteRequestData(http_, reinterpret_cast<const char*>(pending_.data()),
                                        pending_.size()) == HTTP_STATUS_CONTINUE &&
                 api_->ConnectionError(http_) == 0);
    // A short last piece stays in libcups' buffer until flushed.
    if (sent && Last) sent = api_->FlushWrite(http_) && api_->ConnectionError(http_) == 0;
    pending_.clear();
    if (!sent) {
      fail(upload_.Spent() ? "stopped taking the document (it kept the upload waiting " +
                                 seconds(t_.requestSeconds) + " s in all)"
                           : "went away while taking the document");
      return false;
    }
    return true;
  }

  // Ends the job at once after a failure: says what failed and cancels the
  // job, so that what the server holds of it never prints.
  void fail(const std::string& What) {
    open_ = false;
    failure_ = "job " + jobName() + ": " + peer() + " " + What;
    failure_ += "; " + cancel();
  }

  // Cancels the job on a fresh connection: the job's own one is half way
  // through a request. A server that is coming back (restarted) is given
  // the whole budget to answer. Says how it went.
  std::string cancel() {
    api_->Close(http_);
    http_ = nullptr;
    Budget b(nullptr, t_.requestSeconds);
    const std::string uri = printerUri();
    bool asked = false;
    while (b.RemainingMs() > 0) {
      char resource[1024];
      http_t* http =
          direct_ ? api_->ConnectDevice(dest_.get(), b.RemainingMs(), resource, sizeof resource)
                  : api_->Connect(std::min(t_.connectMs, b.RemainingMs()), t_.requestSeconds);
      IppPtr response;
      ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
      if (http) {
        asked = true;
        b.Arm(http);
        ipp_t* request = newRequest(IPP_OP_CANCEL_JOB, uri);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
        response.reset(api_->DoRequest(http, request, direct_ ? resource : "/jobs/", status));
        api_->Close(http);
      }
      if (!response) {
        // Refused or dropped (a server starting again): try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, b.RemainingMs())));
        continue;
      }
      if (!requestFailed(status)) return "the job was cancelled";
      if (status == IPP_STATUS_ERROR_NOT_FOUND) return "the server no longer holds the job";
      return std::string("the server would not cancel it (") + ippErrorString(status) +
             "), so it may still print";
    }
    // A server that took the request but stopped carries it out once it runs again.
    if (asked)
      return "the request to cancel it got no answer: the job is cancelled if the server takes "
             "the request later, else what the server holds of it may still print";
    return "the server could not be reached to cancel it, so what it holds of the job may still "
           "print";
  }

  // Every wait on the job's connection gives up once Seconds have passed.
  Budget& arm(double Seconds) {
    budget_ = std::make_unique<Budget>(nullptr, std::max(0.0, Seconds));
    budget_->Arm(http_);
    return *budget_;
  }

  std::string printerUri() const {
    const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
    return uri ? uri : queueUri(dest_->name);
  }

  // What the user should know of a job the queue took but will not print yet.
  std::string queueNotice() {
    if (direct_) return {};
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri());
    static const char* const kAttrs[] = {"printer-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  kAttrs);
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    IppPtr response(api_->DoRequest(http_, request, "/", status));
    ipp_attribute_t* state = response && !requestFailed(status)
                                 ? ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM)
                                 : nullptr;
    if (!state || ippGetInteger(state, 0) != IPP_PSTATE_STOPPED) return {};
    return "the queue " + std::string(dest_->name) + " is stopped: job " + jobName() +
           " waits until the queue is started again";
  }

  std::shared_ptr<LibCups> api_;
  Timeouts t_;
  http_t* http_;
  DestPtr dest_;
  InfoPtr info_;
  int jobId_;
  std::string resource_;  // where the document request went
  bool direct_;
  bool open_ = true;
  StallBudget upload_;
  std::vector<unsigned char> pending_;
  std::string failure_;
  std::string notice_;
  std::unique_ptr<Budget> budget_;  // the stage's; the connection's waits check it
};

// Why the server would not create a job, as lp says it.
std::string createJobRefusal(const std::string& Queue, ipp_status_t Status) {
  if (Status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
    return "the queue " + Queue + " is not accepting jobs";
  if (Status <= IPP_STATUS_OK_EVENTS_COMPLETE) return "the CUPS server gave no job id";
  return "the CUPS server refused the job on " + Queue + " (" + ippErrorString(Status) + ")";
}

}  // namespace

std::unique_ptr<JobOutput> CupsBackend::OpenJob(const JobTicket& Ticket) {
  Budget budget(this, t_.requestSeconds);
  auto driver = std::dynamic_pointer_cast<const CupsDriver>(openDriver(budget, Ticket.printer));
  if (!driver) return nullptr;
  // Every option goes explicitly, from the block as the driver merges it.
  // A ticket without the driver's whole block prints with the defaults.
  std::vector<BYTE> bytes;
  const bool whole = Ticket.devmode.size() == driver->BlockSize();
  driver->MergedBlock(whole ? reinterpret_cast<const DEVMODEW*>(Ticket.devmode.data()) : nullptr,
                      Ticket.devmode.size(), bytes);
  auto* block = reinterpret_cast<DEVMODEW*>(bytes.data());

  const std::string queue = splitName(Ticket.printer).first;
  std::shared_ptr<Discovered> device;
  {
    std::lock_guard lock(mutex_);
    auto it = discovered_.find(queue);
    if (it != discovered_.end() && !cache_.count(Utf8ToUtf16(queue))) device = it->second;
  }
  DestPtr dest;
  http_t* http = nullptr;
  char resource[1024];
  if (device) {
    // A printer without a queue takes the job itself.
    cups_dest_t* copy = nullptr;
    if (cupsCopyDest(device->dest.get(), 0, &copy) == 1) dest.reset(copy);
    http = dest ? api_->ConnectDevice(dest.get(), budget.RemainingMs(), resource, sizeof resource)
                : nullptr;
  } else {
    http = api_->Connect(std::min(t_.connectMs, budget.RemainingMs()), t_.requestSeconds);
    dest = makeDest(queue);
  }
  budget.Arm(http);
  if (!http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  // A queue's job names the queue as the driver read it; a printer found on
  // the network is asked which IPP version it speaks.
  InfoPtr info(dest && device ? api_->CopyDestInfo(http, dest.get()) : nullptr);
  if (!dest || (device && !info)) {
    api_->Close(http);
    SetLastError(budget.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  cups_option_t* options = nullptr;
  int n = 0;
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) n = cupsAddOption(name, value.c_str(), n, &options);
  };
  for (const auto& [name, value] : ipp::JobAttributes(*block, driver->Capabilities()))
    add(name.c_str(), value);
  // The destination's other options (an instance's, the user's) go as they are.
  for (const auto& [name, value] : driver->JobOptions())
    n = cupsAddOption(name.c_str(), value.c_str(), n, &options);

  const std::string title = Ticket.title.empty() ? "Untitled" : Utf16ToUtf8(Ticket.title);
  int jobId = 0;
  ipp_status_t s =
      api_->CreateDestJob(http, dest.get(), info.get(), &jobId, title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (s > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0) {
    api_->Close(http);
    if (budget.TimedOut())
      SetLastError(ERROR_TIMEOUT);
    else
      SetLastError(ERROR_GEN_FAILURE, createJobRefusal(queue, s));
    return nullptr;
  }
  auto job = std::make_unique<CupsJob>(api_, t_, http, std::move(dest), std::move(info), jobId,
                                       device ? std::string(resource) : "/printers/" + queue,
                                       device != nullptr);
  if (!job->Start(title.c_str())) {
    SetLastError(ERROR_GEN_FAILURE, job->FailureText());
    return nullptr;
  }
  return job;
}

}  // namespace printsys::cups
