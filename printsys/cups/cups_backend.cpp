#include "printsys/cups/cups_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <cups/cups.h>

#include "printsys/cups/cups_driver.h"
#include "printsys/cups/cups_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/virtual/forms_db.h"
#include "printsys/winspool.h"

namespace printsys::cups {
namespace {

// The probe at program start must not keep a program waiting for a server
// that is not there.
constexpr Timeouts kProbe{300, 2};

struct Connection {
  LibCups& api;
  http_t* http;
  Connection(LibCups& a, const Timeouts& t) : api(a), http(a.Connect(t.connectMs, t.requestSeconds)) {}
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
    c.papers.push_back(a4);
  }
  c.defaultPaper = c.papers.front().info.number;
  cups_size_t def{};
  if (cupsGetDestMediaDefault(http, dest, info, flags, &def)) {
    std::string key = pwgKey(def);
    for (const auto& p : c.papers)
      if (p.keyword == key) c.defaultPaper = p.info.number;
  }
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
          int jobId)
      : api_(std::move(api)), t_(t), http_(http), dest_(std::move(dest)), info_(std::move(info)),
        jobId_(jobId) {}
  ~CupsJob() override {
    if (open_) Abort();
    api_->Close(http_);
  }

  bool Write(const unsigned char* data, std::size_t length) override {
    if (!open_) return false;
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
    http_ = api_->Connect(t_.connectMs, t_.requestSeconds);
    if (http_) api_->CancelDestJob(http_, dest_.get(), jobId_);
  }

  std::string Destination() const override {
    return std::string(dest_->name) + "-" + std::to_string(jobId_);
  }

 private:
  std::shared_ptr<LibCups> api_;
  Timeouts t_;
  http_t* http_;
  DestPtr dest_;
  InfoPtr info_;
  int jobId_;
  bool open_ = true;
};

}  // namespace

CupsBackend::CupsBackend(std::shared_ptr<LibCups> Api, Timeouts T, std::string StateDir)
    : api_(std::move(Api)),
      t_(T),
      stateDir_(StateDir.empty() ? StateDirSetting() : std::move(StateDir)),
      forms_(std::make_unique<virt::FormsDatabase>(stateDir_ + "/forms.json")) {}

CupsBackend::~CupsBackend() = default;

bool CupsBackend::EnumPrinters(std::vector<PrinterRecord>& Out) {
  Out.clear();
  Connection c(*api_, t_);
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  ipp_t* request = newRequest(IPP_OP_CUPS_GET_PRINTERS, "");
  static const char* const kAttrs[] = {"printer-name", "printer-type"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kAttrs);
  IppPtr response(api_->DoRequest(c.http, request, "/"));
  // A server without queues answers not-found.
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return true;
  if (!response || requestFailed()) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  const char* name = nullptr;
  int type = 0;
  auto flush = [&] {
    if (name) {
      DWORD attributes = (type & CUPS_PRINTER_REMOTE) ? 0x10u : 0x40u;  // network or local
      Out.push_back({Utf8ToUtf16(name), u"", attributes});
    }
    name = nullptr;
    type = 0;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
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
  }
  flush();
  return true;
}

std::u16string CupsBackend::DefaultPrinter() {
  Connection c(*api_, t_);
  if (!c.http) return u"";
  DestPtr d(api_->GetDefaultDest(c.http));
  return d && d->name ? Utf8ToUtf16(d->name) : u"";
}

std::shared_ptr<const QueueCaps> CupsBackend::caps(const std::u16string& Printer) {
  if (Printer.empty()) return nullptr;
  const std::string name = Utf16ToUtf8(Printer);
  Connection c(*api_, t_);
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  const std::string uri = queueUri(name);
  ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
  static const char* const kAttrs[] = {"printer-name", "printer-config-change-time",
                                       "printer-make-and-model", "device-uri"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                kAttrs);
  IppPtr response(api_->DoRequest(c.http, request, ("/printers/" + name).c_str()));
  if (!response || requestFailed()) {
    SetLastError(cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME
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
    auto it = cache_.find(Printer);
    if (it != cache_.end() && changed != 0 && it->second->configChangeTime == changed)
      return it->second;
  }

  DestPtr dest = makeDest(name);
  if (!dest) return nullptr;
  InfoPtr info(api_->CopyDestInfo(c.http, dest.get()));
  if (!info) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  auto q = std::make_shared<QueueCaps>();
  q->name = Printer;
  q->configChangeTime = changed;
  a = ippFindAttribute(response.get(), "printer-make-and-model", IPP_TAG_TEXT);
  q->makeAndModel = Utf8ToUtf16(a && ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "");
  a = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI);
  q->uri = Utf8ToUtf16(a && ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : uri.c_str());
  loadPapers(c.http, dest.get(), info.get(), *q);
  loadBins(c.http, dest.get(), info.get(), *q);
  loadOptions(c.http, dest.get(), info.get(), *q);
  std::lock_guard lock(mutex_);
  ++fetches_;
  cache_[Printer] = q;
  return q;
}

