// zmsetprinter dialog: the bound printer's property sheet, where a display is.
#include <cstdlib>
#include <optional>
#include <ostream>

#include "component/zmSetPrinter.h"
#include "framework/Streams.h"
#include "printsys/winspool.h"
#include "tools/cli.h"

namespace cli {
namespace {

// A window system to show the sheet on; a chosen Qt platform (offscreen
// included) counts as one.
bool haveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int RunDialog(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json", "--save-default"}, {"--printer", "--settings"});
  if (!args.Positional().empty()) throw UsageError("dialog takes no arguments");
  if (args.Has("--settings") && args.Has("--save-default"))
    throw UsageError("--settings and --save-default name two files; give one");
  std::string file = SettingsOption(args);
  if (args.Has("--save-default")) file = RequiredDefaultSettingsFile();
  if (!haveDisplay()) {
    Err << "zmsetprinter dialog: no display, so the property sheet cannot open\n";
    return 1;
  }
  InstallDialogs();
  // The window system's objects go before the program's exit handlers run.
  struct Removal {
    ~Removal() { RemoveDialogs(); }
  } removal;
  if (!printsys::HasPropertySheet()) {
    Err << "zmsetprinter dialog: this build has no property sheet\n";
    return 1;
  }
  zm::TzmSetPrinter c(nullptr);
  // Starts from --settings FILE (a missing one from the printer), else from
  // the user's default settings; only a file named by --settings or
  // --save-default keeps the choices. Held while the sheet is open too, so a
  // set of the same file meanwhile waits instead of being lost.
  std::optional<framework::TFileUpdateLock> lock;
  LockSettings(lock, file, args.Has("--save-default"));
  StartSettings(c, args, file, false, Err,
                file.empty() ? MissingPrinter::Show : MissingPrinter::Rewrite);
  if (!c.ShowDialog()) {
    Err << "zmsetprinter dialog: property sheet of " << Utf8(c.PrinterName())
        << " cancelled; nothing changed\n";
    return 1;
  }
  if (!file.empty()) SaveSettings(c, file, args.Has("--save-default"));
  PrintSettings(c, args.Has("--json"), Out);
  if (file.empty())
    Err << "zmsetprinter dialog: nothing was saved; --settings FILE or --save-default keeps "
           "these settings\n";
  return 0;
}

}  // namespace cli
