// zmsetprinter print: a text file printed exactly as the demo's button prints
// its memo, without the setup dialog.
#include <ostream>

#include "component/zmSetPrinter.h"
#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "framework/TextFiles.h"
#include "printjob/PrintMemo.h"
#include "tools/cli.h"

namespace cli {

int RunPrint(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args a(Raw, {}, {"--printer", "--settings", "--title"});
  if (a.Positional().size() != 1) throw UsageError("print takes one FILE");
  const framework::String text = framework::LoadTextFile(Utf16(a.Positional()[0]));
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
  framework::String failure;
  if (!demo::PrintMemo(&setPrt, text, nullptr, nullptr, Utf16(a.Value("--title", "テスト文書")),
                       &failure)) {
    // The message box says only that printing failed; say what failed.
    Err << "zmsetprinter print: '" << a.Positional()[0]
        << "' was not printed: " << framework::ToUtf8(failure) << "\n";
    return 1;
  }
  const std::string where = framework::Printer()->LastJobDestination();
  Out << (where.empty() ? std::string("printed") : where) << "\n";
  return 0;
}

}  // namespace cli
