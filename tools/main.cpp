// zmsetprinter: the printer-settings component from the command line.
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "framework/SysUtils.h"
#include "printsys/backend.h"
#include "tools/cli.h"

namespace {

const cli::Command kCommands[] = {
    {"printers", "list the visible printers, sorted, the default one marked",
     "printers [--json]", cli::RunPrinters},
    {"show", "every setting of a printer as the component sees it",
     "show [--printer NAME] [--json]", cli::RunShow},
    {"set", "change settings through the component, in the order given, then show them",
     "set [--printer NAME] [--json] KEY=VALUE...\n  keys: orientation=portrait|landscape, paper=N, "
     "papername=NAME, bin=N, binname=NAME, color=N, copies=N, collate=N, duplex=N",
     cli::RunSet},
    {"form", "register or delete a user-defined paper on a printer (sizes in tenths of a mm)",
     "form add NAME WIDTH HEIGHT [--printer NAME] [--json]\n"
     "       zmsetprinter form delete NAME [--printer NAME] [--json]\n"
     "  exit status 0 when the page now has that size (add) or the form was deleted",
     cli::RunForm},
    {"dialog", "open the printer's property sheet (needs a display)",
     "dialog [--printer NAME] [--json]", cli::RunDialog},
    {"save", "bind a printer, apply settings, save them to a settings file, then show them",
     "save FILE [--printer NAME] [--name COMPONENT] [--json] [KEY=VALUE...]\n"
     "  keys as for set; an existing FILE is replaced only once the new one is complete",
     cli::RunSave},
    {"load", "load a settings file onto the printers of this machine and show the result",
     "load FILE [--json]\n  exit status 1 when the file cannot be loaded", cli::RunLoad},
    {"dump", "a settings file (or form resource) in text form, the device-mode block decoded",
     "dump FILE", cli::RunDump},
    {"convert", "convert a settings file or form resource between binary and text form",
     "convert --to text|binary IN OUT", cli::RunConvert},
    {"print", "print a text file as the demo prints its memo: 16 pt inside 20, 30, 20, 25 mm margins",
     "print FILE [--printer NAME] [--settings FILE]\n"
     "  --settings: a settings file saved by 'save', loaded before printing", cli::RunPrint},
};

void printUsage(std::ostream& out) {
  out << "usage: zmsetprinter COMMAND [OPTIONS]\n\ncommands:\n";
  for (const auto& c : kCommands) out << "  " << c.name << "\t" << c.summary << "\n";
  out << "\n'zmsetprinter COMMAND --help' describes a command.\n";
}

const cli::Command* find(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  cli::RememberArguments(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printUsage(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(std::cout);
    return 0;
  }
  const cli::Command* command = find(args[0]);
  if (!command) {
    std::cerr << "zmsetprinter: unknown command '" << args[0] << "'\n";
    printUsage(std::cerr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::cout << "usage: zmsetprinter " << command->usage << "\n\n" << command->summary << "\n";
      return 0;
    }
  }
  try {
    const int status = command->run(rest, std::cout, std::cerr);
    // The component gives neutral results when the print system fails; the
    // command must not pass for a success then.
    if (const std::string trouble = printsys::InstalledBackendTrouble(); !trouble.empty()) {
      std::cerr << "zmsetprinter " << command->name << ": " << trouble << "\n";
      return 1;
    }
    return status;
  } catch (const cli::UsageError& e) {
    std::cerr << "zmsetprinter " << command->name << ": " << e.what() << "\n"
              << "usage: zmsetprinter " << command->usage << "\n";
    return 2;
  } catch (const std::exception& e) {
    const std::string trouble = printsys::InstalledBackendTrouble();
    std::cerr << "zmsetprinter " << command->name << ": " << e.what()
              << (trouble.empty() ? "" : ": ") << trouble << "\n";
    return 1;
  }
}
