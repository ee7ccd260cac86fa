// zmsetprinter export --lp / import --lp: the settings as the options lp
// takes for the same job, and back, through the mapping the CUPS jobs use;
// --gtk: the same as a GTK print-settings key file.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/backend.h"
#include "printsys/caps_driver.h"
#include "printsys/ipp/ipp_job.h"
#include "printsys/memory.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tools/cli.h"

namespace cli {
namespace {

std::string utf8(const framework::String& S) { return printsys::Utf16ToUtf8(S); }

// The driver of the bound printer, when it is a CUPS queue.
std::shared_ptr<const printsys::CapsDriver> queueDriver(zm::TzmSetPrinter& C) {
  // Checked before the printer is opened, so a printer of another back end gets this message and
  // not one about an unreadable driver.
  if (printsys::BackendKind() != "cups")
    throw std::runtime_error(
        "'" + utf8(C.PrinterName()) +
        "' is not a CUPS queue: lp options and GTK print settings are for CUPS queues only");
  const printsys::PrinterHandle printer(C.PrinterName().c_str());
  // The cast gives null both when no driver comes back and when the driver is of another class, so
  // the one test below covers both. The shared pointer keeps the driver alive for the caller after
  // the local printer handle has gone.
  auto driver =
      std::dynamic_pointer_cast<const printsys::CapsDriver>(printsys::DriverOf(printer.get()));
  if (!driver)
    throw std::runtime_error("the driver of '" + utf8(C.PrinterName()) +
                             "' cannot be read: " + printsys::LastErrorText());
  return driver;
}

// A word as the shell reads it back: bare when it has nothing the shell
// treats specially, else in single quotes.
std::string quoted(const std::string& Word) {
  // An empty word is not plain: bare, it would vanish from the line, so it goes out as ''. Bytes
  // from 0x80 up count as plain, which leaves UTF-8 printer names unquoted. The cast to unsigned
  // char matters, since a signed char would make those bytes negative and fail the comparison.
  const bool plain = !Word.empty() && std::all_of(Word.begin(), Word.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("-_.,:=/+@%").find(ch) != std::string_view::npos;
  });
  if (plain) return Word;
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. shellWords reads that back as the
  // one word it's.
  for (char c : Word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The bound printer's settings as the driver merges them for a job.
std::vector<printsys::BYTE> boundBlock(zm::TzmSetPrinter& C, const printsys::CapsDriver& D) {
  C.Copies();  // brings the printer object to the component's settings
  printsys::WCHAR device[framework::PRINTER_NAME_CHARS], driver[framework::PRINTER_NAME_CHARS],
      port[framework::PRINTER_NAME_CHARS];
  printsys::HGLOBAL mode = nullptr;
  framework::Printer()->GetPrinter(device, driver, port, mode);
  // The merge result is a copy in a vector of its own, so it stays valid after the inner scope has
  // ended the lock on the printer's block.
  std::vector<printsys::BYTE> merged;
  {
    printsys::BlockLock<printsys::DEVMODEW> block(mode);
    const std::size_t size = mode ? printsys::GlobalSize(mode) : 0;
    // The block is handed over only when its size is exactly what this driver expects. A block of
    // another size, or none, is passed as null, so its bytes are not read by the wrong layout.
    const bool whole = block.get() && size == D.BlockSize();
    D.MergedBlock(whole ? block.get() : nullptr, size, merged);
  }
  // Callers cast these bytes to DEVMODEW, so a result shorter than that structure has to stop
  // here; otherwise they would read past the end of the vector.
  if (merged.size() < sizeof(printsys::DEVMODEW))
    throw std::runtime_error("the settings of '" + utf8(C.PrinterName()) + "' cannot be read");
  return merged;
}

// The job's attributes for the bound printer's settings, as a job of
// `print` carries them.
printsys::ipp::Attributes boundAttributes(zm::TzmSetPrinter& C, const printsys::CapsDriver& D) {
  const std::vector<printsys::BYTE> merged = boundBlock(C, D);
  // The cast relies on the size check in boundBlock. The attributes are built while merged is
  // still in scope, and the result is returned by value.
  return printsys::ipp::JobAttributes(*reinterpret_cast<const printsys::DEVMODEW*>(merged.data()),
                                      D.Capabilities());
}

// Gives the first attribute of that name, or an empty string when the job has none. The exporters
// use the empty result to leave out optional options and keys.
std::string valueOf(const printsys::ipp::Attributes& A, const char* Name) {
  for (const auto& [n, v] : A)
    if (n == Name) return v;
  return {};
}

// Splits OPTIONS as the shell would: words apart at blanks, quotes kept
// together and taken off.
std::vector<std::string> shellWords(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  // Tells a word that is empty from no word at all. With '' the flag is set though word stays
  // empty, so an empty word is still pushed; a run of several blanks pushes nothing.
  bool inWord = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      // Within single quotes a backslash has no meaning, so the text is copied whole up to the
      // next single quote. The index then rests on the closing quote and the loop steps past it.
      // The word stays open, so a'b c'd gives the one word ab cd.
      const std::size_t end = Text.find('\'', i + 1);
      if (end == std::string::npos) throw UsageError("--lp: a quote is not closed");
      word += Text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < Text.size() && Text[j] != '"'; ++j) {
        // Stepping over the backslash here takes the next character as it is, so an escaped double
        // quote does not end the loop. A backslash that is the last character of the text is kept,
        // and the missing quote is then reported below.
        if (Text[j] == '\\' && j + 1 < Text.size()) ++j;
        word += Text[j];
      }
      if (j >= Text.size()) throw UsageError("--lp: a quote is not closed");
      i = j;
    } else if (c == '\\' && i + 1 < Text.size()) {
      word += Text[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Compares without regard to case. An empty A matches nothing, so a paper, bin or colour for which
// the driver has no choice name cannot be picked by an empty value.
bool same(const std::string& A, const std::string& B) {
  return !A.empty() && !strcasecmp(A.c_str(), B.c_str());
}

// The paper a media name or PageSize choice stands for: the queue's own
// name or choice, else a paper of the size a PWG name gives; 0 for none.
int paperNamed(const printsys::CapsDriver& D, const std::string& Name) {
  // The search goes from exact to loose. A plain paper with this media name comes first, so a
  // borderless one sharing the name does not hide it. Next come choice names in any case and
  // borderless media names, and last the size written in the name.
  const auto& k = D.Capabilities().ipp;
  for (const auto& p : k.papers)
    if (p.media == Name && !p.borderless) return p.number;
  for (const auto& p : k.papers)
    if (same(p.choice, Name) || p.media == Name) return p.number;
  int w = 0, l = 0;
  std::string size = Name;
  // The description's custom size: "Custom.100x150mm".
  if (size.rfind("Custom.", 0) == 0) size = "custom_custom_" + size.substr(7);
  if (printsys::ipp::MediaSizeOfName(size, w, l)) {
    // A custom name names a user form: its own name first, then any paper
    // of the size.
    std::string form;
    // The form name is what lies between "custom_" (7 characters) and the last underscore:
    // custom_my-form_100x150mm has that underscore at 14, so 14 - 7 = 7 characters give "my-form".
    // Names of other classes leave form empty and are matched by size alone.
    if (size.rfind("custom_", 0) == 0) form = size.substr(7, size.rfind('_') - 7);
    int bySize = 0;
    for (const auto& p : D.Papers()) {
      // A difference of one unit is allowed on each side, so rounding during conversion does not
      // lose the paper. Width and height are compared as given; a turned sheet does not match.
      if (std::abs(p.width - w) > 1 || std::abs(p.height - l) > 1) continue;
      std::string name = printsys::Utf16ToUtf8(p.name);
      // Form names may hold blanks or underscores, which the custom name writes as dashes, so "My
      // Form" is compared as "My-Form". gtkPaper changes the names it passes in the same way, and
      // the two must stay in step.
      for (char& c : name)
        if (c == '_' || c == ' ') c = '-';
      if (!form.empty() && name == form) return p.number;
      // Only the first paper of the size is remembered, while the loop goes on in case a later one
      // also bears the form's name. If none does, this first one is returned, or 0 when no paper
      // has the size.
      if (!bySize) bySize = p.number;
    }
    return bySize;
  }
  return 0;
}

// A media-source keyword has to match exactly, while a PPD-style choice matches in any case.
// Callers take 0 as no such bin and raise their own error.
int binNamed(const printsys::CapsDriver& D, const std::string& Name) {
  for (const auto& b : D.Capabilities().ipp.bins)
    if (b.source == Name || same(b.choice, Name)) return b.number;
  return 0;
}

bool truthy(const std::string& V, const std::string& What) {
  // These words are matched in lower case only. Anything else is an error naming the option, so a
  // misspelt value is not silently taken as false.
  if (V == "true" || V == "yes" || V == "on") return true;
  if (V == "false" || V == "no" || V == "off") return false;
  throw UsageError(What + " '" + V + "' is not true or false");
}

// The `set` writes that lp's options stand for, in the order given; a
// value that names nothing of the printer is an error naming the option.
std::vector<std::string> assignments(const std::vector<std::string>& Words,
                                     const printsys::CapsDriver& D, std::string& Queue) {
  std::vector<std::string> out;
  const auto& k = D.Capabilities().ipp;
  // For values that are well formed but that this printer lacks, hence a runtime error. Bad
  // spelling of the options themselves is thrown as UsageError instead.
  auto refuse = [&](const std::string& Name, const std::string& Value) {
    throw std::runtime_error("'" + utf8(D.PrinterName()) + "' has nothing the option " + Name +
                             "=" + Value + " names");
  };
  for (std::size_t i = 0; i < Words.size(); ++i) {
    std::string w = Words[i];
    // Takes a flag's value from the same word or from the next one: -n2 and -n 2 both give "2". In
    // the second case it moves i forward, so the main loop does not read the value as an option.
    // It must therefore be called just once for each flag.
    auto argument = [&](const std::string& Flag) {
      if (w.size() > Flag.size()) return w.substr(Flag.size());
      if (i + 1 >= Words.size()) throw UsageError("--lp: " + Flag + " needs a value");
      return Words[++i];
    };
    if (w.rfind("-d", 0) == 0) {
      Queue = argument("-d");
      continue;
    }
    if (w.rfind("-n", 0) == 0) {
      out.push_back("copies=" + argument("-n"));
      continue;
    }
    if (w.rfind("-o", 0) != 0)
      throw UsageError("--lp: '" + w + "' is not an option lp takes here (-d, -n, -o)");
    const std::string option = argument("-o");
    // The split is at the first equals sign, so a value may contain more of them. With none,
    // substr(0, npos) makes the whole option the name and the value stays empty.
    const std::size_t eq = option.find('=');
    const std::string name = option.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
    // Only the bare word is taken here, as it is the one option accepted without a value. Every
    // later branch can count on a value that is not empty.
    if (name == "landscape" && eq == std::string::npos) {
      out.push_back("orientation=landscape");
    } else if (eq == std::string::npos || value.empty()) {
      throw UsageError("--lp: -o " + option + " gives no value");
    } else if (name == "media" || name == "PageSize" || name == "PageRegion") {
      const int n = paperNamed(D, value);
      if (!n) refuse(name, value);
      // The paper is written by its number, which paperNamed has already found in this driver, so
      // the later write does not have to match the name again.
      out.push_back("paper=" + std::to_string(n));
    } else if (name == "media-source" || name == "InputSlot") {
      const int n = binNamed(D, value);
      if (!n) refuse(name, value);
      out.push_back("bin=" + std::to_string(n));
    } else if (name == "sides" || name == "Duplex") {
      // The two spellings have separate keyword sets: sides takes the IPP ones such as
      // two-sided-long-edge, Duplex the PPD ones such as DuplexNoTumble. Either lookup gives 0 for
      // a word it does not know.
      const printsys::SHORT d = name == "sides" ? printsys::ipp::DuplexOfSides(value)
                                                : printsys::ipp::DuplexOfChoice(value);
      if (!d) throw UsageError("--lp: " + name + " '" + value + "' is not one of its keywords");
      out.push_back("duplex=" + std::to_string(d));
    } else if (name == "orientation-requested") {
      const printsys::SHORT o = printsys::ipp::OrientationOfValue(value);
      if (!o) throw UsageError("--lp: orientation-requested '" + value + "' is not 3 or 4");
      out.push_back(o == printsys::DMORIENT_LANDSCAPE ? "orientation=landscape"
                                                      : "orientation=portrait");
    } else if (name == "print-color-mode") {
      const printsys::SHORT c = printsys::ipp::ColorOfMode(value);
      if (!c) throw UsageError("--lp: print-color-mode '" + value + "' is not color or monochrome");
      out.push_back("color=" + std::to_string(c));
    } else if (name == "ColorModel") {
      if (same(value, k.colorChoice))
        out.push_back("color=2");
      else if (same(value, k.grayChoice))
        out.push_back("color=1");
      else
        refuse(name, value);
    } else if (name == "collate") {
      out.push_back(std::string("collate=") + (truthy(value, "collate") ? "1" : "0"));
    } else if (name == "multiple-document-handling") {
      const printsys::SHORT c = printsys::ipp::CollateOfHandling(value);
      // DMCOLLATE_FALSE is itself 0, so a zero result alone cannot tell the uncollated keyword
      // from an unknown one. Comparing with the keyword for uncollated settles which it was.
      if (!c && value != printsys::ipp::CollationKeyword(printsys::DMCOLLATE_FALSE))
        throw UsageError("--lp: multiple-document-handling '" + value +
                         "' is not one of its keywords");
      out.push_back(std::string("collate=") + (c == printsys::DMCOLLATE_TRUE ? "1" : "0"));
    } else if (name == "copies") {
      out.push_back("copies=" + value);
    } else if (name == "printer-resolution" || name == "Resolution") {
      int x = 0, y = 0;
      bool found = printsys::ipp::ParseResolutionText(value, x, y);
      // The queue's own choice names are tried even when the text has been parsed, and a match
      // replaces the parsed numbers. A choice whose name does not read as a resolution can thus
      // still be found. For printer-resolution only the parsed text counts.
      if (name == "Resolution")
        for (const auto& r : k.resolutions)
          if (same(r.choice, value)) x = r.x, y = r.y, found = true;
      if (!found) throw UsageError("--lp: " + name + " '" + value + "' is no resolution");
      out.push_back("resolution=" + std::to_string(x) + "x" + std::to_string(y));
    } else {
      // An unknown option stops the import, where gtkAssignments only reports an unknown key: here
      // the user typed the options for this purpose, while a GTK file commonly carries keys for
      // other uses.
      throw UsageError("--lp: -o " + name + " is not a setting the settings file keeps");
    }
  }
  return out;
}

// --- GTK print-settings key files ---

// The group GTK keeps its print settings in.
constexpr const char* kGtkGroup = "Print Settings";

std::string number(double V) {
  std::ostringstream o;
  // The default of 6 digits would round 1234.567 to 1234.57. Ten digits keep it, and sizes up to
  // the 10000 that millimetres allows stay out of exponent form.
  o.precision(10);
  o << V;
  return o.str();
}

// A value as a key file holds it: leading blanks and control characters
// escaped, the rest as it is.
std::string keyFileValue(const std::string& V) {
  std::string out;
  for (std::size_t i = 0; i < V.size(); ++i) {
    const char c = V[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string unescapeKeyFile(const std::string& V, const std::string& Key) {
  std::string out;
  for (std::size_t i = 0; i < V.size(); ++i) {
    if (V[i] != '\\') {
      out += V[i];
      continue;
    }
    // The increment moves to the character after the backslash, which the switch then reads. The
    // test has to come first, or a trailing backslash would read past the value.
    if (++i >= V.size()) throw UsageError("--gtk: the value of " + Key + " ends in a backslash");
    switch (V[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\', out += V[i];  // as GTK's reader keeps it for list values
    }
  }
  return out;
}

// The keys of the print-settings group in file order; what lies in other
// groups is said on Err, never taken.
std::vector<std::pair<std::string, std::string>> readGtkKeyFile(const std::string& File,
                                                                std::ostream& Err) {
  std::ifstream in(File, std::ios::binary);
  if (!in) throw std::runtime_error("'" + File + "' cannot be read");
  std::vector<std::pair<std::string, std::string>> keys;
  std::string line, group;
  bool seen = false;
  int n = 0;
  while (std::getline(in, line)) {
    // Counts every line, comments and blank ones too, so the numbers in the messages match what an
    // editor shows.
    ++n;
    // The file is opened in binary, so lines ending in CR LF keep the CR. Left in place, it would
    // become part of the value and "true" would no longer match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (line[first] == '[') {
      const std::size_t end = line.find(']', first);
      if (end == std::string::npos)
        throw UsageError("--gtk: line " + std::to_string(n) + " of '" + File +
                         "' opens a group it does not close");
      group = line.substr(first + 1, end - first - 1);
      if (group == kGtkGroup)
        seen = true;
      else
        Err << "zmsetprinter import: the group [" << group
            << "] is not print settings: not taken\n";
      continue;
    }
    // This check runs before the group is looked at, so a malformed line is an error even in a
    // group that is otherwise passed over.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw UsageError("--gtk: line " + std::to_string(n) + " of '" + File + "' is no key=value");
    if (group.empty())
      throw UsageError("--gtk: line " + std::to_string(n) + " of '" + File + "' is in no group");
    if (group != kGtkGroup) continue;
    // Blanks around the key and before the value are dropped: "n-copies = 2" gives n-copies and 2.
    // Blanks after the value are kept, so "2 " would later fail as a number.
    std::string key = line.substr(first, eq - first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(eq + 1);
    // find_first_not_of gives npos for a value that is empty or all blanks; the whole value is
    // then erased and the key is kept with an empty value.
    value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                       ? value.size()
                       : value.find_first_not_of(" \t"));
    // A key given twice is kept twice, in order. gtkAssignments copies the pairs into a map, where
    // the last one wins.
    keys.emplace_back(key, unescapeKeyFile(value, key));
  }
  if (!seen) throw UsageError("--gtk: '" + File + "' has no [Print Settings] group");
  return keys;
}

// A PWG name without its size: "iso_a4_210x297mm" is GTK's "iso_a4".
std::string shortPaperName(const std::string& Media) {
  // Cuts at the last underscore, where PWG names put the size. A name without an underscore is
  // returned whole.
  const std::size_t last = Media.rfind('_');
  return last == std::string::npos ? Media : Media.substr(0, last);
}

// The settings as GTK's keys, with the CUPS back end's own cups-KEY
// choices beside them.
std::vector<std::pair<std::string, std::string>> gtkKeys(zm::TzmSetPrinter& C,
                                                         const printsys::CapsDriver& D) {
  const std::vector<printsys::BYTE> merged = boundBlock(C, D);
  // The reference points into merged, so merged has to live as long as b is used. The same block
  // feeds both the generic keys and the job attributes, which keeps the two sets in agreement.
  const auto& b = *reinterpret_cast<const printsys::DEVMODEW*>(merged.data());
  const auto& k = D.Capabilities().ipp;
  const printsys::ipp::Attributes job = printsys::ipp::JobAttributes(b, D.Capabilities());
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("printer", utf8(C.PrinterName()));
  const std::string media = valueOf(job, "media");
  // GTK names a standard size without its dimensions and a custom one
  // "custom-NAME", its size then in paper-width and paper-height (mm).
  if (media.rfind("custom_", 0) == 0)
    out.emplace_back("paper-format", "custom-" + shortPaperName(media).substr(7));
  else
    out.emplace_back("paper-format", shortPaperName(media));
  out.emplace_back("paper-width", printsys::ipp::Millimetres(b.dmPaperWidth));
  out.emplace_back("paper-height", printsys::ipp::Millimetres(b.dmPaperLength));
  out.emplace_back("orientation",
                   b.dmOrientation == printsys::DMORIENT_LANDSCAPE ? "landscape" : "portrait");
  // A block with 0 copies is written as 1, since wholeNumber would refuse 0 when the file is
  // imported again.
  out.emplace_back("n-copies", std::to_string(std::max<int>(1, b.dmCopies)));
  out.emplace_back("collate", b.dmCollate == printsys::DMCOLLATE_TRUE ? "true" : "false");
  // The words are crossed on purpose. DMDUP_VERTICAL binds on the long edge, which GTK calls
  // horizontal, and DMDUP_HORIZONTAL on the short edge, which it calls vertical. Matching them by
  // name would turn the back pages over the wrong edge.
  out.emplace_back("duplex", b.dmDuplex == printsys::DMDUP_VERTICAL     ? "horizontal"
                             : b.dmDuplex == printsys::DMDUP_HORIZONTAL ? "vertical"
                                                                        : "simplex");
  out.emplace_back("use-color", b.dmColor == printsys::DMCOLOR_COLOR ? "true" : "false");
  // The source always goes: a GTK program has no queue default to fall
  // back on. GTK's CUPS back end sends default-source as InputSlot.
  for (const auto& bin : k.bins)
    if (bin.number == static_cast<printsys::WORD>(b.dmDefaultSource))
      out.emplace_back("default-source", bin.choice.empty() ? bin.source : bin.choice);
  out.emplace_back("resolution", std::to_string(b.dmPrintQuality));
  out.emplace_back("resolution-x", std::to_string(b.dmPrintQuality));
  out.emplace_back("resolution-y", std::to_string(b.dmYResolution));
  // Written only when the bin has a choice name, as that is what InputSlot takes; default-source
  // above falls back on the bin's media-source keyword instead.
  for (const auto& bin : k.bins)
    if (bin.number == static_cast<printsys::WORD>(b.dmDefaultSource) && !bin.choice.empty())
      out.emplace_back("cups-InputSlot", bin.choice);
  for (const char* name : {"PageSize", "Duplex", "ColorModel", "Resolution"})
    if (const std::string v = valueOf(job, name); !v.empty())
      out.emplace_back(std::string("cups-") + name, v);
  return out;
}

double millimetres(const std::string& V, const std::string& Key) {
  char* end = nullptr;
  const double d = std::strtod(V.c_str(), &end);
  // A character left after the number, as in "210mm", is refused. Writing the test as !(d > 0)
  // also refuses NaN, which would slip through d <= 0, and the upper limit stops infinity.
  if (V.empty() || *end || !(d > 0) || d > 10000)
    throw UsageError("--gtk: " + Key + " '" + V + "' is no size in millimetres");
  return d;
}

int wholeNumber(const std::string& V, const std::string& Key) {
  char* end = nullptr;
  const long n = std::strtol(V.c_str(), &end, 10);
  // strtol gives the largest or smallest long on overflow, and both lie outside this range, so the
  // cast below cannot lose digits. The limits apply to copies and resolutions alike.
  if (V.empty() || *end || n < 1 || n > 1000000)
    throw UsageError("--gtk: " + Key + " '" + V + "' is not a whole number above 0");
  return static_cast<int>(n);
}

// The paper GTK's paper-format (and its size keys) names, 0 for none.
int gtkPaper(const printsys::CapsDriver& D, const std::string& Format, const std::string& Width,
             const std::string& Height) {
  auto bySize = [&](const std::string& Name) {
    // Builds a PWG custom name so that paperNamed does both the name and the size search. Width
    // 100, height 150 and no name give custom_size_100x150mm, where "size" only fills the name's
    // place. An unreadable number throws before any search.
    const double w = millimetres(Width, "paper-width"), h = millimetres(Height, "paper-height");
    return paperNamed(D, "custom_" + (Name.empty() ? std::string("size") : Name) + "_" + number(w) +
                             "x" + number(h) + "mm");
  };
  if (Format.rfind("custom-", 0) == 0) {
    if (Width.empty() || Height.empty())
      throw UsageError("--gtk: paper-format '" + Format + "' needs paper-width and paper-height");
    std::string name = Format.substr(7);
    for (char& c : name)
      if (c == '_' || c == ' ') c = '-';
    return bySize(name);
  }
  // Without a format the two sizes alone may choose the paper. With only one of them there is
  // nothing to match, and 0 is returned.
  if (Format.empty()) return Width.empty() || Height.empty() ? 0 : bySize("");
  // The full name goes first, as it may be one of the queue's own choices. Then "iso_a4" is
  // compared with each media name cut of its size, plain papers before borderless ones, so a
  // borderless sheet is taken only when no plain one fits.
  if (const int n = paperNamed(D, Format)) return n;
  // GTK's short PWG name: the printer's paper whose PWG name it begins.
  for (const auto& p : D.Capabilities().ipp.papers)
    if (!p.borderless && shortPaperName(p.media) == Format) return p.number;
  for (const auto& p : D.Capabilities().ipp.papers)
    if (shortPaperName(p.media) == Format) return p.number;
  return 0;
}

bool gtkBool(const std::string& V, const std::string& Key) {
  // GTK's getter takes "true" (any case) as true and all else as false;
  // a value that is neither is said rather than taken as false.
  if (!strcasecmp(V.c_str(), "true")) return true;
  if (!strcasecmp(V.c_str(), "false")) return false;
  throw UsageError("--gtk: " + Key + " '" + V + "' is not true or false");
}

// The `set` writes a GTK key file stands for. Keys the settings file does
// not keep are said on Err; a value naming nothing of the printer is an
// error.
std::vector<std::string> gtkAssignments(
    const std::vector<std::pair<std::string, std::string>>& Keys, const printsys::CapsDriver& D,
    std::ostream& Err) {
  std::map<std::string, std::string> v;
  // Later entries overwrite earlier ones, so the last of a repeated key counts. Indexing this map
  // adds an empty entry for a missing key, so has() must be asked before a key's value is read
  // where its absence matters.
  for (const auto& [key, value] : Keys) v[key] = value;
  auto has = [&](const char* K) { return v.count(K) != 0; };
  const auto& k = D.Capabilities().ipp;
  auto refuse = [&](const std::string& Name, const std::string& Value) {
    throw std::runtime_error("'" + utf8(D.PrinterName()) + "' has nothing the key " + Name + "=" +
                             Value + " names");
  };
  // Where a cups- key and its generic key both speak, GTK's CUPS back end
  // sends the cups- one; so does import, saying so when they differ.
  auto differs = [&](const char* Generic, const char* Cups) {
    Err << "zmsetprinter import: " << Cups << "=" << v[Cups] << " and " << Generic << "="
        << v[Generic] << " differ: " << Cups << " taken, as GTK's CUPS printing sends it\n";
  };
  std::vector<std::string> out;
  static const std::vector<std::string> kept = {
      "printer",        "paper-format", "paper-width",     "paper-height",   "orientation",
      "n-copies",       "collate",      "duplex",          "use-color",      "default-source",
      "resolution",     "resolution-x", "resolution-y",    "cups-PageSize",  "cups-PageRegion",
      "cups-InputSlot", "cups-Duplex",  "cups-ColorModel", "cups-Resolution"};
  for (const auto& [key, value] : Keys)
    if (std::find(kept.begin(), kept.end(), key) == kept.end())
      Err << "zmsetprinter import: " << key << "=" << value
          << " is not kept by the settings file: not taken\n";

  // Here and for bin, color, duplex and x below, 0 means that no key has spoken yet. The generic
  // key fills it first, the cups- key may replace it, and a write is added only when it is no
  // longer 0.
  int paper = 0;
  if (has("paper-format") || (has("paper-width") && has("paper-height"))) {
    paper = gtkPaper(D, v["paper-format"], v["paper-width"], v["paper-height"]);
    if (!paper) refuse("paper-format", v["paper-format"]);
  }
  for (const char* name : {"cups-PageSize", "cups-PageRegion"})
    if (has(name)) {
      // The later name in the list wins, so cups-PageRegion replaces cups-PageSize when both are
      // there. A cups- value the printer lacks is refused even if paper-format had already found a
      // paper.
      const int n = paperNamed(D, v[name]);
      if (!n) refuse(name, v[name]);
      if (paper && n != paper)
        Err << "zmsetprinter import: " << name << "=" << v[name]
            << " and paper-format=" << v["paper-format"] << " differ: " << name
            << " taken, as GTK's CUPS printing sends it\n";
      paper = n;
    }
  if (paper) out.push_back("paper=" + std::to_string(paper));
  if (has("orientation")) {
    const std::string& o = v["orientation"];
    if (o == "portrait" || o == "reverse-portrait")
      out.push_back("orientation=portrait");
    else if (o == "landscape" || o == "reverse-landscape")
      out.push_back("orientation=landscape");
    else
      throw UsageError("--gtk: orientation '" + o + "' is not one of GTK's orientations");
    // "reverse-" is 8 characters long, so substr(8) leaves "landscape" or "portrait" for the
    // message. The write itself was already added above.
    if (o.rfind("reverse-", 0) == 0)
      Err << "zmsetprinter import: orientation=" << o
          << ": the settings file keeps no turned-over page; taken as " << o.substr(8) << "\n";
  }
  int bin = 0;
  if (has("default-source")) {
    bin = binNamed(D, v["default-source"]);
    if (!bin) refuse("default-source", v["default-source"]);
  }
  if (has("cups-InputSlot")) {
    const int n = binNamed(D, v["cups-InputSlot"]);
    if (!n) refuse("cups-InputSlot", v["cups-InputSlot"]);
    if (bin && n != bin) differs("default-source", "cups-InputSlot");
    bin = n;
  }
  if (bin) out.push_back("bin=" + std::to_string(bin));
  int color = 0;
  // 2 and 1 are the values of DMCOLOR_COLOR and DMCOLOR_MONOCHROME, so this result can be compared
  // directly with the one from cups-ColorModel and written as it is.
  if (has("use-color")) color = gtkBool(v["use-color"], "use-color") ? 2 : 1;
  if (has("cups-ColorModel")) {
    int c = 0;
    if (same(v["cups-ColorModel"], k.colorChoice))
      c = 2;
    else if (same(v["cups-ColorModel"], k.grayChoice))
      c = 1;
    else
      refuse("cups-ColorModel", v["cups-ColorModel"]);
    if (color && c != color) differs("use-color", "cups-ColorModel");
    color = c;
  }
  if (color) out.push_back("color=" + std::to_string(color));
  int duplex = 0;
  if (has("duplex")) {
    // GTK's CUPS printing sends horizontal as DuplexNoTumble: the long edge.
    const std::string& d = v["duplex"];
    // The numbers are the DMDUP values: 1 simplex, 2 long edge, 3 short edge. DuplexOfChoice
    // yields the same scale, which is what makes the comparison below meaningful.
    duplex = d == "simplex" ? 1 : d == "horizontal" ? 2 : d == "vertical" ? 3 : 0;
    if (!duplex)
      throw UsageError("--gtk: duplex '" + d + "' is not simplex, horizontal or vertical");
  }
  if (has("cups-Duplex")) {
    const int d = printsys::ipp::DuplexOfChoice(v["cups-Duplex"]);
    if (!d) refuse("cups-Duplex", v["cups-Duplex"]);
    if (duplex && d != duplex) differs("duplex", "cups-Duplex");
    duplex = d;
  }
  if (duplex) out.push_back("duplex=" + std::to_string(duplex));
  int x = 0, y = 0;
  // The pair goes before the single resolution key, which can only state one number for both
  // directions. With the pair present, resolution is merely checked against x and a difference is
  // reported.
  if (has("resolution-x") || has("resolution-y")) {
    if (!has("resolution-x") || !has("resolution-y"))
      throw UsageError("--gtk: resolution-x and resolution-y go together");
    x = wholeNumber(v["resolution-x"], "resolution-x");
    y = wholeNumber(v["resolution-y"], "resolution-y");
    if (has("resolution") && wholeNumber(v["resolution"], "resolution") != x)
      Err << "zmsetprinter import: resolution=" << v["resolution"]
          << " and resolution-x=" << v["resolution-x"]
          << " differ: resolution-x taken, as GTK's getters read it\n";
  } else if (has("resolution")) {
    x = y = wholeNumber(v["resolution"], "resolution");
  }
  if (has("cups-Resolution")) {
    int rx = 0, ry = 0;
    bool found = false;
    // The queue's own choice names are asked first, and the text is parsed only when none matches.
    // A name the driver lists thus gives the numbers the driver holds for it.
    for (const auto& r : k.resolutions)
      if (same(r.choice, v["cups-Resolution"])) rx = r.x, ry = r.y, found = true;
    if (!found) found = printsys::ipp::ParseResolutionText(v["cups-Resolution"], rx, ry);
    if (!found) refuse("cups-Resolution", v["cups-Resolution"]);
    if (x && (rx != x || ry != y)) differs("resolution-x", "cups-Resolution");
    x = rx, y = ry;
  }
  if (x) out.push_back("resolution=" + std::to_string(x) + "x" + std::to_string(y));
  // Copies before collation: with one copy there is nothing to collate.
  if (has("n-copies"))
    out.push_back("copies=" + std::to_string(wholeNumber(v["n-copies"], "n-copies")));
  if (has("collate"))
    out.push_back(std::string("collate=") + (gtkBool(v["collate"], "collate") ? "1" : "0"));
  return out;
}

}  // namespace

int RunExport(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args a(Raw, {"--lp"}, {"--gtk", "--printer", "--settings"});
  // The two flags being equal means neither or both was given, so one comparison refuses both
  // cases.
  if (a.Has("--lp") == a.Has("--gtk")) throw UsageError("export needs --lp or --gtk FILE");
  if (!a.Positional().empty()) throw UsageError("export takes no arguments besides its options");
  zm::TzmSetPrinter c(nullptr);
  StartSettings(c, a, SettingsOption(a), true, Err, MissingPrinter::Print);
  // The order matters from here on: the settings are loaded and the printer bound before
  // queueDriver asks for the driver by the printer's name.
  RequireBound(c);
  const auto driver = queueDriver(c);
  if (a.Has("--gtk")) {
    const std::string file = a.Value("--gtk");
    std::ostringstream text;
    text << "[" << kGtkGroup << "]\n";
    for (const auto& [key, value] : gtkKeys(c, *driver))
      text << key << "=" << keyFileValue(value) << "\n";
    // Asked after the last read of the printer and before the part file is opened, so an error
    // found here leaves the target file as it was.
    FailOnPrintSystemError(c);
    // Written whole beside the file, then put in its place.
    const std::string part = file + ".part";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out << text.str();
      // Closing flushes what is still buffered, so a full disk may show only now. The stream is
      // therefore tested after the close; testing before it could let a cut-off file replace a
      // good one.
      out.close();
      if (!out) {
        std::remove(part.c_str());
        throw std::runtime_error("'" + file + "' cannot be written");
      }
    }
    // The part file lies in the same directory, hence on the same file system, where rename
    // replaces the old file in one step. Readers see the old contents or the new, not a
    // half-written file.
    if (std::rename(part.c_str(), file.c_str()) != 0) {
      std::remove(part.c_str());
      throw std::runtime_error("'" + file + "' cannot be written");
    }
    (void)Out;
    return 0;
  }
  // The line is built from the attributes a print job would carry, not from the stored settings
  // directly, so it shows what the driver made of them after merging.
  const printsys::ipp::Attributes job = boundAttributes(c, *driver);
  FailOnPrintSystemError(c);
  // The options lp turns into the same job attributes, in lp's spelling.
  std::string line = "-d " + quoted(utf8(c.PrinterName())) + " -n " + valueOf(job, "copies");
  for (const char* name : {"media", "sides", "orientation-requested", "print-color-mode"})
    line += " -o " + quoted(std::string(name) + "=" + valueOf(job, name));
  // lp's collate=true reaches the job only as a filter option: the job
  // carries collation as multiple-document-handling, so that goes.
  line +=
      " -o " + quoted("multiple-document-handling=" + valueOf(job, "multiple-document-handling"));
  // The source goes only where the job names one: else the queue chooses.
  for (const char* name : {"media-source", "printer-resolution"})
    if (const std::string v = valueOf(job, name); !v.empty())
      line += " -o " + quoted(std::string(name) + "=" + v);
  Out << line << "\n";
  return 0;
}

int RunImport(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args a(Raw, {"--json"}, {"--lp", "--gtk", "--printer", "--settings"});
  // As in export, equal flags mean neither or both. These checks run before any file is read or
  // locked.
  if (a.Has("--lp") == a.Has("--gtk")) throw UsageError("import needs --lp OPTIONS or --gtk FILE");
  if (!a.Has("--settings")) throw UsageError("import needs --settings FILE to write");
  if (!a.Positional().empty()) throw UsageError("import takes no arguments besides its options");
  const bool gtk = a.Has("--gtk");
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> keys;
  // The input is parsed before the lock is taken, so a missing file or an unclosed quote ends the
  // command without touching the settings file. Only one of words and keys is filled; the loops
  // below run over both and pass over the empty one.
  if (gtk)
    keys = readGtkKeyFile(a.Value("--gtk"), Err);
  else
    words = shellWords(a.Value("--lp"));
  const std::string file = SettingsOption(a);
  // Held until the function returns, so reading the settings, changing them and saving them form
  // one step for other programs that take the same lock.
  std::optional<framework::TFileUpdateLock> lock;
  LockSettings(lock, file, false);
  // -d (or GTK's printer key) names the printer unless --printer does.
  std::string queue;
  // The printer must be known before the options can be understood, as papers and bins are looked
  // up in its driver. This first pass therefore only picks out -d, in both spellings; assignments
  // goes through the words again once the driver is there. The last -d wins.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "-d" && i + 1 < words.size())
      queue = words[i + 1];
    else if (words[i].rfind("-d", 0) == 0 && words[i].size() > 2)
      queue = words[i].substr(2);
  for (const auto& [key, value] : keys)
    if (key == "printer") queue = value;
  // The queue is added to a copy of the arguments as if the user had typed --printer, so
  // StartSettings needs no separate way to receive it. An explicit --printer keeps the list
  // unchanged. The rest of the function goes on reading the first parse.
  std::vector<std::string> raw = Raw;
  if (!queue.empty() && !a.Has("--printer")) {
    raw.push_back("--printer");
    raw.push_back(queue);
  }
  Args bound(raw, {"--json"}, {"--lp", "--gtk", "--printer", "--settings"});
  zm::TzmSetPrinter c(nullptr);
  StartSettings(c, bound, file, false, Err, MissingPrinter::Rewrite);
  RequireBound(c);
  const auto driver = queueDriver(c);
  std::string named;
  // The whole list is built before anything is applied. A value this printer lacks throws here,
  // while the component still holds the settings it started with.
  const std::vector<std::string> writes =
      gtk ? gtkAssignments(keys, *driver, Err) : assignments(words, *driver, named);
  // When a write is refused the function returns before SaveSettings, so the file keeps its old
  // contents even if earlier writes in the list had gone through.
  if (!ApplySettings(c, writes, Err)) {
    Err << "zmsetprinter import: nothing was saved\n";
    return 1;
  }
  SaveSettings(c, file, false);
  PrintSettings(c, a.Has("--json"), Out);
  return 0;
}

}  // namespace cli
