#include "printsys/cups/cups_driver.h"

#include <errno.h>
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <cups/cups.h>

#include "printsys/cups/cups_options.h"
#include "printsys/cups/cups_ppd.h"
#include "printsys/text.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {
namespace {

bool same(const std::string& a, const char* b) { return !strcasecmp(a.c_str(), b); }

// InputSlot choices of printer descriptions and the media-source keyword the
// server gives each; others are matched by their own name.
constexpr std::pair<const char*, const char*> kInputSlots[] = {
    {"AutoSelect", "auto"},
    {"Default", "auto"},
    {"Upper", "top"},
    {"Top", "top"},
    {"Middle", "middle"},
    {"Lower", "bottom"},
    {"Bottom", "bottom"},
    {"ManualFeed", "manual"},
    {"Cassette", "main"},
    {"EnvelopeFeed", "envelope"},
    {"LargeCapacity", "large-capacity"},
    {"MultiPurpose", "by-pass-tray"},
    {"MPTray", "by-pass-tray"},
    {"ByPassTray", "by-pass-tray"},
    {"PhotoTray", "photo"},
};

// "LargeCapacity" and "Tray2" as keywords: "large-capacity", "tray-2".
std::string keywordOf(const std::string& choice) {
  std::string out;
  for (std::size_t i = 0; i < choice.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(choice[i]);
    const bool upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    const unsigned char prev = i ? static_cast<unsigned char>(choice[i - 1]) : 0;
    if (i &&
        ((upper && !(prev >= 'A' && prev <= 'Z')) || (digit && !(prev >= '0' && prev <= '9'))) &&
        out.back() != '-')
      out.push_back('-');
    out.push_back(c == '_' || c == ' ' ? '-' : static_cast<char>(upper ? c - 'A' + 'a' : c));
  }
  return out;
}

bool truthy(const std::string& v) {
  return v.empty() || same(v, "true") || same(v, "yes") || same(v, "on");
}

// Options libcups adds from the printer's own description: never job options.
bool describesPrinter(const std::string& name) {
  return name.rfind("printer-", 0) == 0 || name.rfind("marker-", 0) == 0 || name == "device-uri" ||
         name == "auth-info-required";
}

// Options the block's settings stand for; a job sends the block's values.
bool isBlockSetting(const std::string& name) {
  static const char* const kNames[] = {"media",
                                       "media-col",
                                       "PageSize",
                                       "PageRegion",
                                       "media-source",
                                       "InputSlot",
                                       "sides",
                                       "Duplex",
                                       "print-color-mode",
                                       "copies",
                                       "orientation-requested",
                                       "landscape",
                                       "multiple-document-handling",
                                       "Collate",
                                       "collate",
                                       "ColorModel",
                                       "Resolution",
                                       "printer-resolution"};
  for (const char* n : kNames)
    if (same(name, n)) return true;
  return false;
}

}  // namespace

void Notice(const std::string& Text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  if (!said.insert(Text).second) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Text.c_str());
}

std::string SourceOfSlot(const std::string& Choice) {
  for (const auto& [choice, source] : kInputSlots)
    if (same(Choice, choice)) return source;
  return keywordOf(Choice);
}

const QueueResolution* ResolutionOf(const QueueCaps& Caps, int X, int Y) {
  for (const auto& r : Caps.resolutions)
    if (r.x == X && r.y == Y) return &r;
  return nullptr;
}

