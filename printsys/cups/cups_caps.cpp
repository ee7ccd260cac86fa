#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_internal.h"
#include "printsys/cups/queue_attributes.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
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
#include "printsys/cups/dest_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/lpoptions.h"
#include "printsys/lazy.h"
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

bool contains(const std::vector<std::string>& v, const char* s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string first(const std::vector<std::string>& v) { return v.empty() ? "" : v.front(); }

// The attribute Name's default value as a keyword: "media" is media-default.
std::string keywordDefault(const AttributeSet& A, const std::string& Name) {
  return first(A.Strings((Name + "-default").c_str()));
}

std::vector<std::string> supported(const AttributeSet& A, const std::string& Name) {
  return A.Strings((Name + "-supported").c_str());
}

LONG tenths(int hundredthsMm) { return static_cast<LONG>(std::lround(hundredthsMm / 10.0)); }

// The PWG name a size is known by, whatever name the queue gave it.
std::string pwgKey(const MediaSize& s) {
  if (pwg_media_t* m = pwgMediaForSize(s.width, s.length)) return m->pwg;
  return s.media;
}

std::u16string paperName(const QueueAttributes& A, const MediaSize& size, const std::string& key) {
  const std::string name = A.MediaText(size);
  // Without a translation from the printer libcups describes the size in
  // figures; a standard size then takes its usual name.
  std::u16string usual = StandardPaperName(key);
  if (!usual.empty() && (name.empty() || (name[0] >= '0' && name[0] <= '9'))) return usual;
  return Utf8ToUtf16(name.empty() ? key : name);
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
const PpdSize* ppdSizeFor(const PpdDescription& d, const MediaSize& s, bool borderless,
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
std::u16string customName(const std::string& key, const std::string& localized) {
  if (!localized.empty() && key != localized) return Utf8ToUtf16(localized);
  std::string name = key.substr(7);
  name = name.substr(0, name.rfind('_'));
  return Utf8ToUtf16(name.empty() ? key : name);
}

// Adds a paper with its keywords and its size as the queue gives it, all at
// the same index.
DriverPaper& addPaper(QueueDescription& q, PaperInfo info, ipp::PaperKeywords keywords, int width,
                      int length) {
  keywords.number = info.number;
  q.caps.papers.push_back({std::move(info), {}});
  q.caps.ipp.papers.push_back(std::move(keywords));
  q.extras.sizes.push_back({width, length});
  return q.caps.papers.back();
}

void loadPapers(const QueueAttributes& A, const PpdDescription& ppd, QueueDescription& q) {
  DriverCaps& c = q.caps;
  struct Entry {
    MediaSize size;
    std::string key;
    bool borderless;
  };
  std::vector<Entry> entries;
  for (const MediaSize& s : A.Media()) {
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
    PaperInfo info;
    ipp::PaperKeywords keywords;
    keywords.media = e.key;
    keywords.borderless = apart;
    const std::string numberKey = apart ? e.key + ".borderless" : e.key;
    info.number = apart ? 0 : StandardPaperNumber(e.key);
    if (!info.number) {
      info.number = StablePaperNumber(numberKey, taken);
      taken.push_back(info.number);
    }
    const PpdSize* own = ppd.present ? ppdSizeFor(ppd, e.size, e.borderless, usedChoices) : nullptr;
    if (own) {
      keywords.choice = own->name;
      usedChoices.push_back(own->name);
    }
    if (own && ownTexts) {
      info.name = Utf8ToUtf16(own->text.empty() ? own->name : own->text);
    } else if (e.key.rfind("custom_", 0) == 0) {
      info.name = customName(e.key, A.MediaText(e.size));
    } else {
      info.name = paperName(A, e.size, e.key);
      if (apart && info.name.find(u"Borderless") == std::u16string::npos)
        info.name += u" (Borderless)";
    }
    info.width = tenths(e.size.width);
    info.height = tenths(e.size.length);
    DriverPaper& p = addPaper(q, std::move(info), std::move(keywords), e.size.width, e.size.length);
    p.margins[0] = tenths(e.size.left);
    p.margins[1] = tenths(e.size.top);
    p.margins[2] = tenths(e.size.right);
    p.margins[3] = tenths(e.size.bottom);
  }
  // Every size of the description by its own name, for lpoptions that use
  // one the media list knows under another ("EnvISOB5" for iso_b5).
  for (const auto& s : ppd.sizes) {
    const DriverPaper* best = nullptr;
    for (std::size_t i = 0; i < c.papers.size(); ++i) {
      const auto& size = q.extras.sizes[i];
      const auto& named = c.ipp.papers[i];
      if (std::abs(hundredthsOfPoints(s.width) - size[0]) > kSizeTolerance ||
          std::abs(hundredthsOfPoints(s.length) - size[1]) > kSizeTolerance)
        continue;
      if (named.choice == s.name || (!best && named.borderless == ppdBorderless(s)))
        best = &c.papers[i];
      if (named.choice == s.name) break;
    }
    if (best) q.extras.sizeAliases.emplace_back(s.name, best->info.number);
  }

  // The queue's own default: its media-default name, else the size of its
  // media-col-default. A queue from a printer description gives its sizes in
  // points, so they are matched within the print system's tolerance.
  const std::string mediaDefault = keywordDefault(A, "media");
  const DriverPaper* def = PaperNamed(q, mediaDefault);
  int colSize[2] = {0, 0};
  if (!def)
    if (auto col = A.Collection("media-col-default"))
      if (auto size = col->Collection("media-size")) {
        const auto x = size->Integers("x-dimension"), y = size->Integers("y-dimension");
        if (!x.empty() && !y.empty()) {
          colSize[0] = x.front();
          colSize[1] = y.front();
          def = PaperOfSize(q, colSize[0], colSize[1]);
        }
      }
  if (!def && !ppd.defaultSize.empty()) def = PaperNamed(q, ppd.defaultSize);
  if (!def) {
    // The default is always a paper of the list: one the list lacks is added.
    ipp::PaperKeywords keywords;
    int size[2] = {0, 0};
    pwg_media_t* m = mediaDefault.empty() ? nullptr : pwgMediaForPWG(mediaDefault.c_str());
    if (m) {
      keywords.media = m->pwg;
      size[0] = m->width;
      size[1] = m->length;
    } else if (colSize[0] > 0 && colSize[1] > 0) {
      pwg_media_t* bySize = pwgMediaForSize(colSize[0], colSize[1]);
      keywords.media = bySize ? bySize->pwg : mediaDefault;
      size[0] = colSize[0];
      size[1] = colSize[1];
    }
    if (size[0] > 0 && size[1] > 0 && !keywords.media.empty()) {
      std::vector<WORD> numbers;
      for (const auto& p : c.papers) numbers.push_back(p.info.number);
      PaperInfo info;
      info.number = StandardPaperNumber(keywords.media);
      if (!info.number || std::find(numbers.begin(), numbers.end(), info.number) != numbers.end())
        info.number = StablePaperNumber(keywords.media, numbers);
      info.name = StandardPaperName(keywords.media);
      if (info.name.empty()) info.name = customName("custom_" + keywords.media + "_", "");
      info.width = tenths(size[0]);
      info.height = tenths(size[1]);
      if (const PpdSize* own = PpdSizeNamed(ppd, ppd.defaultSize)) keywords.choice = own->name;
      def = &addPaper(q, std::move(info), std::move(keywords), size[0], size[1]);
    }
  }
  if (c.papers.empty()) {
    // A queue that names no media at all still prints on its default paper.
    ipp::PaperKeywords a4;
    a4.media = "iso_a4_210x297mm";
    addPaper(q, {9, u"A4", 2100, 2970, false}, std::move(a4), 21000, 29700);
    Notice("the CUPS queue " + Utf16ToUtf8(c.name) + " names no paper; it is taken to print on A4");
  }
  if (!def) {
    def = &c.papers.front();
    Notice("the CUPS queue " + Utf16ToUtf8(c.name) + " names no default paper (media-default '" +
           mediaDefault + "'); " + Utf16ToUtf8(def->info.name) + " is taken as its default");
  }
  c.defaults.paper = static_cast<SHORT>(def->info.number);
  // Custom sizes: the range media-supported gives as custom_min_/custom_max_.
  LONG range[2][2] = {{0, 0}, {0, 0}};  // min, max
  bool ranged = false;
  for (const auto& m : supported(A, "media")) {
    if (!isRange(m)) continue;
    ranged = true;
    const bool isMin = m.rfind("custom_min_", 0) == 0;
    pwg_media_t* pm = pwgMediaForPWG(m.c_str());
    if (!pm) continue;
    LONG* slot = range[isMin ? 0 : 1];
    slot[0] = tenths(pm->width);
    slot[1] = tenths(pm->length);
  }
  // The server writes a bound its keyword cannot hold (a roll 1200 inches
  // long) as a figure that overflowed; a queue from a description then takes
  // that bound from the description itself.
  auto pointsInTenths = [](double Points) {
    return static_cast<LONG>(std::lround(Points * 254 / 72));
  };
  if (ranged && ppd.present && !ppd.generated)
    for (int i = 0; i < 2; ++i) {
      if (range[0][i] <= 0 && ppd.customMin[i] > 0) range[0][i] = pointsInTenths(ppd.customMin[i]);
      if ((range[1][i] <= 0 || range[1][i] < range[0][i]) && ppd.customMax[i] > 0)
        range[1][i] = pointsInTenths(ppd.customMax[i]);
    }
  c.customSizes = range[1][0] > 0 && range[1][1] > 0 && range[0][0] <= range[1][0] &&
                  range[0][1] <= range[1][1];
  if (c.customSizes) {
    std::copy(std::begin(range[0]), std::end(range[0]), c.customMin);
    std::copy(std::begin(range[1]), std::end(range[1]), c.customMax);
    c.fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  }
}

void addBin(DriverCaps& c, BinInfo info, std::string source, std::string choice) {
  c.ipp.bins.push_back({info.number, std::move(source), std::move(choice)});
  c.bins.push_back(std::move(info));
}

void loadBins(const QueueAttributes& A, const PpdDescription& ppd, DriverCaps& c) {
  std::vector<std::string> sources = supported(A, "media-source");
  std::string def = keywordDefault(A, "media-source");
  auto defaultTo = [&](std::size_t i) { c.defaults.bin = static_cast<SHORT>(c.bins[i].number); };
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
      addBin(c, {numbers[i], Utf8ToUtf16(slot.text.empty() ? slot.name : slot.text)}, keywords[i],
             slot.name);
    }
    defaultTo(0);
    bool found = false;
    for (std::size_t i = 0; i < c.bins.size(); ++i)
      if (!found && c.ipp.bins[i].choice == ppd.defaultSlot) {
        defaultTo(i);
        found = true;
      }
    for (std::size_t i = 0; i < c.bins.size(); ++i)
      if (!found && !def.empty() && c.ipp.bins[i].source == def) {
        defaultTo(i);
        found = true;
      }
  } else {
    std::vector<WORD> numbers = BinNumbers(sources);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string name = A.ValueText("media-source", sources[i]);
      // Without a translation from the printer libcups gives the keyword back.
      std::u16string text =
          !name.empty() && sources[i] != name ? Utf8ToUtf16(name) : SourceName(sources[i]);
      std::string choice;
      for (const auto& slot : ppd.slots)
        if (SourceOfSlot(slot.name) == sources[i] || slot.name == sources[i]) choice = slot.name;
      addBin(c, {numbers[i], text}, sources[i], choice);
    }
    if (c.bins.empty()) return;
    if (def.empty() && contains(sources, "auto")) def = "auto";
    defaultTo(0);
    for (std::size_t i = 0; i < c.bins.size(); ++i)
      if (c.ipp.bins[i].source == def) defaultTo(i);
  }
  c.ipp.queueBin = static_cast<WORD>(c.defaults.bin);
  c.fields |= DM_DEFAULTSOURCE;
}

