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

// Reading a queue's capabilities from its IPP attributes, cached per
// configuration.
namespace printsys::cups {
namespace {

std::vector<std::string> strings(ipp_attribute_t* a) {
  std::vector<std::string> out;
  for (int i = 0, n = ippGetCount(a); i < n; ++i)
    if (const char* s = ippGetString(a, i, nullptr)) out.push_back(s);
  return out;
}

bool contains(const std::vector<std::string>& v, const char* s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string keywordDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                           const char* option) {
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
    std::u16string text =
        name && *name && sources[i] != name ? Utf8ToUtf16(name) : SourceName(sources[i]);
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
  c.defaultCollate =
      c.collate && h != "separate-documents-uncollated-copies" ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
}

}  // namespace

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
    for (const auto& i : LpoptionsInstances())
      known = known || (i.queue == queue && i.instance == instance);
    if (!known) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
  }
  std::shared_ptr<const QueueCaps> q = queueCaps(B, queue);
  if (!q && instance.empty() && GetLastError() == ERROR_INVALID_PRINTER_NAME)
    return deviceCaps(B, queue);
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
    if (view != 0 && view == listedView_ && it != listed_.end() &&
        it->second.configChangeTime != 0) {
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
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  IppPtr response(api_->DoRequest(c.http, request, ("/printers/" + name).c_str(), status));
  if (!response || requestFailed(status)) {
    SetLastError(B.TimedOut()                           ? ERROR_TIMEOUT
                 : status == IPP_STATUS_ERROR_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME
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

std::shared_ptr<const QueueCaps> CupsBackend::buildCaps(Budget& B, http_t* Http,
                                                        const std::string& name, int Changed,
                                                        const std::string& MakeAndModel,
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
    const char* model =
        cupsGetOption("printer-make-and-model", d->dest->num_options, d->dest->options);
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

bool CupsBackend::isDriverPaper(Budget& B, const std::u16string& Printer,
                                const std::u16string& Name) {
  std::shared_ptr<const QueueCaps> q = caps(B, Printer);
  if (!q) return false;
  for (const auto& p : q->papers)
    if (p.info.name == Name) return true;
  return false;
}

}  // namespace printsys::cups
