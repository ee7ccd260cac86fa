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
#include "printsys/cups/cups_ppd.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/lpoptions.h"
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

double hundredthsOfPoints(double Points) { return Points * 2540.0 / 72.0; }

// A description's size printed to the edges: named so, or imageable everywhere.
bool ppdBorderless(const PpdSize& s) {
  const auto dot = s.name.find('.');
  if (dot != std::string::npos) {
    const std::string tail = s.name.substr(dot + 1);
    if (tail == "Fullbleed" || tail == "Borderless") return true;
  }
  return s.hasArea && s.area[0] <= 0.5 && s.area[1] <= 0.5 && s.area[2] >= s.width - 0.5 &&
         s.area[3] >= s.length - 0.5;
}

// The description's size the server made this media entry from: the same
// measure, borderless or not alike, and not already taken by another entry.
const PpdSize* ppdSizeFor(const PpdDescription& d, const cups_size_t& s, bool borderless,
                          const std::vector<std::string>& used) {
  const PpdSize* best = nullptr;
  for (const auto& p : d.sizes) {
    if (std::abs(hundredthsOfPoints(p.width) - s.width) > kSizeTolerance ||
        std::abs(hundredthsOfPoints(p.length) - s.length) > kSizeTolerance)
      continue;
    if (std::find(used.begin(), used.end(), p.name) != used.end()) continue;
    if (ppdBorderless(p) == borderless) return &p;
    if (!best) best = &p;
  }
  return best;
}

bool isRange(const std::string& m) {
  return m.rfind("custom_min_", 0) == 0 || m.rfind("custom_max_", 0) == 0;
}

// A size without a standard name ("custom_28.58x88.9mm_28.58x88.9mm") in the
// words the server gives it, else by the name it carries.
std::u16string customName(const std::string& key, const char* localized) {
  if (localized && *localized && key != localized) return Utf8ToUtf16(localized);
  std::string name = key.substr(7);
  name = name.substr(0, name.rfind('_'));
  return Utf8ToUtf16(name.empty() ? key : name);
}