void addResolution(DriverCaps& c, int x, int y, std::string choice) {
  c.resolutions.emplace_back(x, y);
  c.ipp.resolutions.push_back({x, y, std::move(choice)});
}

void loadOptions(const QueueAttributes& A, const PpdDescription& ppd, DriverCaps& c) {
  auto valid = [](const std::pair<int, int>& r) {
    return r.first > 0 && r.second > 0 && r.first <= 32767 && r.second <= 32767;
  };
  for (const auto& r : A.Resolutions("printer-resolution-default")) {
    if (valid(r)) {
      c.resolutionX = r.first;
      c.resolutionY = r.second;
    }
    break;
  }
  for (const auto& r : A.Resolutions("printer-resolution-supported"))
    if (valid(r) && !HasResolution(c, r.first, r.second)) addResolution(c, r.first, r.second, "");
  for (const auto& choice : ppd.resolutions) {
    int x = 0, y = 0;
    if (!ParseResolution(choice.name, x, y)) continue;
    bool known = false;
    for (auto& r : c.ipp.resolutions)
      if (r.x == x && r.y == y) {
        if (r.choice.empty()) r.choice = choice.name;
        known = true;
      }
    if (!known) addResolution(c, x, y, choice.name);
  }
  if (!HasResolution(c, c.resolutionX, c.resolutionY)) {
    c.resolutions.insert(c.resolutions.begin(), {c.resolutionX, c.resolutionY});
    c.ipp.resolutions.insert(c.ipp.resolutions.begin(), {c.resolutionX, c.resolutionY, ""});
  }
  const bool color = contains(supported(A, CUPS_PRINT_COLOR_MODE), CUPS_PRINT_COLOR_MODE_COLOR);
  if (color) c.fields |= DM_COLOR;
  c.bitsPerPixel = color ? 24 : 1;
  c.defaults.color =
      color && keywordDefault(A, CUPS_PRINT_COLOR_MODE) != CUPS_PRINT_COLOR_MODE_MONOCHROME
          ? DMCOLOR_COLOR
          : DMCOLOR_MONOCHROME;
  // The description's ColorModel choices for the two settings: its default
  // where it is of that kind, else the first that is.
  for (const auto& m : ppd.colorModels) {
    std::string& slot = IsGrayColorModel(m.name) ? c.ipp.grayChoice : c.ipp.colorChoice;
    if (slot.empty() || m.name == ppd.defaultColorModel) slot = m.name;
  }
  c.ipp.describedDuplex = !ppd.duplex.empty();
  c.ipp.describedSizes = !ppd.sizes.empty();
  auto sides = supported(A, CUPS_SIDES);
  const bool duplex = contains(sides, CUPS_SIDES_TWO_SIDED_PORTRAIT) ||
                      contains(sides, CUPS_SIDES_TWO_SIDED_LANDSCAPE);
  if (duplex) c.fields |= DM_DUPLEX;
  SHORT d = DuplexOfSides(keywordDefault(A, CUPS_SIDES));
  c.defaults.duplex = duplex && d ? d : DMDUP_SIMPLEX;
  const auto copiesRange = A.Ranges("copies-supported");
  const auto copies = A.Integers("copies-supported");
  int upper = 1;
  if (!copiesRange.empty())
    upper = copiesRange.front().second;
  else if (!copies.empty())
    upper = copies.front();
  c.maxCopies = std::max(1, std::min(upper, 32767));
  auto handling = supported(A, "multiple-document-handling");
  const bool collate = contains(handling, "separate-documents-collated-copies") &&
                       contains(handling, "separate-documents-uncollated-copies");
  if (collate) c.fields |= DM_COLLATE;
  // Copies are uncollated unless the queue says otherwise, as for lp: the
  // printer then makes them itself instead of the server repeating the
  // document in software.
  c.defaults.collate = collate && keywordDefault(A, "multiple-document-handling") ==
                                      "separate-documents-collated-copies"
                           ? DMCOLLATE_TRUE
                           : DMCOLLATE_FALSE;
}

