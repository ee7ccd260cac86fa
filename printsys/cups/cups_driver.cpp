/*
 * Matches the names that users and printer descriptions give papers, bins and resolutions to what
 * a queue has, and turns a destination's options into the queue's starting settings.
 * ApplyDestOptions drives this: it passes values to the lookups, writes what they find into the
 * defaults of Q's capabilities, and returns the options left for the job. The lookups walk
 * parallel lists, so index i has to mean the same paper or bin in each of them. The CupsDriver
 * constructor copies margins from the default paper, so options must be applied before the driver
 * is built.
 */
#include "printsys/cups/cups_driver.h"

#include <errno.h>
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

bool same(const std::string& a, const char* b) { return !AsciiCaseCompare(a, b); }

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
    // A dash goes before a capital or digit that starts a run, so "MPTray" becomes "mptray" with
    // no dash inside. The check of out.back() keeps "Tray_2" from getting two dashes; it is valid
    // because out holds at least one character once i is above 0.
    if (i &&
        ((upper && !(prev >= 'A' && prev <= 'Z')) || (digit && !(prev >= '0' && prev <= '9'))) &&
        out.back() != '-')
      out.push_back('-');
    out.push_back(c == '_' || c == ' ' ? '-' : static_cast<char>(upper ? c - 'A' + 'a' : c));
  }
  return out;
}

bool truthy(const std::string& v) {
  // An option given by name alone has an empty value and counts as switched on.
  return v.empty() || same(v, "true") || same(v, "yes") || same(v, "on");
}

// Options libcups adds from the printer's own description: never job options.
bool describesPrinter(const std::string& name) {
  // rfind with position 0 can match only at the start, which makes it a prefix test.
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
  // The insert both tests and records the text, under the lock, so two threads with the same
  // message cannot both print it.
  if (!said.insert(Text).second) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Text.c_str());
}

std::string SourceOfSlot(const std::string& Choice) {
  // The table goes first because some choices do not follow from their spelling: "MPTray" has to
  // give "by-pass-tray", where keywordOf would give "mptray".
  for (const auto& [choice, source] : kInputSlots)
    if (same(Choice, choice)) return source;
  return keywordOf(Choice);
}

bool HasResolution(const DriverCaps& Caps, int X, int Y) {
  // The pair must match in order: 600 by 1200 does not stand for 1200 by 600.
  for (const auto& r : Caps.resolutions)
    if (r.first == X && r.second == Y) return true;
  return false;
}

const DriverPaper* PaperOfSize(const QueueDescription& Q, int Width, int Length) {
  const DriverPaper* best = nullptr;
  int bestOff = 0;
  for (std::size_t i = 0; i < Q.extras.sizes.size() && i < Q.caps.papers.size(); ++i) {
    const auto& size = Q.extras.sizes[i];
    // Both sides must be within the tolerance, and the smallest sum of differences wins; a tie
    // keeps the earlier paper. Asked for 21010 by 29740, a paper of 21000 by 29700 is off by 10 +
    // 40 = 50 and matches; at a width of 21051 it would not. Width and length are not swapped, so
    // a turned sheet is a different size.
    const int off = std::abs(size[0] - Width) + std::abs(size[1] - Length);
    if (std::abs(size[0] - Width) <= kSizeTolerance &&
        std::abs(size[1] - Length) <= kSizeTolerance && (!best || off < bestOff)) {
      best = &Q.caps.papers[i];
      bestOff = off;
    }
  }
  return best;
}

