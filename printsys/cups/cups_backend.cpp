#include "printsys/cups/cups_backend.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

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
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/forms_store.h"
#include "printsys/winspool.h"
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
        end_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(Seconds))) {}
  ~Budget() {
    if (timedOut_ && owner_) {
      const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(owner_->t_.quietSeconds));
      owner_->quietUntilMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until.time_since_epoch()).count();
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

namespace {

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

bool requestFailed() { return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string queueUri(const std::string& name) {
  const char* server = cupsServer();
  std::string host = server && *server && *server != '/' ? server : "localhost";
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host.c_str(), ippPort(),
                   "/printers/%s", name.c_str());
  return uri;
}

// A destination for a queue of the server, without asking the server for it.
DestPtr makeDest(const std::string& name) {
  cups_dest_t* d = nullptr;
  if (cupsAddDest(name.c_str(), nullptr, 0, &d) != 1 || !d) return nullptr;
  d->num_options =
      cupsAddOption("printer-uri-supported", queueUri(name).c_str(), d->num_options, &d->options);
  return DestPtr(d);
}

ipp_t* newRequest(ipp_op_t op, const std::string& uri) {
  ipp_t* r = ippNewRequest(op);
  if (!uri.empty()) ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return r;
}

std::vector<std::string> strings(ipp_attribute_t* a) {
  std::vector<std::string> out;
  for (int i = 0, n = ippGetCount(a); i < n; ++i)
    if (const char* s = ippGetString(a, i, nullptr)) out.push_back(s);
  return out;
}

bool contains(const std::vector<std::string>& v, const char* s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string keywordDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* option) {
  ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, option);
  const char* s = a ? ippGetString(a, 0, nullptr) : nullptr;
  return s ? s : "";
}

LONG tenths(int hundredthsMm) { return static_cast<LONG>(std::lround(hundredthsMm / 10.0)); }

// The PWG name a size is known by, whatever name the queue gave it.
std::string pwgKey(const cups_size_t& s) {
  if (pwg_media_t* m = pwgMediaForSize(s.width, s.length)) return m->pwg;
  return s.media;
}

std::u16string paperName(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, cups_size_t& size,
                         const std::string& key) {
  const char* name = cupsLocalizeDestMedia(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
  // Without a translation from the printer libcups describes the size in
  // figures; a standard size then takes its usual name.
  std::u16string usual = StandardPaperName(key);
  if (!usual.empty() && (!name || !*name || (*name >= '0' && *name <= '9'))) return usual;
  return Utf8ToUtf16(name && *name ? name : key.c_str());
}

void loadPapers(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, QueueCaps& c) {
  const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
  std::vector<cups_size_t> sizes;
  std::vector<std::string> keys;
  for (int i = 0, n = cupsGetDestMediaCount(http, dest, info, flags); i < n; ++i) {
    cups_size_t s{};
    if (!cupsGetDestMediaByIndex(http, dest, info, i, flags, &s)) continue;
    std::string key = pwgKey(s);
    if (key.rfind("custom_", 0) == 0) continue;
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      sizes.push_back(s);
    } else {
      // A borderless twin does not replace the margins jobs really get.
      cups_size_t& kept = sizes[static_cast<std::size_t>(at - keys.begin())];
      bool keptBorderless = !kept.left && !kept.right && !kept.top && !kept.bottom;
      if (keptBorderless && (s.left || s.right || s.top || s.bottom)) kept = s;
    }
  }
  std::vector<WORD> taken;
  for (const auto& k : keys)
    if (WORD n = StandardPaperNumber(k)) taken.push_back(n);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    QueuePaper p;
    p.keyword = keys[i];
    p.info.number = StandardPaperNumber(keys[i]);
    if (!p.info.number) {
      p.info.number = StablePaperNumber(keys[i], taken);
      taken.push_back(p.info.number);
    }
    p.info.name = paperName(http, dest, info, sizes[i], keys[i]);
    p.info.width = tenths(sizes[i].width);
    p.info.height = tenths(sizes[i].length);
    p.size[0] = sizes[i].width;
    p.size[1] = sizes[i].length;
    p.margins[0] = tenths(sizes[i].left);
    p.margins[1] = tenths(sizes[i].top);
    p.margins[2] = tenths(sizes[i].right);
    p.margins[3] = tenths(sizes[i].bottom);
    c.papers.push_back(std::move(p));
  }
  if (c.papers.empty()) {
    // A queue that names no media still prints on its default paper.
    QueuePaper a4;
    a4.keyword = "iso_a4_210x297mm";
    a4.info = {9, u"A4", 2100, 2970, false};
    a4.size[0] = 21000;
    a4.size[1] = 29700;
    c.papers.push_back(a4);
  }
  // The queue's own default: its media-default name, else the size of its
  // media-col-default. A queue from a printer description gives its sizes in
  // points, so they are matched within the print system's tolerance.
  const QueuePaper* def = PaperNamed(c, keywordDefault(http, dest, info, CUPS_MEDIA));
  if (!def)
    if (ipp_attribute_t* col = cupsFindDestDefault(http, dest, info, "media-col"))
      if (ipp_t* mc = ippGetCollection(col, 0))
        if (ipp_attribute_t* sz = ippFindAttribute(mc, "media-size", IPP_TAG_BEGIN_COLLECTION))
          if (ipp_t* ms = ippGetCollection(sz, 0)) {
            ipp_attribute_t* x = ippFindAttribute(ms, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(ms, "y-dimension", IPP_TAG_INTEGER);
            if (x && y) def = PaperOfSize(c, ippGetInteger(x, 0), ippGetInteger(y, 0));
          }
  c.defaultPaper = def ? def->info.number : c.papers.front().info.number;
  // Custom sizes: the range media-supported gives as custom_min_/custom_max_.
  for (const auto& m : strings(cupsFindDestSupported(http, dest, info, CUPS_MEDIA))) {
    bool isMin = m.rfind("custom_min_", 0) == 0, isMax = m.rfind("custom_max_", 0) == 0;
    if (!isMin && !isMax) continue;
    pwg_media_t* pm = pwgMediaForPWG(m.c_str());
    if (!pm) continue;
    LONG* slot = isMin ? c.customMin : c.customMax;
    slot[0] = tenths(pm->width);
    slot[1] = tenths(pm->length);
  }
  c.customSizes = c.customMax[0] > 0 && c.customMax[1] > 0 && c.customMin[0] <= c.customMax[0] &&
                  c.customMin[1] <= c.customMax[1];
}