std::vector<std::string> stringsOf(ipp_attribute_t* a) {
  std::vector<std::string> out;
  for (int i = 0, n = ippGetCount(a); i < n; ++i)
    if (const char* s = ippGetString(a, i, nullptr)) out.push_back(s);
  return out;
}

std::vector<int> integersOf(ipp_attribute_t* a) {
  std::vector<int> out;
  const ipp_tag_t tag = a ? ippGetValueTag(a) : IPP_TAG_ZERO;
  if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM)
    for (int i = 0, n = ippGetCount(a); i < n; ++i) out.push_back(ippGetInteger(a, i));
  return out;
}

std::vector<std::pair<int, int>> rangesOf(ipp_attribute_t* a) {
  std::vector<std::pair<int, int>> out;
  if (a && ippGetValueTag(a) == IPP_TAG_RANGE)
    for (int i = 0, n = ippGetCount(a); i < n; ++i) {
      int upper = 0;
      const int lower = ippGetRange(a, i, &upper);
      out.emplace_back(lower, upper);
    }
  return out;
}

std::vector<std::pair<int, int>> resolutionsOf(ipp_attribute_t* a) {
  std::vector<std::pair<int, int>> out;
  if (a && ippGetValueTag(a) == IPP_TAG_RESOLUTION)
    for (int i = 0, n = ippGetCount(a); i < n; ++i) {
      ipp_res_t units;
      int y = 0;
      int x = ippGetResolution(a, i, &y, &units);
      if (units == IPP_RES_PER_CM) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
      }
      out.emplace_back(x, y);
    }
  return out;
}

