/*
 * Turns the text of a printer description into a PpdDescription and answers small questions about
 * its names. ParsePpd first cuts the text into Line records, then goes over them three times: for
 * defaults, custom limits and choices, then for the measures of each size, then for translations.
 * The later rounds only fill in entries that the first one made, so their order matters. A
 * malformed number is passed over and the field keeps what it had.
 */
#include "printsys/cups/cups_ppd.h"

#include "printsys/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace printsys::cups {
namespace {

// "<E9>" hex runs of a translation string as the bytes they stand for.
std::string unhex(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<') {
      out.push_back(s[i]);
      continue;
    }
    const std::size_t end = s.find('>', i);
    // A "<" that is never closed is ordinary text, so the rest is kept as it stands.
    if (end == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    std::string digits;
    for (std::size_t j = i + 1; j < end; ++j)
      if (!std::isspace(static_cast<unsigned char>(s[j]))) digits.push_back(s[j]);
    // Only an even, non-empty run of hex digits counts, spaces aside: "<C3 A9>" gives two bytes.
    // For "<b>" just the "<" is copied here and the loop goes on with "b>".
    bool hex = digits.size() % 2 == 0 && !digits.empty();
    for (char c : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) {
      out.push_back(s[i]);
      continue;
    }
    for (std::size_t j = 0; j < digits.size(); j += 2)
      out.push_back(static_cast<char>(std::strtol(digits.substr(j, 2).c_str(), nullptr, 16)));
    i = end;
  }
  return out;
}

// A Latin-1 byte is its own Unicode code point, so the upper half needs two UTF-8 bytes: E9
// becomes C3 A9.
std::string latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The carriage return is in the set because getline leaves it at the end of lines that end in CR
// LF.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string unquote(const std::string& v) {
  std::string t = trim(v);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

struct Line {
  std::string lang;     // "fr" of "*fr.PageSize"
  std::string keyword;  // "PageSize"
  std::string option;   // "A4"
  std::string text;     // "A4" after the slash, raw
  std::string value;    // after the colon, first line only
};

// Splits "*fr.PageSize A4/Petit: ..." into lang "fr", keyword "PageSize", option "A4" and text
// "Petit". False for comments ("*%"), queries ("*?") and lines without a star or colon; option and
// text stay empty where the line has none.
bool parseLine(const std::string& raw, Line& l) {
  if (raw.size() < 2 || raw[0] != '*' || raw[1] == '%' || raw[1] == '?') return false;
  const auto colon = raw.find(':');
  if (colon == std::string::npos) return false;
  std::string head = raw.substr(1, colon - 1);
  l.value = raw.substr(colon + 1);
  const auto space = head.find_first_of(" \t");
  std::string key = head.substr(0, space);
  std::string rest = space == std::string::npos ? "" : trim(head.substr(space));
  const auto dot = key.find('.');
  // "*fr.PageSize" and "*fr_CA.PageSize" are translations; "*cupsFilter2" is not.
  if (dot != std::string::npos && dot >= 2 && dot <= 5 &&
      std::islower(static_cast<unsigned char>(key[0]))) {
    l.lang = key.substr(0, dot);
    key = key.substr(dot + 1);
  }
  l.keyword = key;
  const auto slash = rest.find('/');
  l.option = trim(rest.substr(0, slash));
  l.text = slash == std::string::npos ? "" : rest.substr(slash + 1);
  return true;
}

// The pointer goes into v and is good only until v grows.
PpdChoice* findChoice(std::vector<PpdChoice>& v, const std::string& name) {
  for (auto& c : v)
    if (c.name == name) return &c;
  return nullptr;
}

PpdSize* findSize(std::vector<PpdSize>& v, const std::string& name) {
  for (auto& s : v)
    if (s.name == name) return &s;
  return nullptr;
}

// A length in one of the units a custom size parameter may name, in points; 0
// for a unit it cannot be.
double pointsPer(const std::string& Unit) {
  if (Unit == "points") return 1;
  if (Unit == "inches") return 72;
  if (Unit == "millimeters") return 72 / 25.4;
  if (Unit == "centimeters") return 72 / 2.54;
  return 0;
}

// The tighter of a maximum already read (0 for none) and another.
void tighten(double& Max, double Other) {
  if (Other > 0 && (Max <= 0 || Other < Max)) Max = Other;
}

}  // namespace

