#include "printsys/cups/cups_options.h"

#include <algorithm>
#include <cstring>
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

#include "printsys/caps_driver.h"

namespace printsys::cups {
namespace {

struct BinEntry {
  const char* keyword;
  WORD number;
};

struct NameEntry {
  const char* keyword;
  const char16_t* name;
};

// Names of the common media sources, for servers that give none.
constexpr NameEntry kSourceNames[] = {
    {"auto", u"Automatically Select"},
    {"main", u"Main Tray"},
    {"alternate", u"Alternate Tray"},
    {"manual", u"Manual Feed"},
    {"by-pass-tray", u"By-pass Tray"},
    {"envelope", u"Envelope Feeder"},
    {"large-capacity", u"Large Capacity Tray"},
    {"photo", u"Photo Tray"},
    {"top", u"Top Tray"},
    {"middle", u"Middle Tray"},
    {"bottom", u"Bottom Tray"},
    {"rear", u"Rear Tray"},
    {"side", u"Side Tray"},
};

constexpr BinEntry kFixedBins[] = {
    {"auto", DMBIN_AUTO},
    {"manual", DMBIN_MANUAL},
    {"envelope", 5},
    {"large-capacity", 11},
};

// Sources that are trays: the first three of them become bins 1, 2 and 3.
bool isTray(const std::string& s) {
  return s == "main" || s == "alternate" || s == "top" || s == "middle" || s == "bottom" ||
         s.rfind("tray-", 0) == 0;
}

}  // namespace

std::u16string SourceName(const std::string& Source) {
  for (const auto& s : kSourceNames)
    if (Source == s.keyword) return s.name;
  // "tray-3" becomes "Tray 3".
  std::u16string out;
  bool start = true;
  for (unsigned char c : Source) {
    char16_t ch = c == '-' ? u' ' : static_cast<char16_t>(c);
    if (start && ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    start = ch == u' ';
    out.push_back(ch);
  }
  return out;
}

WORD StablePaperNumber(const std::string& PwgName, const std::vector<WORD>& Taken) {
  // Numbers from 1000 on leave the first numbers above 256 to the forms database.
  constexpr unsigned kFirst = 1000, kCount = 32767 - kFirst + 1;
  const std::uint32_t h = NameHash(PwgName);
  for (unsigned i = 0; i < kCount; ++i) {
    WORD n = static_cast<WORD>(kFirst + (h + i) % kCount);
    if (std::find(Taken.begin(), Taken.end(), n) == Taken.end()) return n;
  }
  return 0;
}

std::vector<WORD> BinNumbers(const std::vector<std::string>& Sources) {
  std::vector<WORD> out;
  WORD nextTray = 1, nextOther = 257;
  for (const auto& s : Sources) {
    WORD n = 0;
    for (const auto& b : kFixedBins)
      if (s == b.keyword) n = b.number;
    if (!n && isTray(s) && nextTray <= 3) n = nextTray++;
    // A keyword given twice (two InputSlot choices the server both calls
    // "auto") is two bins.
    if (n && std::find(out.begin(), out.end(), n) != out.end()) n = 0;
    if (!n) n = nextOther++;
    out.push_back(n);
  }
  return out;
}

}  // namespace printsys::cups
