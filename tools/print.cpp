// zmsetprinter print: a text file printed exactly as the demo's button prints
// its memo, without the setup dialog.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "component/zmSetPrinter.h"
#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "framework/TextFiles.h"
#include "printjob/PrintMemo.h"
#include "tools/cli.h"

namespace cli {
namespace {

// A number of millimetres or points as given, or UsageError.
double number(const std::string& Text, const std::string& What, double Max) {
  const char* s = Text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (Text.empty() || end != s + Text.size() || errno != 0 || !std::isfinite(v) || v < 0 ||
      v > Max || Text.find_first_not_of("0123456789.") != std::string::npos)
    throw UsageError(What + " '" + Text + "' is not a number from 0 to " +
                     std::to_string(static_cast<int>(Max)));
  return v;
}

demo::MemoLayout layout(const Args& A) {
  demo::MemoLayout l;
  if (A.Has("--margins")) {
    const std::string m = A.Value("--margins");
    double v[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t comma = m.find(',', start);
      if ((i < 3) != (comma != std::string::npos))
        throw UsageError("--margins takes four millimetre values, LEFT,TOP,RIGHT,BOTTOM");
      v[i] = number(m.substr(start, comma == std::string::npos ? comma : comma - start),
                    "the margin", 1000);
      start = comma + 1;
    }
    l.LeftMm = v[0], l.TopMm = v[1], l.RightMm = v[2], l.BottomMm = v[3];
  }
  if (A.Has("--font-size")) {
    const std::string f = A.Value("--font-size");
    const double v = number(f, "--font-size", 1000);
    if (v < 1 || v != std::floor(v))
      throw UsageError("--font-size '" + f + "' is not a whole number of points from 1 to 1000");
    l.FontSize = static_cast<int>(v);
  }
  return l;
}

}  // namespace

int RunPrint(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args a(Raw, {}, {"--printer", "--settings", "--title", "--margins", "--font-size", "--encoding"});
  if (a.Positional().size() != 1) throw UsageError("print takes one FILE (- for standard input)");
  const demo::MemoLayout memoLayout = layout(a);
  const std::string file = a.Positional()[0];
  const bool standardInput = file == "-";
  const framework::String name = standardInput ? u"standard input" : Utf16(file);
  // Read as a stream, twice when its encoding needs a look at all of it
  // first (a pipe through a private temporary copy): memory stays the same
  // whatever the file's length.
  const std::unique_ptr<framework::TextStream> stream =
      standardInput ? std::make_unique<framework::TextStream>(STDIN_FILENO, name)
                    : std::make_unique<framework::TextStream>(name);
  framework::TextEncoding encoding;
  if (a.Has("--encoding")) {
    try {
      encoding = framework::NamedEncoding(*stream, a.Value("--encoding"));
    } catch (const framework::EConvertError& e) {
      throw UsageError("--encoding: " + std::string(e.what()));
    }
  } else {
    encoding = framework::ChooseEncoding(*stream);
  }
  if (const framework::String w = framework::EncodingWarning(encoding, name); !w.empty())
    Err << "zmsetprinter print: " << framework::ToUtf8(w)
        << (a.Has("--encoding") ? "" : " (--encoding NAME reads it in another encoding)") << "\n";
  zm::TzmSetPrinter setPrt(nullptr);
  // The settings file (--settings, else the user's default one) binds its
  // own printer, as the demo's form resource does; --printer, when given as
  // well, chooses the printer afterwards.
  StartSettings(setPrt, a, SettingsOption(a), true, Err, MissingPrinter::Print);
  SayFormsTrouble(setPrt, Err);
  // The demo's message box about a failed print is the demo's; the tool says
  // what failed itself, below.
  framework::SetMessageBoxHook([](framework::TComponent*, const framework::String&,
                                  const framework::String&,
                                  unsigned) { return framework::IDOK_ANSWER; });
  struct HookRemoval {
    ~HookRemoval() { framework::SetMessageBoxHook(nullptr); }
  } hookRemoval;
  framework::TextLines lines(*stream, encoding);
  framework::String failure;
  std::string notice;
  const bool printed = demo::PrintMemoLines(
      &setPrt, [&](framework::String& Line) { return lines.Next(Line); }, nullptr, nullptr,
      Utf16(a.Value("--title", "テスト文書")), &failure, memoLayout, &notice);
  if (!notice.empty()) Err << "zmsetprinter print: " << notice << "\n";
  if (!printed) {
    // The message box says only that printing failed; say what failed.
    Err << "zmsetprinter print: '" << file << "' was not printed: " << framework::ToUtf8(failure)
        << "\n";
    return 1;
  }
  const std::string where = framework::Printer()->LastJobDestination();
  if (const std::string notice = framework::Printer()->LastJobNotice(); !notice.empty())
    Err << "zmsetprinter print: " << notice << "\n";
  Out << (where.empty() ? std::string("printed") : where) << "\n";
  return 0;
}

}  // namespace cli
