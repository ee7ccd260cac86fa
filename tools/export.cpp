// zmsetprinter export --lp / import --lp: the settings as the options lp
// takes for the same job, and back, through the mapping the CUPS jobs use.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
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
#include "tools/cli.h"

namespace cli {
namespace {

std::string utf8(const framework::String& S) { return printsys::Utf16ToUtf8(S); }

// The driver of the bound printer, when it is a CUPS queue.
std::shared_ptr<const printsys::CapsDriver> queueDriver(zm::TzmSetPrinter& C) {
  auto& backend = printsys::CurrentBackend();
  if (backend.Kind() != "cups")
    throw std::runtime_error("'" + utf8(C.PrinterName()) +
                             "' is not a CUPS queue: lp options are for CUPS queues only");
  auto driver =
      std::dynamic_pointer_cast<const printsys::CapsDriver>(backend.OpenDriver(C.PrinterName()));
  if (!driver)
    throw std::runtime_error("the driver of '" + utf8(C.PrinterName()) + "' cannot be read");
  return driver;
}

// A word as the shell reads it back: bare when it has nothing the shell
// treats specially, else in single quotes.
std::string quoted(const std::string& Word) {
  const bool plain = !Word.empty() && std::all_of(Word.begin(), Word.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("-_.,:=/+@%").find(ch) != std::string_view::npos;
  });
  if (plain) return Word;
  std::string out = "'";
  for (char c : Word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The job's attributes for the bound printer's settings, as a job of
// `print` carries them: the block merged by the driver as the job is.
printsys::ipp::Attributes boundAttributes(zm::TzmSetPrinter& C, const printsys::CapsDriver& D) {
  C.Copies();  // brings the printer object to the component's settings
  printsys::WCHAR device[framework::PRINTER_NAME_CHARS], driver[framework::PRINTER_NAME_CHARS],
      port[framework::PRINTER_NAME_CHARS];
  printsys::HGLOBAL mode = nullptr;
  framework::Printer()->GetPrinter(device, driver, port, mode);
  std::vector<printsys::BYTE> merged;
  {
    printsys::BlockLock<printsys::DEVMODEW> block(mode);
    const std::size_t size = mode ? printsys::GlobalSize(mode) : 0;
    const bool whole = block.get() && size == D.BlockSize();
    D.MergedBlock(whole ? block.get() : nullptr, size, merged);
  }
  if (merged.size() < sizeof(printsys::DEVMODEW))
    throw std::runtime_error("the settings of '" + utf8(C.PrinterName()) + "' cannot be read");
  return printsys::ipp::JobAttributes(*reinterpret_cast<const printsys::DEVMODEW*>(merged.data()),
                                      D.Capabilities());
}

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
      const std::size_t end = Text.find('\'', i + 1);
      if (end == std::string::npos) throw UsageError("--lp: a quote is not closed");
      word += Text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < Text.size() && Text[j] != '"'; ++j) {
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

bool same(const std::string& A, const std::string& B) {
  return !A.empty() && !strcasecmp(A.c_str(), B.c_str());
}

// The paper a media name or PageSize choice stands for: the queue's own
// name or choice, else a paper of the size a PWG name gives; 0 for none.
int paperNamed(const printsys::CapsDriver& D, const std::string& Name) {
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
    if (size.rfind("custom_", 0) == 0) form = size.substr(7, size.rfind('_') - 7);
    int bySize = 0;
    for (const auto& p : D.Papers()) {
      if (std::abs(p.width - w) > 1 || std::abs(p.height - l) > 1) continue;
      std::string name = printsys::Utf16ToUtf8(p.name);
      for (char& c : name)
        if (c == '_' || c == ' ') c = '-';
      if (!form.empty() && name == form) return p.number;
      if (!bySize) bySize = p.number;
    }
    return bySize;
  }
  return 0;
}

int binNamed(const printsys::CapsDriver& D, const std::string& Name) {
  for (const auto& b : D.Capabilities().ipp.bins)
    if (b.source == Name || same(b.choice, Name)) return b.number;
  return 0;
}

bool truthy(const std::string& V, const std::string& What) {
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
  auto refuse = [&](const std::string& Name, const std::string& Value) {
    throw std::runtime_error("'" + utf8(D.PrinterName()) + "' has nothing the option " + Name +
                             "=" + Value + " names");
  };
  for (std::size_t i = 0; i < Words.size(); ++i) {
    std::string w = Words[i];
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
    const std::size_t eq = option.find('=');
    const std::string name = option.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
    if (name == "landscape" && eq == std::string::npos) {
      out.push_back("orientation=landscape");
    } else if (eq == std::string::npos || value.empty()) {
      throw UsageError("--lp: -o " + option + " gives no value");
    } else if (name == "media" || name == "PageSize" || name == "PageRegion") {
      const int n = paperNamed(D, value);
      if (!n) refuse(name, value);
      out.push_back("paper=" + std::to_string(n));
    } else if (name == "media-source" || name == "InputSlot") {
      const int n = binNamed(D, value);
      if (!n) refuse(name, value);
      out.push_back("bin=" + std::to_string(n));
    } else if (name == "sides" || name == "Duplex") {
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
      if (!c && value != printsys::ipp::CollationKeyword(printsys::DMCOLLATE_FALSE))
        throw UsageError("--lp: multiple-document-handling '" + value +
                         "' is not one of its keywords");
      out.push_back(std::string("collate=") + (c == printsys::DMCOLLATE_TRUE ? "1" : "0"));
    } else if (name == "copies") {
      out.push_back("copies=" + value);
    } else if (name == "printer-resolution" || name == "Resolution") {
      int x = 0, y = 0;
      bool found = printsys::ipp::ParseResolutionText(value, x, y);
      if (name == "Resolution")
        for (const auto& r : k.resolutions)
          if (same(r.choice, value)) x = r.x, y = r.y, found = true;
      if (!found) throw UsageError("--lp: " + name + " '" + value + "' is no resolution");
      out.push_back("resolution=" + std::to_string(x) + "x" + std::to_string(y));
    } else {
      throw UsageError("--lp: -o " + name + " is not a setting the settings file keeps");
    }
  }
  return out;
}

}  // namespace

int RunExport(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args a(Raw, {"--lp"}, {"--printer", "--settings"});
  if (!a.Has("--lp")) throw UsageError("export needs --lp");
  if (!a.Positional().empty()) throw UsageError("export takes no arguments besides its options");
  zm::TzmSetPrinter c(nullptr);
  StartSettings(c, a, SettingsOption(a), true, Err, MissingPrinter::Print);
  RequireBound(c);
  const auto driver = queueDriver(c);
  const printsys::ipp::Attributes job = boundAttributes(c, *driver);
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
  Args a(Raw, {"--json"}, {"--lp", "--printer", "--settings"});
  if (!a.Has("--lp")) throw UsageError("import needs --lp OPTIONS");
  if (!a.Has("--settings")) throw UsageError("import needs --settings FILE to write");
  if (!a.Positional().empty()) throw UsageError("import takes no arguments besides its options");
  const std::vector<std::string> words = shellWords(a.Value("--lp"));
  const std::string file = SettingsOption(a);
  std::optional<framework::TFileUpdateLock> lock;
  LockSettings(lock, file, false);
  // -d names the printer unless --printer does.
  std::string queue;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "-d" && i + 1 < words.size())
      queue = words[i + 1];
    else if (words[i].rfind("-d", 0) == 0 && words[i].size() > 2)
      queue = words[i].substr(2);
  std::vector<std::string> raw = Raw;
  if (!queue.empty() && !a.Has("--printer")) {
    raw.push_back("--printer");
    raw.push_back(queue);
  }
  Args bound(raw, {"--json"}, {"--lp", "--printer", "--settings"});
  zm::TzmSetPrinter c(nullptr);
  StartSettings(c, bound, file, false, Err, MissingPrinter::Rewrite);
  RequireBound(c);
  const auto driver = queueDriver(c);
  std::string named;
  const std::vector<std::string> writes = assignments(words, *driver, named);
  if (!ApplySettings(c, writes, Err)) {
    Err << "zmsetprinter import: nothing was saved\n";
    return 1;
  }
  SaveSettings(c, file, false);
  PrintSettings(c, a.Has("--json"), Out);
  return 0;
}

}  // namespace cli