bool CupsBackend::isDriverPaper(const std::u16string& Printer, const std::u16string& Name) {
  std::shared_ptr<const QueueCaps> q = caps(Printer);
  if (!q) return false;
  for (const auto& p : q->papers)
    if (p.info.name == Name) return true;
  return false;
}

std::shared_ptr<const Driver> CupsBackend::OpenDriver(const std::u16string& Printer) {
  std::shared_ptr<const QueueCaps> q = caps(Printer);
  if (!q) return nullptr;
  std::vector<PaperInfo> userForms;
  std::vector<virt::StoredForm> stored;
  // A forms database that cannot be read offers no user forms; the queue's
  // own papers still work.
  if (q->customSizes && forms_->List(stored)) {
    for (const auto& s : stored) {
      bool own = false;
      for (const auto& p : q->papers) own = own || p.info.name == s.form.name || p.info.number == s.paperNumber;
      if (own) continue;
      PaperInfo info;
      info.number = s.paperNumber;
      info.name = s.form.name;
      info.width = static_cast<LONG>(std::lround(s.form.size.cx / 100.0));
      info.height = static_cast<LONG>(std::lround(s.form.size.cy / 100.0));
      info.userForm = true;
      userForms.push_back(std::move(info));
    }
  }
  return std::make_shared<CupsDriver>(*q, std::move(userForms));
}

bool CupsBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  if (!caps(Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(Printer, Form.name)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return forms_->Add(Form);
}

bool CupsBackend::SetForm(const std::u16string& Printer, const std::u16string& Name,
                          const FormRecord& Form) {
  if (!caps(Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(Printer, Name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return forms_->Set(Name, Form);
}

bool CupsBackend::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  if (!caps(Printer)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (isDriverPaper(Printer, Name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return forms_->Delete(Name);
}

bool CupsBackend::EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) {
  Out.clear();
  std::shared_ptr<const QueueCaps> q = caps(Printer);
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
  std::vector<virt::StoredForm> stored;
  if (!forms_->List(stored)) return false;
  for (auto& s : stored) Out.push_back(std::move(s.form));
  return true;
}

std::unique_ptr<JobOutput> CupsBackend::OpenJob(const JobTicket& Ticket) {
  auto driver = std::dynamic_pointer_cast<const CupsDriver>(OpenDriver(Ticket.printer));
  if (!driver) return nullptr;
  // Every option goes explicitly, from the block as the driver merges it.
  std::vector<BYTE> bytes(driver->BlockSize());
  auto* block = reinterpret_cast<DEVMODEW*>(bytes.data());
  driver->FillDefaults(block);
  if (Ticket.devmode.size() == bytes.size()) {
    std::memcpy(bytes.data(), Ticket.devmode.data(), bytes.size());
    if (driver->Merge(block, bytes.size()) < 0) driver->FillDefaults(block);
  }

  http_t* http = api_->Connect(t_.connectMs, t_.requestSeconds);
  if (!http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  DestPtr dest = makeDest(Utf16ToUtf8(Ticket.printer));
  InfoPtr info(dest ? api_->CopyDestInfo(http, dest.get()) : nullptr);
  if (!info) {
    api_->Close(http);
    SetLastError(ERROR_GEN_FAILURE);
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

  const std::string title = Ticket.title.empty() ? "Untitled" : Utf16ToUtf8(Ticket.title);
  int jobId = 0;
  ipp_status_t s =
      api_->CreateDestJob(http, dest.get(), info.get(), &jobId, title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (s > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0) {
    api_->Close(http);
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  if (api_->StartDestDocument(http, dest.get(), info.get(), jobId, title.c_str(),
                              CUPS_FORMAT_PDF) != HTTP_STATUS_CONTINUE) {
    api_->CancelDestJob(http, dest.get(), jobId);
    api_->Close(http);
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  return std::make_unique<CupsJob>(api_, t_, http, std::move(dest), std::move(info), jobId);
}

std::shared_ptr<Backend> Create() {
  auto b = std::make_shared<CupsBackend>(RealLibCups());
  std::vector<PrinterRecord> records;
  if (!b->EnumPrinters(records)) return nullptr;
  return b;
}

std::shared_ptr<Backend> CreateIfServerHasQueues() {
  CupsBackend probe(RealLibCups(), kProbe);
  std::vector<PrinterRecord> records;
  if (!probe.EnumPrinters(records) || records.empty()) return nullptr;
  return std::make_shared<CupsBackend>(RealLibCups());
}

}  // namespace printsys::cups