DriverCaps CapabilitiesOf(const QueueCaps& c) {
  DriverCaps p;
  p.name = c.name;
  p.driver = c.makeAndModel;
  p.port = c.uri;
  p.driverVersion = kCupsDriverVersion;
  p.driverExtra = kCupsDriverExtra;
  p.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
             DM_TTOPTION | DM_FORMNAME;
  if (c.customSizes) p.fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  if (!c.bins.empty()) p.fields |= DM_DEFAULTSOURCE;
  if (c.color) p.fields |= DM_COLOR;
  if (c.duplex) p.fields |= DM_DUPLEX;
  if (c.collate) p.fields |= DM_COLLATE;
  p.resolutionX = c.resolutionX;
  p.resolutionY = c.resolutionY;
  for (const auto& r : c.resolutions) p.resolutions.emplace_back(r.x, r.y);
  p.bitsPerPixel = c.color ? 24 : 1;
  p.planes = 1;
  for (const auto& q : c.papers) {
    DriverPaper own{q.info, {}};
    std::copy(std::begin(q.margins), std::end(q.margins), own.margins);
    p.papers.push_back(std::move(own));
    if (q.info.number == c.defaultPaper)
      std::copy(std::begin(q.margins), std::end(q.margins), p.customMargins);
  }
  for (const auto& b : c.bins) p.bins.push_back(b.info);
  p.customSizes = c.customSizes;
  if (c.customSizes) {
    std::copy(std::begin(c.customMin), std::end(c.customMin), p.customMin);
    std::copy(std::begin(c.customMax), std::end(c.customMax), p.customMax);
  }
  p.maxCopies = std::max(1, std::min(c.maxCopies, 32767));
  p.defaults.paper = static_cast<SHORT>(c.defaultPaper);
  p.defaults.orientation = c.defaultOrientation;
  p.defaults.copies = c.defaultCopies;
  p.defaults.bin = static_cast<SHORT>(c.defaultBin);
  p.defaults.color = c.color ? c.defaultColor : DMCOLOR_MONOCHROME;
  p.defaults.duplex = c.duplex ? c.defaultDuplex : DMDUP_SIMPLEX;
  p.defaults.collate = c.collate ? c.defaultCollate : DMCOLLATE_FALSE;
  for (const auto& q : c.papers)
    p.ipp.papers.push_back({q.info.number, q.keyword, q.choice, q.borderless});
  for (const auto& b : c.bins) p.ipp.bins.push_back({b.info.number, b.keyword, b.choice});
  for (const auto& r : c.resolutions) p.ipp.resolutions.push_back({r.x, r.y, r.choice});
  p.ipp.queueBin = c.queueBin;
  p.ipp.sourceNamed = c.sourceNamed;
  p.ipp.describedSizes = c.describedSizes;
  p.ipp.describedDuplex = c.describedDuplex;
  p.ipp.grayChoice = c.grayChoice;
  p.ipp.colorChoice = c.colorChoice;
  return p;
}

const QueuePaper* PaperOfSize(const QueueCaps& Caps, int Width, int Length) {
  const QueuePaper* best = nullptr;
  int bestOff = 0;
  for (const auto& p : Caps.papers) {
    const int off = std::abs(p.size[0] - Width) + std::abs(p.size[1] - Length);
    if (std::abs(p.size[0] - Width) <= kSizeTolerance &&
        std::abs(p.size[1] - Length) <= kSizeTolerance && (!best || off < bestOff)) {
      best = &p;
      bestOff = off;
    }
  }
  return best;
}

const QueuePaper* PaperNamed(const QueueCaps& Caps, const std::string& Name) {
  if (Name.empty()) return nullptr;
  for (const auto& p : Caps.papers)
    if (p.keyword == Name && !p.borderless) return &p;
  // The description's own names ("w81h252", "EnvISOB5").
  for (const auto& p : Caps.papers)
    if (!p.choice.empty() && p.choice == Name) return &p;
  for (const auto& [alias, number] : Caps.sizeAliases)
    if (alias == Name)
      for (const auto& p : Caps.papers)
        if (p.info.number == number) return &p;
  pwg_media_t* m = pwgMediaForPWG(Name.c_str());
  if (!m) m = pwgMediaForLegacy(Name.c_str());
  if (!m) m = pwgMediaForPPD(Name.c_str());
  return m ? PaperOfSize(Caps, m->width, m->length) : nullptr;
}

const QueueBin* BinNamed(const QueueCaps& Caps, const std::string& Name) {
  if (Name.empty()) return nullptr;
  for (const auto& b : Caps.bins)
    if (!b.choice.empty() && b.choice == Name) return &b;
  const std::string keyword = SourceOfSlot(Name);
  for (const auto& b : Caps.bins)
    if (b.keyword == Name || b.keyword == keyword) return &b;
  return nullptr;
}