const DriverPaper* PaperNamed(const QueueDescription& Q, const std::string& Name) {
  if (Name.empty()) return nullptr;
  const auto& papers = Q.caps.papers;
  // Exact names are tried before sizes, because several papers can share one size. A borderless
  // paper is passed over by its media name but can still be found by its choice name or size.
  const auto& named = Q.caps.ipp.papers;
  for (std::size_t i = 0; i < named.size() && i < papers.size(); ++i)
    if (named[i].media == Name && !named[i].borderless) return &papers[i];
  // The description's own names ("w81h252", "EnvISOB5").
  for (std::size_t i = 0; i < named.size() && i < papers.size(); ++i)
    if (!named[i].choice.empty() && named[i].choice == Name) return &papers[i];
  for (const auto& [alias, number] : Q.extras.sizeAliases)
    if (alias == Name)
      for (const auto& p : papers)
        if (p.info.number == number) return &p;
  // The name is none of the queue's own, so libcups' tables turn it into a size. They give
  // hundredths of a millimetre, the unit PaperOfSize compares in.
  pwg_media_t* m = pwgMediaForPWG(Name.c_str());
  if (!m) m = pwgMediaForLegacy(Name.c_str());
  if (!m) m = pwgMediaForPPD(Name.c_str());
  return m ? PaperOfSize(Q, m->width, m->length) : nullptr;
}

const BinInfo* BinNamed(const DriverCaps& Caps, const std::string& Name) {
  if (Name.empty()) return nullptr;
  const auto& named = Caps.ipp.bins;
  for (std::size_t i = 0; i < named.size() && i < Caps.bins.size(); ++i)
    if (!named[i].choice.empty() && named[i].choice == Name) return &Caps.bins[i];
  // The exact choice is searched through all bins first, since different choices share a keyword:
  // "Top" must find the bin called Top even if an earlier "Upper" bin also has the source "top".
  const std::string keyword = SourceOfSlot(Name);
  for (std::size_t i = 0; i < named.size() && i < Caps.bins.size(); ++i)
    if (named[i].source == Name || named[i].source == keyword) return &Caps.bins[i];
  return nullptr;
}