// The getters of Base over a way to find one attribute by its name.
template <class Base>
class FoundAttributes : public Base {
 public:
  std::vector<std::string> Strings(const char* Name) const override {
    return stringsOf(find(Name));
  }
  std::vector<int> Integers(const char* Name) const override { return integersOf(find(Name)); }
  std::vector<std::pair<int, int>> Ranges(const char* Name) const override {
    return rangesOf(find(Name));
  }
  std::vector<std::pair<int, int>> Resolutions(const char* Name) const override {
    return resolutionsOf(find(Name));
  }
  std::unique_ptr<AttributeSet> Collection(const char* Name) const override;

 protected:
  virtual ipp_attribute_t* find(const char* Name) const = 0;
};

// Attributes found in an IPP message or collection.
class IppAttributes : public FoundAttributes<AttributeSet> {
 public:
  explicit IppAttributes(ipp_t* Ipp) : ipp_(Ipp) {}

 private:
  ipp_attribute_t* find(const char* Name) const override {
    return ippFindAttribute(ipp_, Name, IPP_TAG_ZERO);
  }
  ipp_t* ipp_;
};

template <class Base>
std::unique_ptr<AttributeSet> FoundAttributes<Base>::Collection(const char* Name) const {
  ipp_attribute_t* a = find(Name);
  ipp_t* col =
      a && ippGetValueTag(a) == IPP_TAG_BEGIN_COLLECTION ? ippGetCollection(a, 0) : nullptr;
  return col ? std::make_unique<IppAttributes>(col) : nullptr;
}

// The option an attribute's name gives ("media" of "media-default" and of
// "media-supported"), and which of the two it is; none for another name.
struct OptionName {
  std::string name;
  bool isDefault;
};
std::optional<OptionName> optionOf(const char* Name) {
  const std::size_t n = std::strlen(Name);
  for (const char* suffix : {"-default", "-supported"}) {
    const std::size_t k = std::strlen(suffix);
    if (n > k && std::strcmp(Name + n - k, suffix) == 0)
      return OptionName{std::string(Name, n - k), suffix[1] == 'd'};
  }
  return std::nullopt;
}