void loadBins(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, QueueCaps& c) {
  std::vector<std::string> sources =
      strings(cupsFindDestSupported(http, dest, info, CUPS_MEDIA_SOURCE));
  std::vector<WORD> numbers = BinNumbers(sources);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const char* name =
        cupsLocalizeDestValue(http, dest, info, CUPS_MEDIA_SOURCE, sources[i].c_str());
    // Without a translation from the printer libcups gives the keyword back.
    std::u16string text = name && *name && sources[i] != name ? Utf8ToUtf16(name)
                                                               : SourceName(sources[i]);
    c.bins.push_back({{numbers[i], text}, sources[i]});
  }
  if (c.bins.empty()) return;
  std::string def = keywordDefault(http, dest, info, CUPS_MEDIA_SOURCE);
  if (def.empty() && contains(sources, "auto")) def = "auto";
  c.defaultBin = c.bins.front().info.number;
  for (const auto& b : c.bins)
    if (b.keyword == def) c.defaultBin = b.info.number;
}

void loadOptions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, QueueCaps& c) {
  if (ipp_attribute_t* r = cupsFindDestDefault(http, dest, info, "printer-resolution")) {
    ipp_res_t units;
    int y = 0;
    int x = ippGetResolution(r, 0, &y, &units);
    if (units == IPP_RES_PER_CM) {
      x = static_cast<int>(std::lround(x * 2.54));
      y = static_cast<int>(std::lround(y * 2.54));
    }
    if (x > 0 && y > 0) {
      c.resolutionX = x;
      c.resolutionY = y;
    }
  }
  auto colors = strings(cupsFindDestSupported(http, dest, info, CUPS_PRINT_COLOR_MODE));
  c.color = contains(colors, CUPS_PRINT_COLOR_MODE_COLOR);
  std::string colorDefault = keywordDefault(http, dest, info, CUPS_PRINT_COLOR_MODE);
  c.defaultColor = c.color && colorDefault != CUPS_PRINT_COLOR_MODE_MONOCHROME ? DMCOLOR_COLOR
                                                                                : DMCOLOR_MONOCHROME;
  auto sides = strings(cupsFindDestSupported(http, dest, info, CUPS_SIDES));
  c.duplex = contains(sides, CUPS_SIDES_TWO_SIDED_PORTRAIT) ||
             contains(sides, CUPS_SIDES_TWO_SIDED_LANDSCAPE);
  SHORT d = DuplexOfSides(keywordDefault(http, dest, info, CUPS_SIDES));
  c.defaultDuplex = c.duplex && d ? d : DMDUP_SIMPLEX;
  if (ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, CUPS_COPIES)) {
    int upper = 1;
    if (ippGetValueTag(a) == IPP_TAG_RANGE)
      ippGetRange(a, 0, &upper);
    else if (ippGetValueTag(a) == IPP_TAG_INTEGER)
      upper = ippGetInteger(a, 0);
    c.maxCopies = std::max(1, upper);
  }
  auto handling = strings(cupsFindDestSupported(http, dest, info, "multiple-document-handling"));
  c.collate = contains(handling, "separate-documents-collated-copies") &&
              contains(handling, "separate-documents-uncollated-copies");
  std::string h = keywordDefault(http, dest, info, "multiple-document-handling");
  c.defaultCollate = c.collate && h != "separate-documents-uncollated-copies" ? DMCOLLATE_TRUE
                                                                             : DMCOLLATE_FALSE;
}

