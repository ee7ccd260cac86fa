// The command line of zmsetprinter: argument parsing shared by the commands,
// and the commands themselves (one file each).
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/Streams.h"
#include "framework/SysUtils.h"

namespace cli {

// A command line that cannot be used; main prints it with the usage, exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the command name. Options are "--name" or
// "--name VALUE"; the command says which it takes.
class Args {
 public:
  // Flags take no value, Valued take one. "--" ends the options.
  Args(const std::vector<std::string>& Raw, const std::set<std::string>& Flags,
       const std::set<std::string>& Valued);
  bool Has(const std::string& Option) const {
    return flags_.count(Option) || values_.count(Option);
  }
  // The option's value, or Fallback when it was not given.
  std::string Value(const std::string& Option, const std::string& Fallback = "") const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

// The value of --settings; an empty one is a usage error, not "no file".
std::string SettingsOption(const Args& A);

struct Command {
  const char* name;
  const char* summary;
  // The lines after "usage: zmsetprinter ", then (after a blank line) what
  // the command's --help explains.
  std::string usage;
  int (*run)(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
};

}  // namespace cli

namespace zm {
class TzmSetPrinter;
}

namespace cli {

// Prints every setting of the component as `show` does (JSON when Json);
// SettingsFile, when given, first names the settings file read ("" none).
void PrintSettings(zm::TzmSetPrinter& C, bool Json, std::ostream& Out,
                   const std::string* SettingsFile = nullptr);
// Puts one of show's members: its name and value (text shows the value as
// JSON does, strings unquoted).
using ShowMember = std::function<void(const char* Name, nlohmann::json Value)>;
// The settings keys (settings_keys.cpp holds their table, in show's order):
// KeysHelp is their help paragraph for set and save; ShowSettings puts the
// members show prints for them.
std::string KeysHelp();
void ShowSettings(zm::TzmSetPrinter& C, const ShowMember& Put);
// KEY=VALUE writes, checked all before any is applied; a value that does
// not parse, or can never be right, raises UsageError naming the key.
void CheckSettings(const std::vector<std::string>& Assignments);
// Checks, then applies the writes in the order given, reading each back at
// once. A value the printer did not take is reported on Err with the
// printer's choices, and the result is false. (Collation asked with fewer
// than two copies is the component's own rule, not a refusal.)
bool ApplySettings(zm::TzmSetPrinter& C, const std::vector<std::string>& Assignments,
                   std::ostream& Err);
// Raises with the component's reason when the print system cannot be used
// (an unknown back end, a description that cannot be read, a server that
// does not answer): RequirePrintSystem asks it anew, FailOnPrintSystemError
// takes what C's last members met.
void RequirePrintSystem(zm::TzmSetPrinter& C);
void FailOnPrintSystemError(const zm::TzmSetPrinter& C);
// Binds the component: to NAME when --printer NAME was given, else to the
// default printer. Raises when the print system fails, no printer is
// installed or none matches NAME (the message lists the installed ones).
// A printer bound under another name than NAME is said on Err.
void BindPrinter(zm::TzmSetPrinter& C, const Args& A, std::ostream& Err);
// Raises unless C is bound to a visible printer (the default printer may be
// hidden, and a hidden one is never bound).
void RequireBound(zm::TzmSetPrinter& C);
// The installed printers that are not hidden, quoted, for messages.
std::string InstalledPrinters(zm::TzmSetPrinter& C);
// Chooses the printer's resolution of Across by Down pixels per inch, when it has one.
void SetResolution(zm::TzmSetPrinter& C, int Across, int Down);

// The user's default settings file: $XDG_CONFIG_HOME/zmsetprinter/settings,
// else ~/.config/zmsetprinter/settings; empty when neither can be named.
std::string DefaultSettingsFile();
// The same, raising when no file can be named (no XDG_CONFIG_HOME and no home folder).
std::string RequiredDefaultSettingsFile();
// Why LoadFromFile refused File, in words.
std::string WhyNotLoaded(zm::TzmSetPrinter& C, const std::string& File);
// Loads File onto C; raises naming the file and the reason.
void LoadSettings(zm::TzmSetPrinter& C, const std::string& File);
// Saves C to File (replaced whole, or kept); MakeFolder creates its folder.
void SaveSettings(zm::TzmSetPrinter& C, const std::string& File, bool MakeFolder);
// Takes File's update lock into Lock (nothing for an empty File), making its
// private folder first when MakeFolder (the default settings file's).
void LockSettings(std::optional<framework::TFileUpdateLock>& Lock, const std::string& File,
                  bool MakeFolder);
// The printer a settings file names (the text it binds by), "" when the
// file names none or cannot be read.
std::string StoredPrinterName(const std::string& File);
// Says on Err, when the printer File names is not installed, that C is bound
// to the default printer instead, with which of the file's settings; true
// when it said so.
bool SayMissingPrinter(zm::TzmSetPrinter& C, const std::string& File, std::ostream& Err);
// What a command does with a settings file whose printer is not installed:
// say so and go on with the default printer (Show), or refuse unless
// --printer names the printer to use instead (Rewrite: the file would be
// bound to another printer for good; Print: the job would go elsewhere).
enum class MissingPrinter { Show, Rewrite, Print };
// Binds C for a command: File when given (when not Required a missing File
// starts from the printer), else the user's default settings file when it
// exists; then --printer, when given, chooses the printer, the file's other
// settings carrying over. A file whose printer is not installed is said on
// Err, or refused as Missing says. The file read, "" when none.
std::string StartSettings(zm::TzmSetPrinter& C, const Args& A, const std::string& File,
                          bool Required, std::ostream& Err,
                          MissingPrinter Missing = MissingPrinter::Show);
// Says on Err, once, that the user forms cannot be read when the bound
// printer would list them: its papers then lack them.
void SayFormsTrouble(zm::TzmSetPrinter& C, std::ostream& Err);

// Each command; main lists them.
int RunPrinters(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunShow(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunSet(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunForm(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunDialog(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunSave(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunLoad(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunDump(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunConvert(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunExport(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);
int RunImport(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);

// Registers the window system's dialogs (the property sheet) where this build
// has them; without them nothing is registered. The command-line tool itself
// does not load the window system: it hands the command over to its sibling
// program that does.
void InstallDialogs();
// Ends what InstallDialogs started, before the program exits: the hooks go,
// and so does the window system's application object it made.
void RemoveDialogs();
// The program's own arguments, for that hand-over.
void RememberArguments(int argc, char** argv);
const std::vector<char*>& RememberedArguments();
int RunPrint(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err);

std::string Utf8(const framework::String& S);
framework::String Utf16(const std::string& S);
// Prints Value as JSON followed by a line end.
void PrintJson(std::ostream& Out, const nlohmann::json& Value);

}  // namespace cli
