/*
 * Translates both ways between DEVMODE values (duplex, colour, orientation, collation, paper
 * numbers, sizes in tenths of a millimetre) and the text that IPP attributes and printer
 * description choices use. The keyword and paper functions scan constant tables and share no
 * changing state. Going to text, an unknown setting falls back to its table's first entry; coming
 * back, unknown text gives 0 or an empty string. Sizes and resolutions are formatted and parsed by
 * rule, and the parsers report bad text by returning false.
 */
#include "printsys/ipp/ipp_names.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace printsys::ipp {
namespace {

template <typename Key, typename Value>
struct Pair {
  Key key;
  Value value;
};

// A dm* value's keyword, the first entry being the fallback.
template <std::size_t N>
const char* keywordOf(const Pair<SHORT, const char*> (&Table)[N], SHORT Value) {
  // Fields left at 0 or holding an unlisted value end up at the fallback, so the order of a table
  // matters: a dmDuplex of 0 gives "one-sided" because simplex comes first.
  for (const auto& e : Table)
    if (e.key == Value) return e.value;
  return Table[0].value;
}
template <std::size_t N>
SHORT valueOf(const Pair<SHORT, const char*> (&Table)[N], std::string_view Keyword) {
  for (const auto& e : Table)
    if (Keyword == e.value) return e.key;
  // 0 means unknown for duplex, colour and orientation, whose values start at 1. For collation it
  // equals DMCOLLATE_FALSE, so an unknown keyword reads as uncollated.
  return 0;
}

constexpr Pair<SHORT, const char*> kSides[] = {{DMDUP_SIMPLEX, "one-sided"},
                                               {DMDUP_VERTICAL, "two-sided-long-edge"},
                                               {DMDUP_HORIZONTAL, "two-sided-short-edge"}};
// Must pair each duplex value with the same binding edge as kSides, since a job can carry both:
// NoTumble is the long edge, Tumble the short one.
constexpr Pair<SHORT, const char*> kDuplexChoices[] = {{DMDUP_SIMPLEX, "None"},
                                                       {DMDUP_VERTICAL, "DuplexNoTumble"},
                                                       {DMDUP_HORIZONTAL, "DuplexTumble"}};
constexpr Pair<SHORT, const char*> kColorModes[] = {{DMCOLOR_MONOCHROME, "monochrome"},
                                                    {DMCOLOR_COLOR, "color"}};
// IPP sends orientation as an enum, 3 for portrait and 4 for landscape, kept here as text because
// attribute values are strings.
constexpr Pair<SHORT, const char*> kOrientations[] = {{DMORIENT_PORTRAIT, "3"},
                                                      {DMORIENT_LANDSCAPE, "4"}};
constexpr Pair<SHORT, const char*> kCollations[] = {
    {DMCOLLATE_FALSE, "separate-documents-uncollated-copies"},
    {DMCOLLATE_TRUE, "separate-documents-collated-copies"}};

// One row serves lookups by pwg and by number, and the first match wins, so both must stay unique
// in the table.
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

// A positive decimal number ("8.5", "210"), or a negative one for text that is not.
double number(std::string_view Text) {
  if (Text.empty() || Text.size() > 16) return -1;
  bool dot = false;
  for (char c : Text) {
    // Only the first dot is let through; a second one falls to the digit test below and fails.
    // Signs, exponents and spaces fail there too, though strtod would take them.
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return -1;
  }
  // The copy supplies the terminating null that strtod needs and a string_view lacks. A lone "."
  // gets this far and yields 0, which both callers reject.
  return std::strtod(std::string(Text).c_str(), nullptr);
}

}  // namespace

const char* SidesKeyword(SHORT Duplex) { return keywordOf(kSides, Duplex); }
SHORT DuplexOfSides(std::string_view Sides) { return valueOf(kSides, Sides); }
const char* DuplexChoice(SHORT Duplex) { return keywordOf(kDuplexChoices, Duplex); }
SHORT DuplexOfChoice(std::string_view Choice) { return valueOf(kDuplexChoices, Choice); }
const char* ColorModeKeyword(SHORT Color) { return keywordOf(kColorModes, Color); }
SHORT ColorOfMode(std::string_view Mode) { return valueOf(kColorModes, Mode); }
const char* OrientationValue(SHORT Orientation) { return keywordOf(kOrientations, Orientation); }
SHORT OrientationOfValue(std::string_view Value) { return valueOf(kOrientations, Value); }
const char* CollationKeyword(SHORT Collate) { return keywordOf(kCollations, Collate); }
SHORT CollateOfHandling(std::string_view Handling) { return valueOf(kCollations, Handling); }

WORD StandardPaperNumber(std::string_view PwgName) {
  for (const auto& p : kPapers)
    if (PwgName == p.pwg) return p.number;
  return 0;
}

