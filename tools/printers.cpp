// zmsetprinter printers: the visible printers, sorted, with the default marked.
#include <ostream>

#include "component/zmSetPrinter.h"
#include "printsys/backend.h"
#include "printsys/view.h"
#include "tools/cli.h"

namespace cli {

int RunPrinters(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {"--json"}, {});
  if (!args.Positional().empty()) throw UsageError("printers takes no arguments");
  zm::TzmSetPrinter setPrinter(nullptr);
  const framework::TStringList* list = setPrinter.PrinterList();
  const int count = setPrinter.PrintersCount();
  // A print system that cannot answer lists nothing, not an empty list.
  FailOnPrintSystemError(setPrinter);
  const framework::String def = printsys::view::DefaultPrinter();
  // The spooler counts hidden printers; the list leaves them out.
  const int hidden = count - list->Count();
  // Which print system was asked: a user whose CUPS queues are missing sees
  // at once that the virtual printers were listed instead.
  const std::string source = printsys::BackendChoice();
  if (args.Has("--json")) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& n : *list) names.push_back(Utf8(n));
    PrintJson(Out, {{"printers", names},
                    {"default", def.empty() ? nlohmann::json(nullptr) : nlohmann::json(Utf8(def))},
                    {"count", count},
                    {"hidden", hidden},
                    {"backend", printsys::BackendKind()},
                    {"listed", source}});
    return 0;
  }
  for (const auto& n : *list) Out << (n == def ? "* " : "  ") << Utf8(n) << "\n";
  Out << count << (count == 1 ? " printer" : " printers") << " installed";
  if (hidden > 0)
    Out << "; " << hidden
        << (hidden == 1 ? " is hidden and not listed" : " are hidden and not listed");
  Out << "\n";
  if (!source.empty()) Out << "Listed: " << source << "\n";
  return 0;
}

}  // namespace cli