// A destination's attributes as libcups holds them after asking the server,
// with its media database and its translations.
class DestAttributes : public FoundAttributes<QueueAttributes> {
 public:
  DestAttributes(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info)
      : http_(Http), dest_(Dest), info_(Info) {}
  std::vector<MediaSize> Media() const override {
    std::vector<MediaSize> out;
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    for (int i = 0, n = cupsGetDestMediaCount(http_, dest_, info_, flags); i < n; ++i) {
      cups_size_t s{};
      if (!cupsGetDestMediaByIndex(http_, dest_, info_, i, flags, &s)) continue;
      out.push_back({s.media, s.width, s.length, s.left, s.top, s.right, s.bottom});
    }
    return out;
  }
  std::string MediaText(const MediaSize& Size) const override {
    cups_size_t s{{}, Size.width, Size.length, Size.bottom, Size.left, Size.right, Size.top};
    std::snprintf(s.media, sizeof s.media, "%s", Size.media.c_str());
    const char* text = cupsLocalizeDestMedia(http_, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT, &s);
    return text ? text : "";
  }
  std::string ValueText(const char* Attribute, const std::string& Value) const override {
    const char* text = cupsLocalizeDestValue(http_, dest_, info_, Attribute, Value.c_str());
    return text ? text : "";
  }

 private:
  // "media-default" and "media-supported" as libcups finds them.
  ipp_attribute_t* find(const char* Name) const override {
    const auto option = optionOf(Name);
    if (!option) return nullptr;
    const char* o = option->name.c_str();
    return option->isDefault ? cupsFindDestDefault(http_, dest_, info_, o)
                             : cupsFindDestSupported(http_, dest_, info_, o);
  }
  http_t* http_;
  cups_dest_t* dest_;
  cups_dinfo_t* info_;
};

// What DescribeQueue reads: all the answer needs to hold.
const char* const kDescribedAttributes[] = {
    "copies-supported",
    "media-col-database",
    "media-col-default",
    "media-default",
    "media-source-default",
    "media-source-supported",
    "media-supported",
    "multiple-document-handling-default",
    "multiple-document-handling-supported",
    "print-color-mode-default",
    "print-color-mode-supported",
    "printer-resolution-default",
    "printer-resolution-supported",
    "sides-default",
    "sides-supported",
};

const char* stringOf(ipp_attribute_t* a) {
  if (!a) return nullptr;
  const ipp_tag_t tag = ippGetValueTag(a);
  return tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG || tag == IPP_TAG_KEYWORD
             ? ippGetString(a, 0, nullptr)
             : nullptr;
}

int integerOf(ipp_t* Col, const char* Name) {
  ipp_attribute_t* a = ippFindAttribute(Col, Name, IPP_TAG_INTEGER);
  return a ? ippGetInteger(a, 0) : 0;
}

// libcups' message catalog for the user's language: a message's text, or
// the message itself (the same pointer) without one. Null when this libcups
// does not offer its catalog.
using CatalogText = const char* (*)(cups_lang_t*, const char*);
CatalogText catalog() {
  static const CatalogText f = []() -> CatalogText {
    try {
      return lazy::Function<CatalogText>(ZM_SONAME_CUPS, "_cupsLangString");
    } catch (const lazy::MissingLibrary&) {
      return nullptr;
    }
  }();
  return f;
}

// One entry of a queue's media database as libcups makes it.
struct MediaEntry {
  MediaSize size;
  std::string key, sizeName;  // key empty for a size of media-supported
  const char* source = nullptr;
  const char* type = nullptr;
};

// A queue's attributes from one answer of the server, as libcups' destination
// information gives them from the same answer. The media database is made as
// libcups makes it: every media-col-database entry (the custom range aside)
// by size, named by its media-key, else its size name with its source and
// type; else every known size of media-supported with libcups' default
// margins. The words for sizes and values are libcups' too: from its catalog
// and the sizes' figures, as libcups takes them when the answer to its own
// request names no strings file of the server's (printer-strings-uri; the
// server gives one only to a request that names it). Without the catalog
// they come from libcups' destination information, fetched the first time a
// word is asked for (Words).
class AnswerAttributes : public FoundAttributes<QueueAttributes> {
 public:
  AnswerAttributes(ipp_t* Answer, std::function<const QueueAttributes*()> Words)
      : answer_(Answer), words_(std::move(Words)) {
    ownWords_ = catalog() != nullptr;
    makeDatabase();
  }

