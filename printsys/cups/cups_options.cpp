#include "printsys/cups/cups_options.h"

#include <algorithm>
#include <cstring>
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

#include "printsys/caps_driver.h"

namespace printsys::cups {
namespace {

struct PaperEntry {
  const char* pwg;
  WORD number;
  const char16_t* name;
};

// PWG self-describing names of the sizes that have a usual paper number.
constexpr PaperEntry kPapers[] = {
    {"na_letter_8.5x11in", 1, u"Letter"},
    {"na_ledger_11x17in", 3, u"Tabloid"},
    {"na_legal_8.5x14in", 5, u"Legal"},
    {"na_invoice_5.5x8.5in", 6, u"Statement"},
    {"na_executive_7.25x10.5in", 7, u"Executive"},
    {"iso_a3_297x420mm", 8, u"A3"},
    {"iso_a4_210x297mm", 9, u"A4"},
    {"iso_a5_148x210mm", 11, u"A5"},
    {"jis_b4_257x364mm", 12, u"B4 (JIS)"},
    {"jis_b5_182x257mm", 13, u"B5 (JIS)"},
    {"na_foolscap_8.5x13in", 14, u"Folio"},
    {"na_quarto_8.5x10.83in", 15, u"Quarto"},
    {"na_10x14_10x14in", 16, u"10x14"},
    {"na_number-9_3.875x8.875in", 19, u"Envelope #9"},
    {"na_number-10_4.125x9.5in", 20, u"Envelope #10"},
    {"na_number-11_4.5x10.375in", 21, u"Envelope #11"},
    {"na_number-12_4.75x11in", 22, u"Envelope #12"},
    {"na_number-14_5x11.5in", 23, u"Envelope #14"},
    {"na_c_17x22in", 24, u"C size sheet"},
    {"na_d_22x34in", 25, u"D size sheet"},
    {"na_e_34x44in", 26, u"E size sheet"},
    {"iso_dl_110x220mm", 27, u"Envelope DL"},
    {"iso_c5_162x229mm", 28, u"Envelope C5"},
    {"iso_c3_324x458mm", 29, u"Envelope C3"},
    {"iso_c4_229x324mm", 30, u"Envelope C4"},
    {"iso_c6_114x162mm", 31, u"Envelope C6"},
    {"iso_c6c5_114x229mm", 32, u"Envelope C65"},
    {"iso_b4_250x353mm", 33, u"B4 (ISO)"},
    {"iso_b5_176x250mm", 34, u"Envelope B5"},
    {"iso_b6_125x176mm", 35, u"Envelope B6"},
    {"om_italian_110x230mm", 36, u"Envelope Italy"},
    {"na_monarch_3.875x7.5in", 37, u"Envelope Monarch"},
    {"na_personal_3.625x6.5in", 38, u"6 3/4 Envelope"},
    {"jpn_hagaki_100x148mm", 43, u"Japanese Postcard"},
    {"na_9x11_9x11in", 44, u"9x11"},
    {"na_10x11_10x11in", 45, u"10x11"},
    {"na_10x15_10x15in", 46, u"10x15"},
    {"iso_a2_420x594mm", 66, u"A2"},
    {"jpn_oufuku_148x200mm", 69, u"Double Japan Postcard"},
    {"iso_a6_105x148mm", 70, u"A6"},
    {"jpn_kaku2_240x332mm", 71, u"Japanese Envelope Kaku #2"},
    {"jpn_kaku3_216x277mm", 72, u"Japanese Envelope Kaku #3"},
    {"jpn_chou3_120x235mm", 73, u"Japanese Envelope Chou #3"},
    {"jpn_chou4_90x205mm", 74, u"Japanese Envelope Chou #4"},
    {"jis_b6_128x182mm", 88, u"B6 (JIS)"},
    {"na_12x11_12x11in", 90, u"12x11"},
    {"jpn_you4_105x235mm", 91, u"Japanese Envelope You #4"},
};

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

WORD StandardPaperNumber(const std::string& PwgName) {
  for (const auto& p : kPapers)
    if (PwgName == p.pwg) return p.number;
  return 0;
}

std::u16string StandardPaperName(const std::string& PwgName) {
  for (const auto& p : kPapers)
    if (PwgName == p.pwg) return p.name;
  return {};
}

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

const char* SidesKeyword(SHORT Duplex) {
  switch (Duplex) {
    case DMDUP_VERTICAL:
      return "two-sided-long-edge";
    case DMDUP_HORIZONTAL:
      return "two-sided-short-edge";
    default:
      return "one-sided";
  }
}

SHORT DuplexOfSides(const std::string& Sides) {
  if (Sides == "one-sided") return DMDUP_SIMPLEX;
  if (Sides == "two-sided-long-edge") return DMDUP_VERTICAL;
  if (Sides == "two-sided-short-edge") return DMDUP_HORIZONTAL;
  return 0;
}

const char* ColorModeKeyword(SHORT Color) {
  return Color == DMCOLOR_COLOR ? "color" : "monochrome";
}

const char* OrientationValue(SHORT Orientation) {
  return Orientation == DMORIENT_LANDSCAPE ? "4" : "3";
}

const char* CollationKeyword(SHORT Collate) {
  return Collate == DMCOLLATE_TRUE ? "separate-documents-collated-copies"
                                   : "separate-documents-uncollated-copies";
}

}  // namespace printsys::cups