class CupsJob : public JobOutput {
 public:
  CupsJob(std::shared_ptr<LibCups> api, Timeouts t, http_t* http, DestPtr dest, InfoPtr info,
          int jobId, bool direct)
      : api_(std::move(api)), t_(t), http_(http), dest_(std::move(dest)), info_(std::move(info)),
        jobId_(jobId), direct_(direct) {
    rearm();
  }
  ~CupsJob() override {
    if (open_) Abort();
    api_->Close(http_);
  }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (!open_) return false;
    rearm();
    if (faults::ShouldFail(faults::Call::WriteJob) ||
        api_->WriteRequestData(http_, reinterpret_cast<const char*>(data), length) !=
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
    http_ = direct_ ? api_->ConnectDevice(dest_.get(), budget_->RemainingMs(), resource, sizeof resource)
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

// "Queue/Instance" as its two parts; the instance is empty for a queue.
std::pair<std::string, std::string> splitName(const std::u16string& Printer) {
  const std::string name = Utf16ToUtf8(Printer);
  const auto slash = name.find('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

Options optionsOf(const cups_dest_t* d) {
  Options out;
  for (int i = 0; d && i < d->num_options; ++i)
    out.emplace_back(d->options[i].name, d->options[i].value ? d->options[i].value : "");
  return out;
}

}  // namespace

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

Timeouts TimeoutsFromSettings() {
  Timeouts t;
  const std::string s = Setting("PRINTSYS_CUPS_TIMEOUT");
  char* end = nullptr;
  const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  if (!s.empty() && end && !*end && v > 0 && v <= 3600) t.requestSeconds = v;
  t.connectMs = std::min(t.connectMs, static_cast<int>(t.requestSeconds * 1000));
  return t;
}

CupsBackend::CupsBackend(std::shared_ptr<LibCups> Api, Timeouts T, std::string StateDir)
    : api_(std::move(Api)),
      t_(T),
      stateDir_(StateDir.empty() ? StateDirSetting() : std::move(StateDir)),
      forms_(std::make_unique<FormsStore>(stateDir_ + "/forms.json")) {}

CupsBackend::~CupsBackend() = default;

bool CupsBackend::Unresponsive() const {
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            Budget::Clock::now().time_since_epoch()).count();
  return now < quietUntilMs_;
}

std::string CupsBackend::Trouble() const {
  if (!Unresponsive()) return {};
  const char* server = cupsServer();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", t_.requestSeconds);
  std::string where = server ? server : "";
  if (!where.empty() && where[0] != '/') where += ":" + std::to_string(ippPort());
  return "the CUPS server " + where + " did not answer within " +
         seconds + " s";
}

bool CupsBackend::quiet() {
  if (!Unresponsive()) return false;
  SetLastError(ERROR_TIMEOUT);
  return true;
}

bool CupsBackend::EnumPrinters(std::vector<PrinterRecord>& Out) {
  Out.clear();
  if (quiet()) return false;
  Budget budget(this, t_.requestSeconds);
  Connection c(*api_, t_, budget);
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  ipp_t* request = newRequest(IPP_OP_CUPS_GET_PRINTERS, "");
  // When each queue last changed, so that inside one spooler view the list
  // tells whether capabilities already fetched still hold. (It is cheap to
  // ask for; the queue's model and device URI are not, and come with its
  // options when its driver is first opened.)
  static const char* const kAttrs[] = {"printer-name", "printer-type", "printer-config-change-time"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kAttrs);
  IppPtr response(api_->DoRequest(c.http, request, "/"));
  // A server without queues answers not-found.
  const bool none = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
  if (!none && (!response || requestFailed())) {
    SetLastError(budget.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return false;
  }
  const std::vector<InstanceName> instances = LpoptionsInstances();
  std::vector<std::string> queues;
  const char* name = nullptr;
  int type = 0;
  Listed listed;
  std::map<std::string, Listed> seen;
  auto flush = [&] {
    if (name) {
      seen[name] = listed;
      DWORD attributes = (type & CUPS_PRINTER_REMOTE) ? 0x10u : 0x40u;  // network or local
      // A queue's instances come just before it, sorted as libcups sorts
      // them: binding takes the first listed name the text contains, and an
      // instance's name contains its queue's.
      std::vector<std::string> own;
      for (const auto& i : instances)
        if (!strcasecmp(i.queue.c_str(), name)) own.push_back(i.instance);
      std::sort(own.begin(), own.end(),
                [](const auto& a, const auto& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
      for (const auto& i : own) Out.push_back({Utf8ToUtf16(std::string(name) + "/" + i), u"", attributes});
      Out.push_back({Utf8ToUtf16(name), u"", attributes});
      queues.emplace_back(name);
    }
    name = nullptr;
    type = 0;
    listed = Listed();
  };
  for (ipp_attribute_t* a = response ? ippFirstAttribute(response.get()) : nullptr; a;
       a = ippNextAttribute(response.get())) {
    const char* n = ippGetName(a);
    if (!n || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    if (!std::strcmp(n, "printer-name") && ippGetValueTag(a) == IPP_TAG_NAME)
      name = ippGetString(a, 0, nullptr);
    else if (!std::strcmp(n, "printer-type") && ippGetValueTag(a) == IPP_TAG_ENUM)
      type = ippGetInteger(a, 0);
    else if (!std::strcmp(n, "printer-config-change-time") && ippGetValueTag(a) == IPP_TAG_INTEGER)
      listed.configChangeTime = ippGetInteger(a, 0);
  }
  flush();
  {
    std::lock_guard lock(mutex_);
    listed_ = std::move(seen);
    listedView_ = SpoolerView::Current();
  }

  // Printers on the network without a queue, where DNS-SD discovery runs.
  std::map<std::string, std::shared_ptr<Discovered>> found;
  const int wait = std::min(kDiscoveryMs, budget.RemainingMs());
  if (wait > 0 && api_->DiscoveryAvailable()) {
    struct Collect {
      const std::vector<std::string>* queues;
      std::map<std::string, std::shared_ptr<Discovered>>* found;
    } collect{&queues, &found};
    auto cb = [](void* data, unsigned flags, cups_dest_t* dest) -> int {
      auto* c = static_cast<Collect*>(data);
      if ((flags & CUPS_DEST_FLAGS_REMOVED) || !dest || !dest->name || dest->instance) return 1;
      for (const auto& q : *c->queues)
        if (!strcasecmp(q.c_str(), dest->name)) return 1;
      cups_dest_t* copy = nullptr;
      if (cupsCopyDest(dest, 0, &copy) == 1 && copy)
        (*c->found)[dest->name] = std::make_shared<Discovered>(Discovered{DestPtr(copy)});
      return 1;
    };
    api_->EnumDests(wait, cb, &collect);
    for (const auto& [n, d] : found) Out.push_back({Utf8ToUtf16(n), u"", 0x10u});
  }
  std::lock_guard lock(mutex_);
  discovered_ = std::move(found);
  return true;
}

std::u16string CupsBackend::DefaultPrinter() {
  if (quiet()) return u"";
  Budget budget(this, t_.requestSeconds);
  Connection c(*api_, t_, budget);
  if (!c.http) return u"";
  DestPtr d(api_->GetDefaultDest(c.http));
  if (!d || !d->name) return u"";
  std::string name = d->name;
  if (d->instance && *d->instance) name += std::string("/") + d->instance;
  return Utf8ToUtf16(name);
}

std::shared_ptr<const QueueCaps> CupsBackend::caps(Budget& B, const std::u16string& Printer) {
  if (Printer.empty()) return nullptr;
  if (quiet()) return nullptr;
  auto [queue, instance] = splitName(Printer);
  if (queue.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (!instance.empty()) {
    bool known = false;
    for (const auto& i : LpoptionsInstances()) known = known || (i.queue == queue && i.instance == instance);
    if (!known) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
  }
  std::shared_ptr<const QueueCaps> q = queueCaps(B, queue);
  if (!q && instance.empty() && GetLastError() == ERROR_INVALID_PRINTER_NAME) return deviceCaps(B, queue);
  return q;
}

std::shared_ptr<const QueueCaps> CupsBackend::queueCaps(Budget& B, const std::string& name) {
  const std::u16string key = Utf8ToUtf16(name);
  const std::string uri = queueUri(name);
  // Inside the spooler view whose list this back end made last, that list
  // tells what the queue would: its exact name and when it last changed.
  std::optional<Listed> known;  // model and device URI then come with the options
  {
    std::lock_guard lock(mutex_);
    const unsigned long long view = SpoolerView::Current();
    auto it = listed_.find(name);
    if (view != 0 && view == listedView_ && it != listed_.end() && it->second.configChangeTime != 0) {
      known = it->second;
      auto cached = cache_.find(key);
      if (cached != cache_.end() && cached->second->configChangeTime == known->configChangeTime)
        return cached->second;
    }
  }
  Connection c(*api_, t_, B);
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  if (known) return buildCaps(B, c.http, name, known->configChangeTime, "", "");
  ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
  static const char* const kAttrs[] = {"printer-name", "printer-config-change-time",
                                       "printer-make-and-model", "device-uri"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                kAttrs);
  IppPtr response(api_->DoRequest(c.http, request, ("/printers/" + name).c_str()));
  if (!response || requestFailed()) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT
                 : cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME
                                                                 : ERROR_GEN_FAILURE);
    return nullptr;
  }
  // The server matches queue names without regard to case; the spooler's do not.
  ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
  const char* actual = a ? ippGetString(a, 0, nullptr) : nullptr;
  if (!actual || name != actual) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  a = ippFindAttribute(response.get(), "printer-config-change-time", IPP_TAG_INTEGER);
  const int changed = a ? ippGetInteger(a, 0) : 0;
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end() && changed != 0 && it->second->configChangeTime == changed)
      return it->second;
  }
  a = ippFindAttribute(response.get(), "printer-make-and-model", IPP_TAG_TEXT);
  const char* model = a ? ippGetString(a, 0, nullptr) : nullptr;
  a = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI);
  const char* device = a ? ippGetString(a, 0, nullptr) : nullptr;
  return buildCaps(B, c.http, name, changed, model ? model : "", device ? device : uri);
}

std::shared_ptr<const QueueCaps> CupsBackend::buildCaps(Budget& B, http_t* Http, const std::string& name,
                                                        int Changed, const std::string& MakeAndModel,
                                                        const std::string& Uri) {
  DestPtr dest = makeDest(name);
  if (!dest) return nullptr;
  InfoPtr info(api_->CopyDestInfo(Http, dest.get()));
  if (!info) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  auto q = std::make_shared<QueueCaps>();
  const std::u16string key = Utf8ToUtf16(name);
  q->name = key;
  q->configChangeTime = Changed;
  q->makeAndModel = Utf8ToUtf16(MakeAndModel);
  q->uri = Utf8ToUtf16(Uri);
  loadPapers(Http, dest.get(), info.get(), *q);
  loadBins(Http, dest.get(), info.get(), *q);
  loadOptions(Http, dest.get(), info.get(), *q);
  std::lock_guard lock(mutex_);
  ++fetches_;
  cache_[key] = q;
  return q;
}

std::shared_ptr<const QueueCaps> CupsBackend::deviceCaps(Budget& B, const std::string& Name) {
  std::shared_ptr<Discovered> d;
  {
    std::lock_guard lock(mutex_);
    auto it = discovered_.find(Name);
    if (it == discovered_.end()) return nullptr;  // the queue's own error stands
    d = it->second;
  }
  char resource[1024];
  http_t* http = api_->ConnectDevice(d->dest.get(), B.RemainingMs(), resource, sizeof resource);
  B.Arm(http);
  if (!http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  InfoPtr info(api_->CopyDestInfo(http, d->dest.get()));
  auto q = std::make_shared<QueueCaps>();
  if (info) {
    q->name = Utf8ToUtf16(Name);
    const char* model = cupsGetOption("printer-make-and-model", d->dest->num_options, d->dest->options);
    q->makeAndModel = Utf8ToUtf16(model ? model : "");
    const char* uri = cupsGetOption("device-uri", d->dest->num_options, d->dest->options);
    q->uri = Utf8ToUtf16(uri ? uri : "");
    loadPapers(http, d->dest.get(), info.get(), *q);
    loadBins(http, d->dest.get(), info.get(), *q);
    loadOptions(http, d->dest.get(), info.get(), *q);
  }
  api_->Close(http);
  if (!info) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  return q;
}

bool CupsBackend::isDriverPaper(Budget& B, const std::u16string& Printer, const std::u16string& Name) {
  std::shared_ptr<const QueueCaps> q = caps(B, Printer);
  if (!q) return false;
  for (const auto& p : q->papers)
    if (p.info.name == Name) return true;
  return false;
}

std::shared_ptr<const Driver> CupsBackend::OpenDriver(const std::u16string& Printer) {
  Budget budget(this, t_.requestSeconds);
  return openDriver(budget, Printer);
}

std::shared_ptr<const Driver> CupsBackend::openDriver(Budget& B, const std::u16string& Printer) {
  std::shared_ptr<const QueueCaps> q = caps(B, Printer);
  if (!q) return nullptr;
  QueueCaps mine = *q;
  mine.name = Printer;
  Options jobOptions;
  auto [queue, instance] = splitName(Printer);
  bool isQueue = false;
  {
    std::lock_guard lock(mutex_);
    isQueue = !discovered_.count(queue) || cache_.count(Utf8ToUtf16(queue));
  }
  if (isQueue) {
    // The user's defaults for the destination (lpoptions), then the queue's.
    const std::string stamp = LpoptionsStamp();
    std::shared_ptr<const DestOptions> known;
    {
      std::lock_guard lock(mutex_);
      auto it = destCache_.find(Printer);
      if (it != destCache_.end() && it->second->configChangeTime == q->configChangeTime &&
          q->configChangeTime != 0 && it->second->lpoptions == stamp)
        known = it->second;
    }
    if (!known) {
      Connection c(*api_, t_, B);
      DestPtr d(c.http ? api_->GetNamedDest(c.http, queue.c_str(), instance.c_str()) : nullptr);
      if (!d) {
        SetLastError(B.TimedOut() || !c.http ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
        return nullptr;
      }
      auto fresh = std::make_shared<DestOptions>();
      fresh->configChangeTime = q->configChangeTime;
      fresh->lpoptions = stamp;
      fresh->options = optionsOf(d.get());
      std::lock_guard lock(mutex_);
      destCache_[Printer] = fresh;
      known = fresh;
    }
    jobOptions = ApplyDestOptions(mine, known->options);
    // Capabilities built from a list inside a view leave these to the options.
    for (const auto& [name, value] : known->options) {
      if (mine.makeAndModel.empty() && name == "printer-make-and-model") mine.makeAndModel = Utf8ToUtf16(value);
      if (mine.uri.empty() && name == "device-uri") mine.uri = Utf8ToUtf16(value);
    }
    if (mine.uri.empty()) mine.uri = Utf8ToUtf16(queueUri(queue));
  }
  std::vector<PaperInfo> userForms;
  std::vector<StoredForm> stored;
  // A forms store that cannot be read offers no user forms; the queue's own
  // papers still work.
  if (mine.customSizes && forms_->List(stored)) {
    std::vector<PaperInfo> own;
    for (const auto& p : mine.papers) own.push_back(p.info);
    userForms = UserFormPapers(stored, own);
  }
  return std::make_shared<CupsDriver>(std::move(mine), std::move(userForms), std::move(jobOptions));
}

bool CupsBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  Budget budget(this, t_.requestSeconds);
  if (!caps(budget, Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(budget, Printer, Form.name)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return forms_->Add(Form);
}

bool CupsBackend::SetForm(const std::u16string& Printer, const std::u16string& Name,
                          const FormRecord& Form) {
  Budget budget(this, t_.requestSeconds);
  if (!caps(budget, Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(budget, Printer, Name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return forms_->Set(Name, Form);
}

bool CupsBackend::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  Budget budget(this, t_.requestSeconds);
  if (!caps(budget, Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(budget, Printer, Name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return forms_->Delete(Name);
}

bool CupsBackend::EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) {
  Out.clear();
  Budget budget(this, t_.requestSeconds);
  std::shared_ptr<const QueueCaps> q = caps(budget, Printer);
  if (!q) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  for (const auto& p : q->papers) {
    FormRecord f;
    f.flags = FORM_PRINTER;
    f.name = p.info.name;
    f.size = {p.info.width * 100, p.info.height * 100};
    f.imageableArea = {p.margins[0] * 100, p.margins[1] * 100,
                       (p.info.width - p.margins[2]) * 100, (p.info.height - p.margins[3]) * 100};
    Out.push_back(std::move(f));
  }
  std::vector<StoredForm> stored;
  if (!forms_->List(stored)) return false;
  for (auto& s : stored) Out.push_back(std::move(s.form));
  return true;
}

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
  const std::string source = driver->SourceKeyword(block);
  add(CUPS_MEDIA, driver->MediaKeyword(block));
  add(CUPS_MEDIA_SOURCE, source);
  // The server passes the source on to the printer only inside media-col.
  char col[256];
  std::snprintf(col, sizeof col, "{media-size={x-dimension=%d y-dimension=%d}%s%s}",
                block->dmPaperWidth * 10, block->dmPaperLength * 10,
                source.empty() ? "" : " media-source=", source.c_str());
  add("media-col", col);
  add(CUPS_ORIENTATION, OrientationValue(block->dmOrientation));
  add(CUPS_SIDES, SidesKeyword(block->dmDuplex));
  add(CUPS_PRINT_COLOR_MODE, ColorModeKeyword(block->dmColor));
  add(CUPS_COPIES, std::to_string(std::max<int>(1, block->dmCopies)));
  add("multiple-document-handling", CollationKeyword(block->dmCollate));
  // The destination's other options (an instance's, the user's) go as they are.
  for (const auto& [name, value] : driver->JobOptions()) n = cupsAddOption(name.c_str(), value.c_str(), n, &options);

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

std::shared_ptr<Backend> Create() {
  auto b = std::make_shared<CupsBackend>(RealLibCups(), TimeoutsFromSettings());
  std::vector<PrinterRecord> records;
  // A server that stopped answering stays the print system: its calls fail
  // at once for a while instead of each waiting again.
  if (!b->EnumPrinters(records)) return b->Unresponsive() ? b : nullptr;
  view::ShareEnumeration(b.get(), records);
  return b;
}

bool ServerMayExist() {
  auto exists = [](const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
  };
  const char* server = std::getenv("CUPS_SERVER");
  if (server && *server) return true;
  const char* home = std::getenv("HOME");
  if (home && *home && exists(std::string(home) + "/.cups/client.conf")) return true;
  const char* root = std::getenv("CUPS_SERVERROOT");
  if (exists(std::string(root && *root ? root : "/etc/cups") + "/client.conf")) return true;
  if (exists("/run/cups/cups.sock") || exists("/var/run/cups/cups.sock")) return true;
  // libcups falls back to localhost; a port nobody listens on refuses at once.
  const char* portText = std::getenv("IPP_PORT");
  const int port = portText && std::atoi(portText) > 0 ? std::atoi(portText) : 631;
  for (int family : {AF_INET, AF_INET6}) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    if (!open && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      open = ::poll(&p, 1, kProbeConnectMs) == 1 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    if (open) return true;
  }
  return false;
}

std::shared_ptr<Backend> CreateIfServerHasQueues() {
  if (!ServerMayExist()) return nullptr;
  Timeouts t = TimeoutsFromSettings();
  Timeouts probeTimeouts = t;
  probeTimeouts.connectMs = std::min(t.connectMs, kProbeConnectMs);
  auto probe = std::make_shared<CupsBackend>(RealLibCups(), probeTimeouts);
  std::vector<PrinterRecord> records;
  // A server that took the connection and then did not answer is the
  // machine's print system, broken: its calls fail rather than falling back.
  if (!probe->EnumPrinters(records))
    return probe->Unresponsive() ? probe : nullptr;
  if (records.empty()) return nullptr;
  auto b = std::make_shared<CupsBackend>(RealLibCups(), t);
  view::ShareEnumeration(b.get(), records);
  return b;
}

}  // namespace printsys::cups