  std::vector<MediaSize> Media() const override {
    std::vector<MediaSize> out;
    for (const MediaEntry& e : db_) {
      MediaSize m = e.size;
      m.media = !e.key.empty() ? e.key : e.sizeName;
      // As a cups_size_t holds it.
      if (m.media.size() > sizeof(cups_size_t::media) - 1)
        m.media.resize(sizeof(cups_size_t::media) - 1);
      out.push_back(std::move(m));
    }
    return out;
  }
  std::string MediaText(const MediaSize& Size) const override {
    if (!ownWords_) {
      const QueueAttributes* w = words_();
      return w ? w->MediaText(Size) : "";
    }
    cups_lang_t* lang = cupsLangDefault();
    const MediaEntry* mdb = nullptr;
    for (const auto& e : db_)
      if (!mdb && ((!e.key.empty() && e.key == Size.media) ||
                   (!e.sizeName.empty() && e.sizeName == Size.media)))
        mdb = &e;
    for (const auto& e : db_)
      if (!mdb && e.size.width == Size.width && e.size.length == Size.length &&
          e.size.bottom == Size.bottom && e.size.left == Size.left && e.size.right == Size.right &&
          e.size.top == Size.top)
        mdb = &e;
    std::string lsize;
    if (pwg_media_t* pwg = pwgMediaForSize(Size.width, Size.length); pwg && pwg->ppd) {
      const std::string key = std::string("media.") + pwg->pwg;
      const char* text = text_(lang, key.c_str());
      if (text != key.c_str()) lsize = text;
    }
    char temp[256];
    if (lsize.empty()) {
      if (Size.width % 635 == 0 && Size.length % 635 == 0)
        format(temp, text_(lang, "%g x %g \""), Size.width / 2540.0, Size.length / 2540.0);
      else
        format(temp, text_(lang, "%d x %d mm"), (Size.width + 50) / 100, (Size.length + 50) / 100);
      lsize = temp;
    }
    std::string lsource, ltype;
    if (mdb && mdb->source) {
      lsource = ValueText("media-source", mdb->source);
      if (lsource == mdb->source) lsource = text_(lang, "Other Tray");
    }
    if (mdb && mdb->type) {
      ltype = ValueText("media-type", mdb->type);
      if (ltype == mdb->type) ltype = text_(lang, "Other Media");
    }
    const bool borderless = !Size.bottom && !Size.left && !Size.right && !Size.top;
    char out[1024];
    const char* s = lsize.c_str();
    if (lsource.empty() && ltype.empty()) {
      if (!borderless) return lsize;
      format(out, text_(lang, "%s (Borderless)"), s);
    } else if (lsource.empty() || ltype.empty()) {
      const char* one = lsource.empty() ? ltype.c_str() : lsource.c_str();
      format(out, text_(lang, borderless ? "%s (Borderless, %s)" : "%s (%s)"), s, one);
    } else {
      format(out, text_(lang, borderless ? "%s (Borderless, %s, %s)" : "%s (%s, %s)"), s,
             ltype.c_str(), lsource.c_str());
    }
    return out;
  }
  std::string ValueText(const char* Attribute, const std::string& Value) const override {
    if (!ownWords_) {
      const QueueAttributes* w = words_();
      return w ? w->ValueText(Attribute, Value) : "";
    }
    if (std::strcmp(Attribute, "media") == 0) {
      pwg_media_t* m = pwgMediaForPWG(Value.c_str());
      MediaSize size{Value, m ? m->width : 0, m ? m->length : 0, 0, 0, 0, 0};
      if (size.media.size() > sizeof(cups_size_t::media) - 1)
        size.media.resize(sizeof(cups_size_t::media) - 1);
      return MediaText(size);
    }
    const std::string pair = std::string(Attribute) + "." + Value;
    const char* text = text_(cupsLangDefault(), pair.c_str());
    return text && pair != text ? text : Value;
  }