Options ApplyDestOptions(QueueDescription& Q, const Options& Dest) {
  DriverCaps& Caps = Q.caps;
  DriverDefaults& defaults = Caps.defaults;
  Options passOn;
  // The printer description's own names are only ever the user's; they are
  // read after the IPP names, which libcups may have filled from the server.
  auto value = [&](const char* name) -> const std::string* {
    // Names match whatever their case, and the first of several equal names wins.
    for (const auto& [n, v] : Dest)
      if (same(n, name)) return &v;
    return nullptr;
  };
  const std::string queue = Utf16ToUtf8(Caps.name);
  auto paperName = [&] {
    // The default is a signed SHORT and the paper number an unsigned WORD. Paper 40000 is stored
    // as -25536, and only the cast makes the two equal again.
    for (const auto& p : Caps.papers)
      if (p.info.number == static_cast<WORD>(defaults.paper)) return Utf16ToUtf8(p.info.name);
    return std::string();
  };
  auto paper = [&](const char* option, const std::string& v) {
    // media may list a size, a source and a type: "A4,Upper,Plain".
    bool sized = false;
    std::size_t start = 0;
    // For "A4,Upper,Plain" the parts start at 0, 3 and 9; start then becomes 15, past the length
    // of 14, and the loop ends. An empty value gives one empty part, which matches nothing. A part
    // is tried as a paper before a bin, and parts that are neither are skipped.
    for (std::size_t at; start <= v.size(); start = at + 1) {
      at = v.find(',', start);
      if (at == std::string::npos) at = v.size();
      const std::string part = v.substr(start, at - start);
      if (const DriverPaper* p = PaperNamed(Q, part)) {
        defaults.paper = static_cast<SHORT>(p->info.number);
        sized = true;
      } else if (const BinInfo* b = BinNamed(Caps, part)) {
        defaults.bin = static_cast<SHORT>(b->number);
        Caps.ipp.sourceNamed = true;
      }
    }
    if (!sized && !v.empty())
      Notice(std::string("the option ") + option + "=" + v + " of " + queue +
             " names no paper of the queue; it starts on " + paperName() + " instead");
  };
  auto resolution = [&](const char* option, const std::string& v) {
    int x = 0, y = 0;
    // The result goes into locals first, so a refused value leaves the old resolution in place for
    // the notice to report.
    if (ParseResolution(v, x, y) && HasResolution(Caps, x, y)) {
      Caps.resolutionX = x;
      Caps.resolutionY = y;
      return;
    }
    Notice(std::string("the option ") + option + "=" + v + " of " + queue +
           " names no resolution of the queue; it starts at " +
           ipp::ResolutionText(Caps.resolutionX, Caps.resolutionY) + " instead");
  };
  auto bin = [&](const std::string& v) {
    // Set before the lookup, so the source counts as named even when no bin matches.
    Caps.ipp.sourceNamed = true;
    if (const BinInfo* b = BinNamed(Caps, v)) defaults.bin = static_cast<SHORT>(b->number);
  };
  auto duplex = [&](SHORT d) {
    // A zero d, or a queue without duplex, leaves the default alone.
    if ((Caps.fields & DM_DUPLEX) && d) defaults.duplex = d;
  };
  auto collate = [&](bool on) {
    if (Caps.fields & DM_COLLATE) defaults.collate = on ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  };
  // The order of these blocks decides conflicts, as each overwrites the one before. With
  // sides=two-sided-short-edge and Duplex=None, a duplex queue ends on DMDUP_SIMPLEX; likewise
  // media-source overrides a source listed in media.
  if (auto v = value("media")) paper("media", *v);
  if (auto v = value("media-source")) bin(*v);
  if (auto v = value("sides")) duplex(DuplexOfSides(*v));
  if (auto v = value("print-color-mode")) {
    // Colour needs a queue that can print it, monochrome does not; other values keep the default.
    if (*v == "color" && (Caps.fields & DM_COLOR)) defaults.color = DMCOLOR_COLOR;
    if (*v == "monochrome" || *v == "bi-level") defaults.color = DMCOLOR_MONOCHROME;
  }
  if (auto v = value("copies")) {
    // Text without a leading number reads as 0 and fails the range test, as does a count above the
    // queue's maximum.
    const long n = std::strtol(v->c_str(), nullptr, 10);
    if (n >= 1 && n <= Caps.maxCopies) defaults.copies = static_cast<SHORT>(n);
  }
  if (auto v = value("orientation-requested")) {
    if (*v == "3") defaults.orientation = DMORIENT_PORTRAIT;
    if (*v == "4") defaults.orientation = DMORIENT_LANDSCAPE;
  }
  // This can only turn landscape on: landscape=false does not undo orientation-requested=4.
  if (auto v = value("landscape"); v && truthy(*v)) defaults.orientation = DMORIENT_LANDSCAPE;
  if (auto v = value("multiple-document-handling")) {
    if (*v == "separate-documents-collated-copies") collate(true);
    if (*v == "separate-documents-uncollated-copies") collate(false);
  }
  // Unlike landscape, a value that is not truthy switches collation off.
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
      defaults.color = DMCOLOR_MONOCHROME;
    else if (Caps.fields & DM_COLOR)
      defaults.color = DMCOLOR_COLOR;
  }
  if (auto v = value("Resolution")) resolution("Resolution", *v);
  // Block settings are dropped even when their value was refused above. OpenJob adds these options
  // after the block's attributes, and cupsAddOption replaces an option of the same name, so a
  // "sides" left in here would override what the program chose in the block.
  for (const auto& [n, v] : Dest)
    if (!describesPrinter(n) && !isBlockSetting(n)) passOn.emplace_back(n, v);
  return passOn;
}

namespace {

// User forms and custom sizes keep the margins of the paper the queue starts on.
DriverCaps withCustomMargins(DriverCaps Caps) {
  // If no paper has the default's number, customMargins stays as it came.
  for (const auto& p : Caps.papers)
    if (p.info.number == static_cast<WORD>(Caps.defaults.paper))
      std::copy(std::begin(p.margins), std::end(p.margins), Caps.customMargins);
  return Caps;
}

}  // namespace

// The margins are filled in while the base's argument is built, because CapsDriver is constructed
// before any member or body of this class.
CupsDriver::CupsDriver(DriverCaps Caps, std::vector<PaperInfo> UserForms, Options JobOptions)
    : CapsDriver(withCustomMargins(std::move(Caps)), std::move(UserForms)),
      jobOptions_(std::move(JobOptions)) {}

}  // namespace printsys::cups