PpdDescription ParsePpd(const std::string& Text, const std::string& Language) {
  PpdDescription d;
  std::istringstream in(Text);
  std::string raw;
  bool latin1 = true;  // the files' default encoding
  std::vector<Line> lines;
  bool first = true;
  while (std::getline(in, raw)) {
    // Text that does not begin with this header gives an empty description with present false.
    if (first && raw.rfind("*PPD-Adobe:", 0) != 0) return d;
    first = false;
    Line l;
    if (!parseLine(raw, l)) continue;
    // A quoted value may run over several lines.
    const std::string v = trim(l.value);
    // The continuation lines are read and dropped, so that one starting with "*" is not taken for
    // a keyword. Without a closing quote this runs to the end of the text.
    if (!v.empty() && v.front() == '"' && (v.size() == 1 || v.find('"', 1) == std::string::npos)) {
      std::string more;
      while (std::getline(in, more))
        if (more.find('"') != std::string::npos) break;
    }
    // The encoding may be declared after texts that depend on it; that is harmless, as no text is
    // converted before the whole file is read.
    if (l.keyword == "LanguageEncoding" && l.lang.empty())
      latin1 = AsciiCaseCompare(unquote(l.value), "ISOLatin1") == 0;
    lines.push_back(std::move(l));
  }
  if (first) return d;  // no text at all
  d.present = true;
  // Hex runs are decoded before the conversion, so "<E9>" in a Latin-1 file also ends up as UTF-8.
  auto text = [&](const Line& l, bool translation) {
    std::string t = unhex(trim(l.text));
    // Translations are UTF-8 whatever the file's own encoding.
    return translation || !latin1 ? t : latin1ToUtf8(t);
  };
  auto listFor = [&](const std::string& k) -> std::vector<PpdChoice>* {
    if (k == "InputSlot") return &d.slots;
    if (k == "Resolution") return &d.resolutions;
    if (k == "ColorModel") return &d.colorModels;
    if (k == "Duplex") return &d.duplex;
    return nullptr;
  };
  for (const Line& l : lines) {
    if (!l.lang.empty()) continue;
    const std::string& k = l.keyword;
    if (k == "PCFileName")
      d.generated = AsciiCaseCompare(unquote(l.value), "ippeve.ppd") == 0;
    else if (k == "DefaultPageSize")
      d.defaultSize = trim(l.value);
    else if (k == "DefaultInputSlot")
      d.defaultSlot = trim(l.value);
    else if (k == "DefaultResolution")
      d.defaultResolution = trim(l.value);
    else if (k == "DefaultColorModel")
      d.defaultColorModel = trim(l.value);
    else if (k == "DefaultDuplex")
      d.defaultDuplex = trim(l.value);
    // The whole value must be one number: "612" is taken, "612 pt" is not, because strtod has to
    // stop at the end of the string.
    if (k == "MaxMediaWidth" || k == "MaxMediaHeight") {
      char* end = nullptr;
      const std::string v = unquote(l.value);
      const double points = std::strtod(v.c_str(), &end);
      if (!v.empty() && *end == 0 && std::isfinite(points) && points > 0 && points <= 1e6)
        tighten(d.customMax[k == "MaxMediaWidth" ? 0 : 1], points);
    }
    // Default and maximum lines carry no option and are done by now; the rest concerns named
    // options.
    if (l.option.empty()) continue;
    if (k == "ParamCustomPageSize" && (l.option == "Width" || l.option == "Height")) {
      // "1 points 36 1080": its order, unit, least and most.
      int order = 0;
      // The 15 in the scan format leaves room for the closing null.
      char unit[16] = {};
      double least = 0, most = 0;
      const double per =
          std::sscanf(unquote(l.value).c_str(), "%d %15s %lf %lf", &order, unit, &least, &most) == 4
              ? pointsPer(unit)
              : 0;
      // The ceiling is checked after conversion to points. "1 inches 3 14" gives a least of 216
      // and a most of 1008; an unknown unit makes per 0 and the line is ignored.
      if (per > 0 && std::isfinite(least) && std::isfinite(most) && least >= 0 && most > 0 &&
          least <= most && most * per <= 1e6) {
        const int i = l.option == "Width" ? 0 : 1;
        d.customMin[i] = least * per;
        // With a MaxMediaWidth of 900 the 1008 above becomes 900, whichever line comes first.
        tighten(d.customMax[i], most * per);
      }
      continue;
    }
    if (k == "PageSize") {
      // A name given twice keeps its first text and place in the list.
      if (!findSize(d.sizes, l.option)) {
        PpdSize s;
        s.name = l.option;
        s.text = text(l, false);
        d.sizes.push_back(s);
      }
    } else if (auto* list = listFor(k)) {
      if (!findChoice(*list, l.option)) list->push_back({l.option, text(l, false)});
    }
  }
  // Measures may stand before their PageSize line, so they wait until the sizes are complete.
  // Those of a size that is not listed are dropped.
  for (const Line& l : lines) {
    if (!l.lang.empty() || l.option.empty()) continue;
    PpdSize* s = findSize(d.sizes, l.option);
    if (!s) continue;
    double a[4];
    const std::string v = unquote(l.value);
    // To be called only after the scan has filled n values, since the array starts out unset.
    auto sane = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]) || a[i] < 0 || a[i] > 1e6) return false;
      return true;
    };
    if (l.keyword == "PaperDimension" && std::sscanf(v.c_str(), "%lf %lf", &a[0], &a[1]) == 2 &&
        sane(2)) {
      s->width = a[0];
      s->length = a[1];
    } else if (l.keyword == "ImageableArea" &&
               std::sscanf(v.c_str(), "%lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3]) == 4 &&
               sane(4)) {
      for (int i = 0; i < 4; ++i) s->area[i] = a[i];
      s->hasArea = true;
    }
  }
  // Translations: the exact language first, then its base ("fr" for "fr_CA").
  const std::string base = Language.substr(0, Language.find('_'));
  // The base goes first so that a "fr_CA" text overwrites a "fr" one, which stays where the full
  // name has none.
  for (const std::string& lang : {base, Language}) {
    if (lang.empty()) continue;
    for (const Line& l : lines) {
      // An empty translation is skipped, which leaves the earlier text in place.
      if (l.lang != lang || l.option.empty() || trim(l.text).empty()) continue;
      if (l.keyword == "PageSize") {
        if (PpdSize* s = findSize(d.sizes, l.option)) s->text = text(l, true);
      } else if (auto* list = listFor(l.keyword)) {
        if (PpdChoice* c = findChoice(*list, l.option)) c->text = text(l, true);
      }
    }
  }
  return d;
}