 private:
  ipp_attribute_t* find(const char* Name) const override {
    // The only attributes libcups' destination information finds, so both
    // readings see the same.
    return optionOf(Name) ? ippFindAttribute(answer_, Name, IPP_TAG_ZERO) : nullptr;
  }
  template <std::size_t N, class... A>
  static void format(char (&Buffer)[N], const char* Format, A... Args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(Buffer, N, Format, Args...);
#pragma GCC diagnostic pop
  }
  void makeDatabase() {
    if (ipp_attribute_t* col_db =
            ippFindAttribute(answer_, "media-col-database", IPP_TAG_BEGIN_COLLECTION)) {
      for (int i = 0, n = ippGetCount(col_db); i < n; ++i) {
        ipp_t* col = ippGetCollection(col_db, i);
        MediaEntry e;
        if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
          ipp_t* dims = ippGetCollection(size, 0);
          ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_ZERO);
          ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_ZERO);
          const ipp_tag_t xt = x ? ippGetValueTag(x) : IPP_TAG_ZERO;
          const ipp_tag_t yt = y ? ippGetValueTag(y) : IPP_TAG_ZERO;
          if (xt == IPP_TAG_INTEGER && yt == IPP_TAG_INTEGER) {
            e.size.width = ippGetInteger(x, 0);
            e.size.length = ippGetInteger(y, 0);
          } else if (xt == IPP_TAG_INTEGER && yt == IPP_TAG_RANGE) {
            e.size.width = ippGetInteger(x, 0);  // a roll: its longest
            ippGetRange(y, 0, &e.size.length);
          } else if (xt == IPP_TAG_RANGE && yt == IPP_TAG_RANGE) {
            continue;  // the custom range
          }
        }
        const char* key = stringOf(ippFindAttribute(col, "media-key", IPP_TAG_ZERO));
        const char* sizeName = stringOf(ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO));
        e.source = stringOf(ippFindAttribute(col, "media-source", IPP_TAG_ZERO));
        e.type = stringOf(ippFindAttribute(col, "media-type", IPP_TAG_ZERO));
        e.size.bottom = integerOf(col, "media-bottom-margin");
        e.size.left = integerOf(col, "media-left-margin");
        e.size.right = integerOf(col, "media-right-margin");
        e.size.top = integerOf(col, "media-top-margin");
        if (!sizeName && !key)
          if (pwg_media_t* p = pwgMediaForSize(e.size.width, e.size.length)) sizeName = p->pwg;
        if (sizeName) e.sizeName = sizeName;
        if (key) {
          e.key = key;
        } else {
          if (!sizeName) {
            e.key = "cups-media-" + std::to_string(n - i + 1);
          } else {
            e.key = sizeName;
            if (e.source) e.key += std::string("_") + e.source;
            if (e.type) e.key += std::string("_") + e.type;
          }
          if (e.key.size() > 255) e.key.resize(255);
          if (!e.size.bottom && !e.size.left && !e.size.right && !e.size.top)
            e.key += "_borderless";
          if (e.key.size() > 255) e.key.resize(255);
        }
        db_.push_back(std::move(e));
      }
    } else if (ipp_attribute_t* media =
                   ippFindAttribute(answer_, "media-supported", IPP_TAG_ZERO)) {
      const ipp_tag_t tag = ippGetValueTag(media);
      if (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG || tag == IPP_TAG_KEYWORD)
        for (const std::string& name : stringsOf(media)) {
          pwg_media_t* p = pwgMediaForPWG(name.c_str());
          if (!p) p = pwgMediaForLegacy(name.c_str());
          if (!p || name.rfind("custom_min_", 0) == 0 || name.rfind("custom_max_", 0) == 0)
            continue;
          MediaEntry e;
          e.size = {"", p->width, p->length, 635, 1270, 635, 1270};
          e.sizeName = name;
          db_.push_back(std::move(e));
        }
    }
    // By size; entries of one size in the server's order.
    std::stable_sort(db_.begin(), db_.end(), [](const MediaEntry& a, const MediaEntry& b) {
      return a.size.width != b.size.width ? a.size.width < b.size.width
                                          : a.size.length < b.size.length;
    });
  }

  ipp_t* answer_;
  std::function<const QueueAttributes*()> words_;
  bool ownWords_ = false;
  CatalogText text_ = catalog();
  std::vector<MediaEntry> db_;
};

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

QueueDescription DescribeQueue(const std::u16string& Name, const QueueAttributes& Attributes,
                               const PpdDescription& Ppd) {
  QueueDescription q;
  DriverCaps& c = q.caps;
  c.name = Name;
  c.driverVersion = kCupsDriverVersion;
  c.driverExtra = kCupsDriverExtra;
  c.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
             DM_TTOPTION | DM_FORMNAME;
  c.planes = 1;
  loadPapers(Attributes, Ppd, q);
  loadBins(Attributes, Ppd, c);
  loadOptions(Attributes, Ppd, c);
  return q;
}

std::shared_ptr<const QueueDescription> CupsBackend::caps(Budget& B,
                                                          const std::u16string& Printer) {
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
  std::shared_ptr<const QueueDescription> q = queueCaps(B, queue);
  if (!q && instance.empty() && GetLastError() == ERROR_INVALID_PRINTER_NAME)
    return deviceCaps(B, queue);
  return q;
}

std::shared_ptr<const QueueDescription> CupsBackend::queueCaps(Budget& B, const std::string& name) {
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
      if (cached != cache_.end() &&
          cached->second->extras.configChangeTime == known->configChangeTime)
        return cached->second;
    }
  }
  Connection c(*api_, t_, B);
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  if (known) return buildCaps(B, c.http, name, known->configChangeTime, "", "");
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    kept = cache_.count(key) > 0;
  }
  // Nothing kept of the queue to compare: the answer the capabilities come
  // from says its exact name and when it last changed.
  if (!kept) return buildCaps(B, c.http, name, 0, "", "");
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
    if (it != cache_.end() && changed != 0 && it->second->extras.configChangeTime == changed)
      return it->second;
  }
  a = ippFindAttribute(response.get(), "printer-make-and-model", IPP_TAG_TEXT);
  const char* model = a ? ippGetString(a, 0, nullptr) : nullptr;
  a = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI);
  const char* device = a ? ippGetString(a, 0, nullptr) : nullptr;
  return buildCaps(B, c.http, name, changed, model ? model : "", device ? device : uri);
}