void loadPapers(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const PpdDescription& ppd,
                QueueCaps& c) {
  const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
  struct Entry {
    cups_size_t size;
    std::string key;
    bool borderless;
  };
  std::vector<Entry> entries;
  for (int i = 0, n = cupsGetDestMediaCount(http, dest, info, flags); i < n; ++i) {
    cups_size_t s{};
    if (!cupsGetDestMediaByIndex(http, dest, info, i, flags, &s)) continue;
    std::string key = pwgKey(s);
    // custom_min_ and custom_max_ are the custom-size range, no papers;
    // other custom_ names are fixed sizes without a standard name.
    if (isRange(key)) continue;
    const bool borderless = !s.left && !s.right && !s.top && !s.bottom;
    bool twin = false;
    for (const auto& e : entries) twin = twin || (e.key == key && e.borderless == borderless);
    if (!twin) entries.push_back({s, key, borderless});
  }
  // A borderless size beside a bordered one of the same name is a paper of
  // its own; one without a bordered twin is simply a paper without margins.
  auto hasBorderedTwin = [&](const Entry& e) {
    if (!e.borderless) return false;
    for (const auto& o : entries)
      if (o.key == e.key && !o.borderless) return true;
    return false;
  };
  const bool ownTexts = ppd.present && !ppd.generated;
  std::vector<WORD> taken;
  for (const auto& e : entries)
    if (!hasBorderedTwin(e))
      if (WORD n = StandardPaperNumber(e.key)) taken.push_back(n);
  std::vector<std::string> usedChoices;
  for (auto& e : entries) {
    const bool apart = hasBorderedTwin(e);
    QueuePaper p;
    p.keyword = e.key;
    p.borderless = apart;
    const std::string numberKey = apart ? e.key + ".borderless" : e.key;
    p.info.number = apart ? 0 : StandardPaperNumber(e.key);
    if (!p.info.number) {
      p.info.number = StablePaperNumber(numberKey, taken);
      taken.push_back(p.info.number);
    }
    const PpdSize* own = ppd.present ? ppdSizeFor(ppd, e.size, e.borderless, usedChoices) : nullptr;
    if (own) {
      p.choice = own->name;
      usedChoices.push_back(own->name);
    }
    if (own && ownTexts) {
      p.info.name = Utf8ToUtf16(own->text.empty() ? own->name : own->text);
    } else if (e.key.rfind("custom_", 0) == 0) {
      p.info.name = customName(
          e.key, cupsLocalizeDestMedia(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &e.size));
    } else {
      p.info.name = paperName(http, dest, info, e.size, e.key);
      if (apart && p.info.name.find(u"Borderless") == std::u16string::npos)
        p.info.name += u" (Borderless)";
    }
    p.info.width = tenths(e.size.width);
    p.info.height = tenths(e.size.length);
    p.size[0] = e.size.width;
    p.size[1] = e.size.length;
    p.margins[0] = tenths(e.size.left);
    p.margins[1] = tenths(e.size.top);
    p.margins[2] = tenths(e.size.right);
    p.margins[3] = tenths(e.size.bottom);
    c.papers.push_back(std::move(p));
  }
  // Every size of the description by its own name, for lpoptions that use
  // one the media list knows under another ("EnvISOB5" for iso_b5).
  for (const auto& s : ppd.sizes) {
    const QueuePaper* best = nullptr;
    for (const auto& p : c.papers) {
      if (std::abs(hundredthsOfPoints(s.width) - p.size[0]) > kSizeTolerance ||
          std::abs(hundredthsOfPoints(s.length) - p.size[1]) > kSizeTolerance)
        continue;
      if (p.choice == s.name || (!best && p.borderless == ppdBorderless(s))) best = &p;
      if (p.choice == s.name) break;
    }
    if (best) c.sizeAliases.emplace_back(s.name, best->info.number);
  }

  // The queue's own default: its media-default name, else the size of its
  // media-col-default. A queue from a printer description gives its sizes in
  // points, so they are matched within the print system's tolerance.
  const std::string mediaDefault = keywordDefault(http, dest, info, CUPS_MEDIA);
  const QueuePaper* def = PaperNamed(c, mediaDefault);
  int colSize[2] = {0, 0};
  if (!def)
    if (ipp_attribute_t* col = cupsFindDestDefault(http, dest, info, "media-col"))
      if (ipp_t* mc = ippGetCollection(col, 0))
        if (ipp_attribute_t* sz = ippFindAttribute(mc, "media-size", IPP_TAG_BEGIN_COLLECTION))
          if (ipp_t* ms = ippGetCollection(sz, 0)) {
            ipp_attribute_t* x = ippFindAttribute(ms, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(ms, "y-dimension", IPP_TAG_INTEGER);
            if (x && y) {
              colSize[0] = ippGetInteger(x, 0);
              colSize[1] = ippGetInteger(y, 0);
              def = PaperOfSize(c, colSize[0], colSize[1]);
            }
          }
  if (!def && !ppd.defaultSize.empty()) def = PaperNamed(c, ppd.defaultSize);
  if (!def) {
    // The default is always a paper of the list: one the list lacks is added.
    QueuePaper p;
    pwg_media_t* m = mediaDefault.empty() ? nullptr : pwgMediaForPWG(mediaDefault.c_str());
    if (m) {
      p.keyword = m->pwg;
      p.size[0] = m->width;
      p.size[1] = m->length;
    } else if (colSize[0] > 0 && colSize[1] > 0) {
      pwg_media_t* bySize = pwgMediaForSize(colSize[0], colSize[1]);
      p.keyword = bySize ? bySize->pwg : mediaDefault;
      p.size[0] = colSize[0];
      p.size[1] = colSize[1];
    }
    if (p.size[0] > 0 && p.size[1] > 0 && !p.keyword.empty()) {
      std::vector<WORD> numbers;
      for (const auto& q : c.papers) numbers.push_back(q.info.number);
      p.info.number = StandardPaperNumber(p.keyword);
      if (!p.info.number ||
          std::find(numbers.begin(), numbers.end(), p.info.number) != numbers.end())
        p.info.number = StablePaperNumber(p.keyword, numbers);
      p.info.name = StandardPaperName(p.keyword);
      if (p.info.name.empty()) p.info.name = customName("custom_" + p.keyword + "_", nullptr);
      p.info.width = tenths(p.size[0]);
      p.info.height = tenths(p.size[1]);
      if (const PpdSize* own = PpdSizeNamed(ppd, ppd.defaultSize)) p.choice = own->name;
      c.papers.push_back(p);
      def = &c.papers.back();
    }
  }
  if (c.papers.empty()) {
    // A queue that names no media at all still prints on its default paper.
    QueuePaper a4;
    a4.keyword = "iso_a4_210x297mm";
    a4.info = {9, u"A4", 2100, 2970, false};
    a4.size[0] = 21000;
    a4.size[1] = 29700;
    c.papers.push_back(a4);
    Notice("the CUPS queue " + Utf16ToUtf8(c.name) + " names no paper; it is taken to print on A4");
  }
  if (!def) {
    def = &c.papers.front();
    Notice("the CUPS queue " + Utf16ToUtf8(c.name) + " names no default paper (media-default '" +
           mediaDefault + "'); " + Utf16ToUtf8(def->info.name) + " is taken as its default");
  }
  c.defaultPaper = def->info.number;
  // Custom sizes: the range media-supported gives as custom_min_/custom_max_.
  for (const auto& m : strings(cupsFindDestSupported(http, dest, info, CUPS_MEDIA))) {
    if (!isRange(m)) continue;
    const bool isMin = m.rfind("custom_min_", 0) == 0;
    pwg_media_t* pm = pwgMediaForPWG(m.c_str());
    if (!pm) continue;
    LONG* slot = isMin ? c.customMin : c.customMax;
    slot[0] = tenths(pm->width);
    slot[1] = tenths(pm->length);
  }
  c.customSizes = c.customMax[0] > 0 && c.customMax[1] > 0 && c.customMin[0] <= c.customMax[0] &&
                  c.customMin[1] <= c.customMax[1];
}

void loadBins(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const PpdDescription& ppd,
              QueueCaps& c) {
  std::vector<std::string> sources =
      strings(cupsFindDestSupported(http, dest, info, CUPS_MEDIA_SOURCE));
  std::string def = keywordDefault(http, dest, info, CUPS_MEDIA_SOURCE);
  if (ppd.present && !ppd.generated && !ppd.slots.empty()) {
    // The description's own trays, each once, in its words. The server
    // gives one media-source per InputSlot choice, in the same order.
    const bool inOrder = sources.size() == ppd.slots.size();
    std::vector<std::string> keywords;
    for (std::size_t i = 0; i < ppd.slots.size(); ++i)
      keywords.push_back(inOrder ? sources[i] : SourceOfSlot(ppd.slots[i].name));
    std::vector<WORD> numbers = BinNumbers(keywords);
    for (std::size_t i = 0; i < ppd.slots.size(); ++i) {
      const PpdChoice& slot = ppd.slots[i];
      c.bins.push_back({{numbers[i], Utf8ToUtf16(slot.text.empty() ? slot.name : slot.text)},
                        keywords[i],
                        slot.name});
    }
    c.defaultBin = c.bins.front().info.number;
    bool found = false;
    for (const auto& b : c.bins)
      if (!found && b.choice == ppd.defaultSlot) {
        c.defaultBin = b.info.number;
        found = true;
      }
    for (const auto& b : c.bins)
      if (!found && !def.empty() && b.keyword == def) {
        c.defaultBin = b.info.number;
        found = true;
      }
    c.queueBin = c.defaultBin;
    return;
  }
  std::vector<WORD> numbers = BinNumbers(sources);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const char* name =
        cupsLocalizeDestValue(http, dest, info, CUPS_MEDIA_SOURCE, sources[i].c_str());
    // Without a translation from the printer libcups gives the keyword back.
    std::u16string text =
        name && *name && sources[i] != name ? Utf8ToUtf16(name) : SourceName(sources[i]);
    QueueBin b{{numbers[i], text}, sources[i], ""};
    for (const auto& slot : ppd.slots)
      if (SourceOfSlot(slot.name) == sources[i] || slot.name == sources[i]) b.choice = slot.name;
    c.bins.push_back(b);
  }
  if (c.bins.empty()) return;
  if (def.empty() && contains(sources, "auto")) def = "auto";
  c.defaultBin = c.bins.front().info.number;
  for (const auto& b : c.bins)
    if (b.keyword == def) c.defaultBin = b.info.number;
  c.queueBin = c.defaultBin;
}