Options ApplyDestOptions(QueueCaps& Caps, const Options& Dest) {
  Options passOn;
  // The printer description's own names are only ever the user's; they are
  // read after the IPP names, which libcups may have filled from the server.
  auto value = [&](const char* name) -> const std::string* {
    for (const auto& [n, v] : Dest)
      if (same(n, name)) return &v;
    return nullptr;
  };
  const std::string queue = Utf16ToUtf8(Caps.name);
  auto paperName = [&] {
    for (const auto& p : Caps.papers)
      if (p.info.number == Caps.defaultPaper) return Utf16ToUtf8(p.info.name);
    return std::string();
  };
  auto paper = [&](const char* option, const std::string& v) {
    // media may list a size, a source and a type: "A4,Upper,Plain".
    bool sized = false;
    std::size_t start = 0;
    for (std::size_t at; start <= v.size(); start = at + 1) {
      at = v.find(',', start);
      if (at == std::string::npos) at = v.size();
      const std::string part = v.substr(start, at - start);
      if (const QueuePaper* p = PaperNamed(Caps, part)) {
        Caps.defaultPaper = p->info.number;
        sized = true;
      } else if (const QueueBin* b = BinNamed(Caps, part)) {
        Caps.defaultBin = b->info.number;
        Caps.sourceNamed = true;
      }
    }
    if (!sized && !v.empty())
      Notice(std::string("the option ") + option + "=" + v + " of " + queue +
             " names no paper of the queue; it starts on " + paperName() + " instead");
  };
  auto resolution = [&](const char* option, const std::string& v) {
    int x = 0, y = 0;
    if (ParseResolution(v, x, y) && ResolutionOf(Caps, x, y)) {
      Caps.resolutionX = x;
      Caps.resolutionY = y;
      return;
    }
    Notice(std::string("the option ") + option + "=" + v + " of " + queue +
           " names no resolution of the queue; it starts at " +
           ipp::ResolutionText(Caps.resolutionX, Caps.resolutionY) + " instead");
  };
  auto bin = [&](const std::string& v) {
    Caps.sourceNamed = true;
    if (const QueueBin* b = BinNamed(Caps, v)) Caps.defaultBin = b->info.number;
  };
  auto duplex = [&](SHORT d) {
    if (Caps.duplex && d) Caps.defaultDuplex = d;
  };
  auto collate = [&](bool on) {
    if (Caps.collate) Caps.defaultCollate = on ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  };
  if (auto v = value("media")) paper("media", *v);
  if (auto v = value("media-source")) bin(*v);
  if (auto v = value("sides")) duplex(DuplexOfSides(*v));
  if (auto v = value("print-color-mode")) {
    if (*v == "color" && Caps.color) Caps.defaultColor = DMCOLOR_COLOR;
    if (*v == "monochrome" || *v == "bi-level") Caps.defaultColor = DMCOLOR_MONOCHROME;
  }
  if (auto v = value("copies")) {
    const long n = std::strtol(v->c_str(), nullptr, 10);
    if (n >= 1 && n <= std::min(Caps.maxCopies, 32767)) Caps.defaultCopies = static_cast<SHORT>(n);
  }
  if (auto v = value("orientation-requested")) {
    if (*v == "3") Caps.defaultOrientation = DMORIENT_PORTRAIT;
    if (*v == "4") Caps.defaultOrientation = DMORIENT_LANDSCAPE;
  }
  if (auto v = value("landscape"); v && truthy(*v)) Caps.defaultOrientation = DMORIENT_LANDSCAPE;
  if (auto v = value("multiple-document-handling")) {
    if (*v == "separate-documents-collated-copies") collate(true);
    if (*v == "separate-documents-uncollated-copies") collate(false);
  }
  if (auto v = value("collate")) collate(truthy(*v));
  if (auto v = value("printer-resolution")) resolution("printer-resolution", *v);
  if (auto v = value("PageSize")) paper("PageSize", *v);
  if (auto v = value("InputSlot")) bin(*v);
  if (auto v = value("Duplex")) {
    if (same(*v, "None")) duplex(DMDUP_SIMPLEX);
    if (same(*v, "DuplexNoTumble")) duplex(DMDUP_VERTICAL);
    if (same(*v, "DuplexTumble")) duplex(DMDUP_HORIZONTAL);
  }
  if (auto v = value("ColorModel")) {
    if (IsGrayColorModel(*v))
      Caps.defaultColor = DMCOLOR_MONOCHROME;
    else if (Caps.color)
      Caps.defaultColor = DMCOLOR_COLOR;
  }
  if (auto v = value("Resolution")) resolution("Resolution", *v);
  for (const auto& [n, v] : Dest)
    if (!describesPrinter(n) && !isBlockSetting(n)) passOn.emplace_back(n, v);
  return passOn;
}

CupsDriver::CupsDriver(QueueCaps Caps, std::vector<PaperInfo> UserForms, Options JobOptions)
    : CapsDriver(CapabilitiesOf(Caps), std::move(UserForms)),
      caps_(std::move(Caps)),
      jobOptions_(std::move(JobOptions)) {}

}  // namespace printsys::cups