std::optional<QueueDescription> FetchQueue(LibCups& Api, http_t* Http, const std::string& Queue,
                                           Reading How, bool* NoSuchQueue) {
  if (NoSuchQueue) *NoSuchQueue = false;
  DestPtr dest = makeDest(Queue);
  if (!dest) return std::nullopt;
  const std::u16string name = Utf8ToUtf16(Queue);
  if (How == Reading::DestInfo) {
    InfoPtr info(Api.CopyDestInfo(Http, dest.get()));
    if (!info) return std::nullopt;
    const PpdDescription ppd = fetchDescription(Api, Http, Queue);
    return DescribeQueue(name, DestAttributes(Http, dest.get(), info.get()), ppd);
  }
  ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queueUri(Queue));
  // The destination's own attributes come in the same answer, so that its
  // options need no request of their own.
  std::vector<const char*> wanted(std::begin(kDescribedAttributes), std::end(kDescribedAttributes));
  wanted.insert(wanted.end(), kDestAttributes, kDestAttributes + kDestAttributeCount);
  wanted.push_back("printer-config-change-time");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(wanted.size()), nullptr, wanted.data());
  constexpr std::size_t kMaxAnswerBytes = 16u << 20;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  IppPtr answer(
      Api.DoRequestWhole(Http, request, ("/printers/" + Queue).c_str(), status, kMaxAnswerBytes));
  // The server matches queue names without regard to case; the spooler's do not.
  ipp_attribute_t* named =
      answer ? ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME) : nullptr;
  const char* actual = named ? ippGetString(named, 0, nullptr) : nullptr;
  const bool otherName = answer && !requestFailed(status) && actual && Queue != actual;
  if (NoSuchQueue) *NoSuchQueue = status == IPP_STATUS_ERROR_NOT_FOUND || otherName;
  if (!answer || requestFailed(status) || otherName) return std::nullopt;
  const PpdDescription ppd = fetchDescription(Api, Http, Queue);
  // libcups' destination information, for its words where its catalog is
  // missing: fetched only when a size or a value has no words in the printer
  // description.
  InfoPtr info;
  std::optional<DestAttributes> words;
  bool wordsFailed = false;
  auto wordsOf = [&]() -> const QueueAttributes* {
    if (!words && !wordsFailed) {
      info.reset(Api.CopyDestInfo(Http, dest.get()));
      if (info)
        words.emplace(Http, dest.get(), info.get());
      else
        wordsFailed = true;
    }
    return words ? &*words : nullptr;
  };
  QueueDescription q = DescribeQueue(name, AnswerAttributes(answer.get(), wordsOf), ppd);
  if (wordsFailed) return std::nullopt;
  q.extras.serverOptions = ServerDestOptions(answer.get(), kDescribedAttributes);
  if (ipp_attribute_t* a =
          ippFindAttribute(answer.get(), "printer-config-change-time", IPP_TAG_INTEGER))
    q.extras.configChangeTime = ippGetInteger(a, 0);
  return q;
}

std::shared_ptr<const QueueDescription> CupsBackend::buildCaps(Budget& B, http_t* Http,
                                                               const std::string& name, int Changed,
                                                               const std::string& MakeAndModel,
                                                               const std::string& Uri) {
  bool noSuchQueue = false;
  std::optional<QueueDescription> described =
      FetchQueue(*api_, Http, name, Reading::WholeAnswer, &noSuchQueue);
  if (noSuchQueue) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  // A server whose answer this reading does not take is read through libcups.
  if (!described && !B.TimedOut()) described = FetchQueue(*api_, Http, name, Reading::DestInfo);
  if (!described) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  const std::u16string key = Utf8ToUtf16(name);
  auto q = std::make_shared<QueueDescription>(std::move(*described));
  if (Changed != 0) q->extras.configChangeTime = Changed;
  q->caps.driver = Utf8ToUtf16(MakeAndModel);
  q->caps.port = Utf8ToUtf16(Uri);
  std::lock_guard lock(mutex_);
  cache_[key] = q;
  return q;
}

std::shared_ptr<const QueueDescription> CupsBackend::deviceCaps(Budget& B,
                                                                const std::string& Name) {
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
  std::shared_ptr<QueueDescription> q;
  if (info) {
    q = std::make_shared<QueueDescription>(DescribeQueue(
        Utf8ToUtf16(Name), DestAttributes(http, d->dest.get(), info.get()), PpdDescription()));
    const char* model =
        cupsGetOption("printer-make-and-model", d->dest->num_options, d->dest->options);
    q->caps.driver = Utf8ToUtf16(model ? model : "");
    const char* uri = cupsGetOption("device-uri", d->dest->num_options, d->dest->options);
    q->caps.port = Utf8ToUtf16(uri ? uri : "");
  }
  api_->Close(http);
  if (!info) {
    SetLastError(B.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return nullptr;
  }
  return q;
}

}  // namespace printsys::cups