void loadOptions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const PpdDescription& ppd,
                 QueueCaps& c) {
  auto dpi = [](ipp_attribute_t* r, int i, int& x, int& y) {
    ipp_res_t units;
    x = ippGetResolution(r, i, &y, &units);
    if (units == IPP_RES_PER_CM) {
      x = static_cast<int>(std::lround(x * 2.54));
      y = static_cast<int>(std::lround(y * 2.54));
    }
    return x > 0 && y > 0 && x <= 32767 && y <= 32767;
  };
  if (ipp_attribute_t* r = cupsFindDestDefault(http, dest, info, "printer-resolution")) {
    int x = 0, y = 0;
    if (dpi(r, 0, x, y)) {
      c.resolutionX = x;
      c.resolutionY = y;
    }
  }
  if (ipp_attribute_t* r = cupsFindDestSupported(http, dest, info, "printer-resolution"))
    for (int i = 0, n = ippGetCount(r); i < n; ++i) {
      int x = 0, y = 0;
      if (dpi(r, i, x, y) && !ResolutionOf(c, x, y)) c.resolutions.push_back({x, y, ""});
    }
  for (const auto& choice : ppd.resolutions) {
    int x = 0, y = 0;
    if (!ParseResolution(choice.name, x, y)) continue;
    bool known = false;
    for (auto& r : c.resolutions)
      if (r.x == x && r.y == y) {
        if (r.choice.empty()) r.choice = choice.name;
        known = true;
      }
    if (!known) c.resolutions.push_back({x, y, choice.name});
  }
  if (!ResolutionOf(c, c.resolutionX, c.resolutionY))
    c.resolutions.insert(c.resolutions.begin(), {c.resolutionX, c.resolutionY, ""});
  auto colors = strings(cupsFindDestSupported(http, dest, info, CUPS_PRINT_COLOR_MODE));
  c.color = contains(colors, CUPS_PRINT_COLOR_MODE_COLOR);
  std::string colorDefault = keywordDefault(http, dest, info, CUPS_PRINT_COLOR_MODE);
  c.defaultColor = c.color && colorDefault != CUPS_PRINT_COLOR_MODE_MONOCHROME ? DMCOLOR_COLOR
                                                                               : DMCOLOR_MONOCHROME;
  // The description's ColorModel choices for the two settings: its default
  // where it is of that kind, else the first that is.
  for (const auto& m : ppd.colorModels) {
    std::string& slot = IsGrayColorModel(m.name) ? c.grayChoice : c.colorChoice;
    if (slot.empty() || m.name == ppd.defaultColorModel) slot = m.name;
  }
  c.describedDuplex = !ppd.duplex.empty();
  c.describedSizes = !ppd.sizes.empty();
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
  // Copies are uncollated unless the queue says otherwise, as for lp: the
  // printer then makes them itself instead of the server repeating the
  // document in software.
  std::string h = keywordDefault(http, dest, info, "multiple-document-handling");
  c.defaultCollate =
      c.collate && h == "separate-documents-collated-copies" ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
}

// The queue's printer description as the server gives it; none for a queue
// without one or a server that will not give it.
PpdDescription fetchDescription(LibCups& api, http_t* http, const std::string& queue) {
  constexpr std::size_t kMaxDescriptionBytes = 16u << 20;
  std::string text;
  if (!api.GetFile(http, ("/printers/" + queue + ".ppd").c_str(), text, kMaxDescriptionBytes))
    return {};
  return ParsePpd(text, DescriptionLanguage());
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
  const PpdDescription ppd = fetchDescription(*api_, Http, name);
  loadPapers(Http, dest.get(), info.get(), ppd, *q);
  loadBins(Http, dest.get(), info.get(), ppd, *q);
  loadOptions(Http, dest.get(), info.get(), ppd, *q);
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
    const PpdDescription none;
    loadPapers(http, d->dest.get(), info.get(), none, *q);
    loadBins(http, d->dest.get(), info.get(), none, *q);
    loadOptions(http, d->dest.get(), info.get(), none, *q);
  }
  api_->Close(http);
  if (!info) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  return q;
}

}  // namespace printsys::cups