std::string StandardMediaName(WORD Number) {
  for (const auto& p : kPapers)
    if (Number == p.number) return p.pwg;
  return {};
}

std::u16string StandardPaperName(std::string_view PwgName) {
  for (const auto& p : kPapers)
    if (PwgName == p.pwg) return p.name;
  return {};
}

// Works in integers so no rounding creeps in: 2159 gives "215.9" and 2100 gives "210", without a
// trailing ".0".
std::string Millimetres(int Tenths) {
  std::string s = std::to_string(Tenths / 10);
  if (Tenths % 10) s += "." + std::to_string(Tenths % 10);
  return s;
}

std::string CustomMediaName(std::string_view Name, int Width, int Length) {
  std::string name(Name);
  // An underscore separates the parts of a media name, so one inside the form name would blur
  // them: "My_Form" at 1000 by 1505 becomes "custom_My-Form_100x150.5mm". The unsigned cast keeps
  // UTF-8 bytes from 0x80 up, which a signed char would make negative and so less than 0x20.
  for (char& c : name)
    if (c == '_' || c == ' ' || static_cast<unsigned char>(c) < 0x20) c = '-';
  if (name.empty()) name = "custom";
  return "custom_" + name + "_" + Millimetres(Width) + "x" + Millimetres(Length) + "mm";
}

bool MediaSizeOfName(std::string_view PwgName, int& Width, int& Length) {
  // class_name_WxHunit: the size is after the last '_'.
  const auto last = PwgName.rfind('_');
  // Two underscores are required, so a name with no class part, such as "a4_210x297mm", is
  // refused.
  if (last == std::string_view::npos || PwgName.find('_') == last) return false;
  std::string_view size = PwgName.substr(last + 1);
  double perUnit = 0;  // tenths of a millimetre
  if (size.size() > 2 && size.substr(size.size() - 2) == "mm")
    perUnit = 10;
  else if (size.size() > 2 && size.substr(size.size() - 2) == "in")
    perUnit = 254;
  else
    return false;
  size.remove_suffix(2);
  const auto x = size.find('x');
  if (x == std::string_view::npos) return false;
  const double w = number(size.substr(0, x)), l = number(size.substr(x + 1));
  // Catches the -1 that number gives for bad text, and bounds the size before the conversion to
  // int so that it fits a positive SHORT such as dmPaperWidth.
  if (w <= 0 || l <= 0 || w * perUnit > 32767 || l * perUnit > 32767) return false;
  // Inch sizes often fall between tenths: 4.125in is 1047.75 and becomes 1048, where truncating
  // would give 1047.
  Width = static_cast<int>(std::lround(w * perUnit));
  Length = static_cast<int>(std::lround(l * perUnit));
  // A tiny positive size can still round to 0, as 0.04mm does, so the result is tested again.
  // Width and Length are already written by then; use them only when this returns true.
  return Width > 0 && Length > 0;
}

std::string ResolutionText(int X, int Y) {
  return X == Y ? std::to_string(X) + "dpi" : std::to_string(X) + "x" + std::to_string(Y) + "dpi";
}

// Accepts "600dpi" for both axes or "600x1200dpi" for each. X and Y are left untouched on failure.
bool ParseResolutionText(std::string_view Text, int& X, int& Y) {
  if (Text.size() < 4 || Text.substr(Text.size() - 3) != "dpi") return false;
  Text.remove_suffix(3);
  const auto x = Text.find('x');
  // Gives 0 for anything but a whole number from 1 to 32767; the search for a dot turns away
  // "600.0" as well as "600.5".
  auto whole = [](std::string_view t) {
    const double n = number(t);
    return n >= 1 && n <= 32767 && t.find('.') == std::string_view::npos ? static_cast<int>(n) : 0;
  };
  const int across = whole(Text.substr(0, x));
  const int down = x == std::string_view::npos ? across : whole(Text.substr(x + 1));
  if (!across || !down) return false;
  X = across;
  Y = down;
  return true;
}

// Sizes are in hundredths of a millimetre, ten times the DEVMODE unit: A4 gives x-dimension=21000
// and y-dimension=29700.
std::string FormatMediaCol(const MediaCol& Col) {
  std::string col = "{media-size={x-dimension=" + std::to_string(Col.width) +
                    " y-dimension=" + std::to_string(Col.length) + "}";
  // The flag decides, not the values, so margins of 0 are still written out. The array runs left,
  // top, right, bottom, hence the indexes 3, 0, 2, 1 here.
  if (Col.hasMargins)
    col += " media-bottom-margin=" + std::to_string(Col.margins[3]) +
           " media-left-margin=" + std::to_string(Col.margins[0]) +
           " media-right-margin=" + std::to_string(Col.margins[2]) +
           " media-top-margin=" + std::to_string(Col.margins[1]);
  if (!Col.source.empty()) col += " media-source=" + Col.source;
  return col + "}";
}

}  // namespace printsys::ipp
