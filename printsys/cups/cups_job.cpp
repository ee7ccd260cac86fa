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
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

// A job on a queue, or on a printer found on the network that has no queue.
namespace printsys::cups {
namespace {

class CupsJob : public JobOutput {
 public:
  CupsJob(std::shared_ptr<LibCups> api, Timeouts t, http_t* http, DestPtr dest, InfoPtr info,
          int jobId, bool direct)
      : api_(std::move(api)),
        t_(t),
        http_(http),
        dest_(std::move(dest)),
        info_(std::move(info)),
        jobId_(jobId),
        direct_(direct) {
    rearm();
  }
  ~CupsJob() override {
    if (open_) Abort();
    api_->Close(http_);
  }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (!open_) return false;
    rearm();
    if (api_->WriteRequestData(http_, reinterpret_cast<const char*>(data), length) !=
        HTTP_STATUS_CONTINUE) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return true;
  }

  bool Finish() override {
    if (!open_) return false;
    open_ = false;
    rearm();
    ipp_status_t s = api_->FinishDestDocument(http_, dest_.get(), info_.get());
    if (s > IPP_STATUS_OK_EVENTS_COMPLETE) {
      // A job the server did not take whole must not print later.
      cancel();
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return true;
  }

  void Abort() override {
    if (!open_) return;
    open_ = false;
    cancel();
  }

  // The document request on the job's connection is half done: dropping the
  // connection ends it, and a fresh one cancels the job.
  void cancel() {
    api_->Close(http_);
    http_ = nullptr;
    rearm();
    char resource[1024];
    http_ = direct_ ? api_->ConnectDevice(dest_.get(), budget_->RemainingMs(), resource,
                                          sizeof resource)
                    : api_->Connect(t_.connectMs, t_.requestSeconds);
    budget_->Arm(http_);
    if (http_) api_->CancelDestJob(http_, dest_.get(), jobId_);
  }

  std::string Destination() const override {
    return std::string(dest_->name) + "-" + std::to_string(jobId_);
  }

 private:
  // Each step of the job (a write, the end) has the whole time-out; the
  // connection's waits check the step's budget.
  void rearm() {
    budget_ = std::make_unique<Budget>(nullptr, t_.requestSeconds);
    budget_->Arm(http_);
  }

  std::shared_ptr<LibCups> api_;
  Timeouts t_;
  http_t* http_;
  DestPtr dest_;
  InfoPtr info_;
  int jobId_;
  bool direct_;
  bool open_ = true;
  std::unique_ptr<Budget> budget_;
};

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
  InfoPtr info(dest ? api_->CopyDestInfo(http, dest.get()) : nullptr);
  if (!info) {
    api_->Close(http);
    SetLastError(budget.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  cups_option_t* options = nullptr;
  int n = 0;
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) n = cupsAddOption(name, value.c_str(), n, &options);
  };
  for (const auto& [name, value] : driver->JobSettings(block)) add(name.c_str(), value);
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
    SetLastError(budget.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  if (api_->StartDestDocument(http, dest.get(), info.get(), jobId, title.c_str(),
                              CUPS_FORMAT_PDF) != HTTP_STATUS_CONTINUE) {
    api_->CancelDestJob(http, dest.get(), jobId);
    api_->Close(http);
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  return std::make_unique<CupsJob>(api_, t_, http, std::move(dest), std::move(info), jobId,
                                   device != nullptr);
}

}  // namespace printsys::cups
