// zmsetprinter: the printer-settings component from the command line.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "framework/SysUtils.h"
#include "printsys/view.h"
#include "tools/cli.h"

namespace {

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// a variable could not be placed between them. Where cli::KeysHelp() follows, the literals join
// first and the + then appends the text made at run time.
#define ZM_SETTINGS                                                                    \
  "--settings FILE: a settings file saved by 'save' or 'set --settings'. Without it\n" \
  "the user's default settings file is read when there is one:\n"                      \
  "$XDG_CONFIG_HOME/zmsetprinter/settings, else ~/.config/zmsetprinter/settings\n"     \
  "(written by 'set --save-default'). --printer NAME then chooses the printer,\n"      \
  "the file's orientation, paper and bin carrying over.\n"

// The commands, built on first use: the keys' help comes from their table.
const std::vector<cli::Command>& commands() {
  // The order here is the order in which printUsage lists the commands. In each usage text the
  // part before the first blank line is the synopsis, which run prints alone after a usage error,
  // so a new entry needs that blank line between its synopsis and its details. The list is built
  // once and never changed, so the pointers that find hands out stay valid.
  static const std::vector<cli::Command> list = {
      {"printers", "list the visible printers, sorted, the default one marked",
       "printers [--json]\n\n"
       "Hidden printers are counted but not listed; --json gives 'count' (the\n"
       "spooler's count, hidden ones included) and 'hidden'.",
       cli::RunPrinters},
      {"show", "every setting of a printer as the component sees it",
       "show [--printer NAME] [--settings FILE] [--json]\n\n"
       "SettingsFile names the settings file read, if any; Papers and Bins give the\n"
       "numbers for paper=N and bin=N of 'set' and 'save'.\n"
       "PrinterNumber is the printer's place in the spooler's list, counted from 0\n"
       "with hidden printers included, so it is not its line in 'printers' (a sorted\n"
       "list of the visible ones); PrintersCount counts the hidden printers too.\n"
       "Orientation is poPortrait or poLandscape, the component's names for portrait\n"
       "and landscape. Paper, page and offset sizes are device pixels, at XResolution\n"
       "and YResolution pixels per inch.\n\n" ZM_SETTINGS,
       cli::RunShow},
      {"set", "change settings through the component, in the order given, then show them",
       "set [--printer NAME] [--settings FILE | --save-default] [--json] KEY=VALUE...\n"
       "       zmsetprinter set --reset-default\n\n"
       "With --settings FILE the settings start from FILE when it exists (else from\n"
       "the printer) and FILE is then replaced whole; --save-default does the same\n"
       "with the user's default settings file, which 'print' uses. Without either\n"
       "nothing is kept, and set says so on stderr. --reset-default removes the\n"
       "user's default settings file (one that cannot be read, too).\n\n" ZM_SETTINGS "\n" +
           cli::KeysHelp(),
       cli::RunSet},
      {"form", "register or delete a user-defined paper on a printer (sizes in tenths of a mm)",
       "form add NAME WIDTH HEIGHT [--printer NAME] [--json]\n"
       "       zmsetprinter form delete NAME [--printer NAME] [--json]\n\n"
       "Exit status 0 when the page now has that size (add) or the form was deleted.\n"
       "A printer that takes no sizes of its own keeps its driver's papers; a driver's\n"
       "own paper cannot be deleted.",
       cli::RunForm},
      {"dialog", "open the printer's property sheet (needs a display)",
       "dialog [--printer NAME] [--settings FILE | --save-default] [--json]\n\n"
       "--settings FILE: start from FILE (a missing one from the printer) and save the\n"
       "choices to it on OK; --save-default does the same with the user's default\n"
       "settings file. Without either nothing is kept, and dialog says so on stderr.",
       cli::RunDialog},
      {"save", "bind a printer, apply settings, save them to a settings file, then show them",
       "save FILE [--printer NAME] [--name COMPONENT] [--json] [KEY=VALUE...]\n\n"
       "An existing FILE is replaced only once the new one is complete, and keeps its\n"
       "owner, group and permissions. --name: the component name stored in the file,\n"
       "letters, digits and '_' (not starting with a digit), at most 255 bytes.\n\n" +
           cli::KeysHelp(),
       cli::RunSave},
      {"load", "load a settings file onto the printers of this machine and show the result",
       "load FILE [--json]\n\nExit status 1 when the file cannot be loaded; the message says why.",
       cli::RunLoad},
      {"dump", "a settings file (or form resource) in text form, the device-mode block decoded",
       "dump FILE\n\nFILE may be a pipe, e.g. dump <(cat saved.zps).", cli::RunDump},
      {"convert", "convert a settings file or form resource between binary and text form",
       "convert --to text|binary IN OUT\n\nIN is read through either way; a damaged file is "
       "refused.",
       cli::RunConvert},
      {"export", "print lp options or write GTK print settings for the same settings",
       "export --lp [--settings FILE | --printer NAME]\n"
       "       zmsetprinter export --gtk FILE [--settings FILE | --printer NAME]\n\n"
       "Prints -d QUEUE -n COPIES -o media=... -o sides=... -o orientation-requested=...\n"
       "-o print-color-mode=... -o multiple-document-handling=... [-o media-source=...]\n"
       "[-o printer-resolution=...] on one line, from the mapping the CUPS jobs of\n"
       "'print' use: lp $(zmsetprinter export --lp --settings s.zps) report.pdf prints\n"
       "with the same settings. media-source is left out when the job leaves the\n"
       "source to the queue. Only CUPS queues have lp options.\n"
       "Words are shell-quoted. $(...) splits the line at blanks and keeps quotes as\n"
       "they are, so a value that needed quoting (a user form's name with a quote or\n"
       "other shell character in it) reaches lp whole only through eval:\n"
       "  eval \"lp $(zmsetprinter export --lp --settings s.zps) report.pdf\"\n"
       "or choose a paper whose name has no such character.\n\n"
       "--gtk FILE writes the settings as a GTK print-settings key file, which GTK\n"
       "programs read with gtk_print_settings_new_from_file: in [Print Settings],\n"
       "printer, paper-format (GTK's paper name; custom-NAME for a user form or\n"
       "custom size), paper-width and paper-height (mm), orientation, n-copies,\n"
       "collate, duplex (horizontal is two-sided on the long edge, vertical on the\n"
       "short edge, as GTK's CUPS printing sends them), use-color, default-source,\n"
       "resolution, resolution-x, resolution-y, and beside them the queue's own\n"
       "choices as GTK's CUPS printing sends them: cups-PageSize, cups-InputSlot,\n"
       "cups-Duplex, cups-ColorModel, cups-Resolution. Only CUPS queues.\n\n" ZM_SETTINGS,
       cli::RunExport},
      {"import",
       "take lp options or GTK print settings into a settings file, refusing what the printer "
       "cannot do",
       "import --lp OPTIONS --settings FILE [--printer NAME] [--json]\n"
       "       zmsetprinter import --gtk KEYFILE --settings FILE [--printer NAME] [--json]\n\n"
       "OPTIONS as export --lp prints them, or as lp and lpoptions spell them: -d QUEUE\n"
       "(the printer, unless --printer names one), -n COPIES, -o media=, PageSize=,\n"
       "media-source=, InputSlot=, sides=, Duplex=, orientation-requested=, landscape,\n"
       "print-color-mode=, ColorModel=, collate=, multiple-document-handling=,\n"
       "copies=, printer-resolution=, Resolution=. FILE starts from its own settings\n"
       "when it exists (else from the printer) and is replaced whole. An option the\n"
       "settings file does not keep is a usage error (exit 2); a value the printer\n"
       "does not take is refused as 'set' refuses it (exit 1) and nothing is saved.\n\n"
       "KEYFILE is a GTK print-settings key file (gtk_print_settings_to_file writes\n"
       "one; so does export --gtk); its printer key names the printer unless\n"
       "--printer does. It takes the keys export --gtk writes; where a cups- key and\n"
       "its generic key differ, the cups- one is taken, as GTK's CUPS printing sends\n"
       "it, and stderr says so. reverse-portrait and reverse-landscape are taken as\n"
       "portrait and landscape, saying so. Keys the settings file does not keep\n"
       "(reverse, scale, page-ranges, number-up, ...) and other groups are named on\n"
       "stderr and not taken. A value the printer does not take is refused (exit 1).",
       cli::RunImport},
      {"print",
       "print a text file as the demo prints its memo: 16 pt inside 20, 30, 20, 25 mm margins",
       "print FILE|- [--printer NAME] [--settings FILE] [--title TEXT]\n"
       "       [--margins L,T,R,B] [--font-size PT] [--encoding NAME]\n\n"
       "FILE is a text file or a named pipe (read until its writer closes it; one\n"
       "nobody writes to is refused); - reads standard input. A folder or a device is\n"
       "refused, and so is a text of more than 128 MiB.\n"
       "--title: the job's title (default テスト文書, as the demo's button).\n"
       "--margins: left, top, right and bottom margins in mm (default 20,30,20,25).\n"
       "--font-size: the type size in points (default 16).\n"
       "Margins that take more than half of the paper's width or height shrink in\n"
       "proportion to half, and further until one line fits (said on stderr); a paper\n"
       "that cannot hold one line even without margins is not printed (exit 1).\n"
       "The text is read as UTF-8 or UTF-16 with a byte-order mark, else as UTF-8\n"
       "when it is valid UTF-8, else as code page 932 (Shift-JIS) when all of it is,\n"
       "else as UTF-8 with each invalid sequence printed as U+FFFD (said on stderr).\n"
       "--encoding: read it in the encoding NAME instead (any name ICU knows, such\n"
       "as Latin-1, windows-1251, KOI8-R, EUC-JP, GBK or Big5).\n"
       "A virtual printer's job is a PDF file in the spool folder (see 'zmsetprinter\n"
       "--help'), NNNNNN-TITLE.pdf, with its job ticket NNNNNN-TITLE.pdf.json beside\n"
       "it; a CUPS queue's job goes to the CUPS server. print says where it went.\n" ZM_SETTINGS,
       cli::RunPrint},
  };
  return list;
}

void printUsage(std::ostream& out) {
  out << "usage: zmsetprinter COMMAND [OPTIONS]\n\n"
         "Lists printers, shows and changes their settings, keeps them in settings\n"
         "files (by convention NAME.zps; any name is read) and prints text files.\n\n"
         "commands:\n";
  // The first pass finds the longest name so that the summaries line up. With 'printers' (8
  // characters) as the longest, 'set' is followed by 10 - 3 = 7 blanks. Because width is the
  // maximum over the same list, the unsigned subtraction below cannot wrap and at least two blanks
  // remain.
  std::size_t width = 0;
  for (const auto& c : commands()) width = std::max(width, std::strlen(c.name));
  for (const auto& c : commands())
    out << "  " << c.name << std::string(width + 2 - std::strlen(c.name), ' ') << c.summary << "\n";
  out << "\n"
         "environment (the print system's settings):\n"
         "  PRINTSYS_BACKEND       virtual, cups or auto (default: CUPS when a server\n"
         "                         answers with a queue, else the virtual printers)\n"
         "  PRINTSYS_PRINTERS      a JSON file describing the virtual printers (its format:\n"
         "                         share/zmsetprinter/printers.schema.json where the tool\n"
         "                         is installed); unset or empty: the built-in ones\n"
         "  PRINTSYS_SPOOL_DIR     where virtual printers write their PDF files (default\n"
         "                         $XDG_DATA_HOME/zmsetprinter/spool, else\n"
         "                         ~/.local/share/zmsetprinter/spool)\n"
         "  PRINTSYS_STATE_DIR     where the user forms (forms.json) live (default\n"
         "                         $XDG_STATE_HOME/zmsetprinter, else\n"
         "                         ~/.local/state/zmsetprinter)\n"
         "  PRINTSYS_PLATFORM      the platform the spooler reports (default 2; other\n"
         "                         values have no user forms)\n"
         "  PRINTSYS_CUPS_TIMEOUT  seconds one call may wait for the CUPS server\n"
         "                         (default 5)\n"
         "  CUPS_SERVER            the CUPS server to use, as for every CUPS client\n"
         "\n"
         "files:\n"
         "  $XDG_CONFIG_HOME/zmsetprinter/settings, else ~/.config/zmsetprinter/settings\n"
         "                         the user's default settings (set --save-default)\n"
         "\n"
         "exit status: 0 success, 1 failure (said on stderr), 2 a command line that\n"
         "cannot be used.\n"
         "\n'zmsetprinter COMMAND --help' describes a command; 'zmsetprinter --version'\n"
         "gives the version.\n";
}

// The match is exact, with no abbreviations and no folding of case. The result points into the
// static table and needs no release; nullptr means that there is no such command.
const cli::Command* find(const std::string& name) {
  for (const auto& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Standard output through stdio, as std::cout writes it, remembering why a
// write first failed: the stream itself keeps only that it failed, and
// stderr's writes flush it (cerr is tied to cout) long before the exit.
class RecordingOutput : public std::streambuf {
 public:
  // Zero until a write fails, then the errno value of the first failure. Later failures do not
  // replace it, since they may only be consequences of the first. finishOutput reads it, and sets
  // it when its own flush is the first to fail.
  int error = 0;

 protected:
  // This class sets up no buffer of its own, so each single character put into the stream arrives
  // here and stdio does the buffering. An end-of-file argument carries no character to write; it
  // is answered with some other value, because returning end-of-file would report a failure.
  int_type overflow(int_type C) override {
    if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
    return std::fputc(C, stdout) == EOF ? failed() : C;
  }
  // Longer pieces go to stdio in one call. Returning the count really written lets the stream
  // notice a short write and mark itself as failed. A full count only means that stdio accepted
  // the bytes: with its buffering, a full disk may not show until a later flush.
  std::streamsize xsputn(const char* S, std::streamsize N) override {
    const std::size_t written = std::fwrite(S, 1, static_cast<std::size_t>(N), stdout);
    if (written < static_cast<std::size_t>(N)) failed();
    return static_cast<std::streamsize>(written);
  }
  // The comma expression records the reason and then yields -1, the value by which a stream buffer
  // reports that synchronising failed.
  int sync() override { return std::fflush(stdout) == 0 ? 0 : (failed(), -1); }

 private:
  // Must be called straight after the failing stdio call, before anything else can change errno.
  // If errno is zero, EIO stands in, so that error is nonzero after every failure. The end-of-file
  // result lets overflow pass it on directly.
  int_type failed() {
    if (!error) error = errno ? errno : EIO;
    return traits_type::eof();
  }
};

// Never destroyed: cout is flushed once more after every static object is gone.
RecordingOutput& recordingOutput() {
  // Every call gives the same object, which is how finishOutput gets at the error recorded while
  // the command was writing. The pointer is deliberately never deleted, as cout keeps using the
  // buffer until the process ends.
  static RecordingOutput* out = new RecordingOutput;
  return *out;
}

// Output that never reached its file is a failure, whatever the command said:
// a full disk or a closed pipe must not pass for success. Standard output is
// flushed and checked here, and the message goes to standard error, which is
// checked last (with nowhere left to say it, only the status tells).
int finishOutput(int Status) {
  // Cleared so that a leftover value from the command's own work is not taken for the reason of a
  // failure in the flushes below.
  errno = 0;
  // Flushing the stream reaches stdio through sync, but a stream that has already failed may skip
  // that step. stdio is therefore flushed directly as well, and its error is kept only when none
  // was recorded earlier.
  std::cout.flush();
  if (std::fflush(stdout) != 0 && !recordingOutput().error)
    recordingOutput().error = errno ? errno : EIO;
  // Three signs are checked because each can be set without the others: the recorded reason, the
  // error flag that stdio keeps for the file, and the state of the stream. When only one of the
  // last two is set, reason is zero and the message ends without an explanation.
  if (recordingOutput().error || std::ferror(stdout) || !std::cout) {
    const int reason = recordingOutput().error;
    std::cerr << "zmsetprinter: cannot write standard output"
              << (reason ? std::string(": ") + std::strerror(reason) : std::string()) << "\n";
    // Only success is turned into failure. A command that already ended with 1 or 2 keeps its
    // status, so a usage error is still told apart from a failed write.
    if (Status == 0) Status = 1;
  }
  std::cerr.flush();
  if (std::fflush(stderr) != 0 || std::ferror(stderr) || !std::cerr) {
    if (Status == 0) Status = 1;
  }
  return Status;
}

// Settles the requests that need no command first, then looks the command up and runs it with the
// remaining arguments. The result is the exit status: 0 for success, 1 for a failure, 2 for a
// command line that cannot be used.
int run(int argc, char** argv) {
  // Takes the C library's locale from the environment, which affects such things as the language
  // of strerror's messages. The C++ streams keep their classic locale, so numbers written to them
  // do not gain local separators.
  std::setlocale(LC_ALL, "");
  cli::RememberArguments(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // With nothing asked for, the usage is an error message: it goes to standard error with status
  // 2. The same text requested by --help is the answer itself and goes to standard output with
  // status 0.
  if (args.empty()) {
    printUsage(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(std::cout);
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "zmsetprinter " << ZM_VERSION << "\n";
    return 0;
  }
  const cli::Command* command = find(args[0]);
  if (!command) {
    std::cerr << "zmsetprinter: unknown command '" << args[0] << "'\n";
    printUsage(std::cerr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help is looked for before the command parses anything, so it works even beside arguments the
  // command would refuse, and without touching the print system. The search ends at '--', so an
  // operand spelled '-h' after it is not taken as a request for help.
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      const std::string usage = command->usage;
      // Splits the usage text at its first blank line. For dump the synopsis 'dump FILE' is 9
      // characters long, so gap is 9 and the details start at 11, past both newlines. Without a
      // blank line gap is npos, and substr then returns the whole text as the synopsis.
      const auto gap = usage.find("\n\n");
      std::cout << "usage: zmsetprinter " << usage.substr(0, gap) << "\n\n"
                << command->summary << ".\n";
      // Some usage texts end with a newline and some do not; one is added only where it is
      // lacking, so the shell prompt starts on a fresh line. Finding the gap also proves that the
      // text is not empty, which back() requires.
      if (gap != std::string::npos)
        std::cout << "\n" << usage.substr(gap + 2) << (usage.back() == '\n' ? "" : "\n");
      return 0;
    }
  }
  try {
    // A command is one short look at the print system: its members share the
    // spooler's answers (each queue's capabilities are fetched once). A
    // dialog may stay open for long, so it looks afresh each time.
    std::optional<printsys::SpoolerView> view;
    // The optional lets the view be created conditionally and still last until the command returns
    // or throws. The test goes by the name in the table, so renaming 'dialog' there means changing
    // it here too.
    if (std::strcmp(command->name, "dialog") != 0) view.emplace();
    return command->run(rest, std::cout, std::cerr);
  } catch (const cli::UsageError& e) {
    // A usage error gets only the synopsis and a pointer to --help, so that the message itself is
    // not lost above a long text.
    const std::string usage = command->usage;
    std::cerr << "zmsetprinter " << command->name << ": " << e.what() << "\n"
              << "usage: zmsetprinter " << usage.substr(0, usage.find("\n\n")) << "\n"
              << "'zmsetprinter " << command->name << " --help' says more.\n";
    return 2;
  } catch (const std::exception& e) {
    // Other standard exceptions mean that the command line was understood but the work failed,
    // hence status 1 and no usage text.
    std::cerr << "zmsetprinter " << command->name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

// The recording buffer must be in place before the first output, or an early failed write would
// leave no reason behind. run is evaluated before finishOutput starts, so the check covers
// everything the command wrote and can still change the exit status.
int main(int argc, char** argv) {
  std::cout.rdbuf(&recordingOutput());
  return finishOutput(run(argc, argv));
}