std::string DescriptionLanguage() {
  const char* v = nullptr;
  // A variable that is set but empty counts as unset and the next one is tried.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if ((v = std::getenv(name)) && *v) break;
  std::string l = v ? v : "";
  // The cut comes before the test below, so "C.UTF-8" also yields an empty language.
  l = l.substr(0, l.find_first_of(".@"));
  if (l == "C" || l == "POSIX") return "";
  return l;
}

// Matches case exactly; the result points into D and must not outlive it.
const PpdSize* PpdSizeNamed(const PpdDescription& D, const std::string& Name) {
  for (const auto& s : D.sizes)
    if (s.name == Name) return &s;
  return nullptr;
}

bool ParseResolution(const std::string& Text, int& X, int& Y) {
  int x = 0, y = 0;
  char unit[8] = {};
  // "360x180dpi" fits this form. "600dpi" fails at the missing "x" and is read again by the next
  // one, which uses 600 both ways.
  if (std::sscanf(Text.c_str(), "%dx%d%7s", &x, &y, unit) == 3 && !AsciiCaseCompare(unit, "dpi")) {
  } else if (std::sscanf(Text.c_str(), "%d%7s", &x, unit) == 2 && !AsciiCaseCompare(unit, "dpi")) {
    y = x;
  } else {
    return false;
  }
  // Both values must be positive and fit a signed 16-bit number; X and Y are untouched on failure.
  if (x <= 0 || y <= 0 || x > 32767 || y > 32767) return false;
  X = x;
  Y = y;
  return true;
}

// Compares the whole name without regard to case, so "gray" counts but "Gray16" does not.
bool IsGrayColorModel(const std::string& Choice) {
  for (const char* g : {"Gray", "Grayscale", "KGray", "Black", "Mono", "Monochrome", "Grey"})
    if (!AsciiCaseCompare(Choice, g)) return true;
  return false;
}

}  // namespace printsys::cups
