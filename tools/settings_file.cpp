// Settings files as the commands use them: --settings FILE, the user's
// default settings file, and why a file could not be loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "component/zmSetPrinter.h"
#include "framework/Filer.h"
#include "framework/FormText.h"
#include "framework/Streams.h"
#include "printsys/state_files.h"
#include "printsys/view.h"
#include "tools/cli.h"

namespace cli {

std::string DefaultSettingsFile() {
  // An empty or relative XDG_CONFIG_HOME is to be ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zmsetprinter/settings";
  const std::string home = printsys::HomeFolder();  // HOME, else the password database's
  if (!home.empty()) return home + "/.config/zmsetprinter/settings";
  return "";
}

std::string RequiredDefaultSettingsFile() {
  std::string file = DefaultSettingsFile();
  if (file.empty())
    throw std::runtime_error(
        "no default settings file: XDG_CONFIG_HOME is not set and no home folder is known "
        "(HOME, the password database)");
  return file;
}

std::string WhyNotLoaded(zm::TzmSetPrinter& C, const std::string& File) {
  if (C.PrintersCount() == 0) return "no printer is installed";
  struct stat st;
  if (::stat(File.c_str(), &st) != 0)
    return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (!S_ISREG(st.st_mode))
    return "not a regular file (a settings file is read from a file, not a pipe or device)";
  // A file in text form says how to turn it into a settings file.
  auto textFormHint = [&]() -> std::string {
    std::ifstream in(File, std::ios::binary);
    std::string head(6, '\0');
    in.read(head.data(), 6);
    if (head != "object") return "";
    return "; it is in text form, which 'convert --to binary' turns into a settings file";
  };
  // Read again onto a scratch component, for the fault itself.
  try {
    framework::TMemoryStream m(framework::ReadFileBounded(Utf16(File)));
    zm::TzmSetPrinter probe(nullptr);
    framework::ReadComponent(m, &probe);
  } catch (const framework::EReadError& e) {
    if (st.st_size > framework::kMaxStreamFileBytes) return e.what();
    return std::string("not a settings file of this component (") + e.what() + ")" + textFormHint();
  } catch (const std::exception& e) {
    return std::string("not a settings file of this component (") + e.what() + ")" + textFormHint();
  }
  return "not a settings file of this component";
}

namespace {

// Whether Stored binds an installed printer: the text contains the name of
// one that is not hidden, compared in ASCII upper case, as binding does.
bool boundInstalled(zm::TzmSetPrinter& C, const std::string& Stored) {
  const framework::String text = framework::UpperCaseAscii(Utf16(Stored));
  for (const auto& n : *C.PrinterList())
    if (text.find(framework::UpperCaseAscii(n)) != framework::String::npos) return true;
  return false;
}

}  // namespace

void LoadSettings(zm::TzmSetPrinter& C, const std::string& File) {
  RequirePrintSystem(C);
  if (C.LoadFromFile(Utf16(File))) return;
  std::string why = "cannot load the settings file " + File + ": ";
  // Loading binds the default printer in place of one that is gone; without
  // a default printer that fails, and the file itself is sound.
  if (const std::string stored = StoredPrinterName(File);
      !stored.empty() && C.PrintersCount() > 0 && printsys::view::DefaultPrinter().empty() &&
      !boundInstalled(C, stored))
    throw std::runtime_error(why + "its printer '" + stored +
                             "' is not installed and there is no default printer to use "
                             "instead; the installed printers are " +
                             InstalledPrinters(C));
  why += WhyNotLoaded(C, File);
  // Every command starts from the default file: name the way past it.
  if (C.PrintersCount() > 0 && File == DefaultSettingsFile())
    why += "; 'zmsetprinter set --reset-default' removes it, --settings FILE reads another";
  throw std::runtime_error(why);
}

namespace {

void makeSettingsFolder(const std::string& File) {
  const std::filesystem::path folder = std::filesystem::path(File).parent_path();
  std::string why;
  if (!printsys::MakePrivateFolders(folder.string(), "the settings folder", why))
    throw std::runtime_error(why);
}

}  // namespace

void LockSettings(std::optional<framework::TFileUpdateLock>& Lock, const std::string& File,
                  bool MakeFolder) {
  if (File.empty()) return;
  if (MakeFolder) makeSettingsFolder(File);
  Lock.emplace(Utf16(File));
}

void SaveSettings(zm::TzmSetPrinter& C, const std::string& File, bool MakeFolder) {
  if (MakeFolder) makeSettingsFolder(File);
  if (!C.SaveToFile(Utf16(File)))
    throw std::runtime_error("could not write the settings file " + File +
                             (C.PrintersCount() == 0 ? " (no printer is installed)" : ""));
}

std::string StoredPrinterName(const std::string& File) {
  std::string published;
  try {
    framework::TMemoryStream m(framework::ReadFileBounded(Utf16(File)));
    if (!framework::IsBinaryForm(m.Bytes())) return "";
    framework::TBinaryObjectReader r(m);
    r.ReadSignature();
    r.ReadComponentHeader();
    std::string name;
    std::int64_t at = 0;
    // The stored values' printer text is what the component binds by; the
    // published name, read first, stands in when they lack it.
    while (r.ReadPropertyName(name, at)) {
      const bool design = name == "DesignValue" && r.NextValue() == framework::vaList;
      if (design) r.ReadValue();
      if (design || name == "PrinterName") {
        const std::int64_t tagAt = r.Offset();
        const framework::TValueType tag = r.ReadValue();
        const std::string text = Utf8(framework::DecodeString(r.ReadStringPayload(tag, tagAt)));
        if (design) return text;
        published = text;
        continue;
      }
      r.SkipValue();
    }
  } catch (const std::exception&) {
    // What was found before the fault stands.
  }
  return published;
}

bool SayMissingPrinter(zm::TzmSetPrinter& C, const std::string& File, std::ostream& Err) {
  const std::string stored = StoredPrinterName(File);
  if (stored.empty() || boundInstalled(C, stored)) return false;
  RequireBound(C);
  Err << "zmsetprinter: the printer of the settings file " << File << ", '" << stored
      << "', is not installed; using the default printer '" << Utf8(C.PrinterName())
      << "' with the file's orientation, paper and bin, its other settings that printer's "
         "defaults\n";
  return true;
}

std::string StartSettings(zm::TzmSetPrinter& C, const Args& A, const std::string& File,
                          bool Required, std::ostream& Err, MissingPrinter Missing) {
  std::string read = File;
  if (File.empty()) {
    const std::string def = DefaultSettingsFile();
    struct stat st;
    if (!def.empty() && ::stat(def.c_str(), &st) == 0) read = def;
  } else if (!Required && ::access(File.c_str(), F_OK) != 0 && errno == ENOENT) {
    read.clear();  // a new file: start from the printer
  }
  if (read.empty()) {
    BindPrinter(C, A, Err);
    return read;
  }
  RequirePrintSystem(C);
  // Whether the file's printer is here is known before the file is loaded:
  // loading it binds the default printer in its place (and fails when there
  // is none).
  const std::string stored = StoredPrinterName(read);
  const bool missing = !stored.empty() && !boundInstalled(C, stored);
  if (missing && !A.Has("--printer") && Missing != MissingPrinter::Show) {
    const std::string why =
        "the printer of the settings file " + read + ", '" + stored + "', is not installed";
    if (Missing == MissingPrinter::Rewrite)
      throw std::runtime_error(why +
                               "; the file is left as it is (--printer NAME binds it to another "
                               "printer; the installed printers are " +
                               InstalledPrinters(C) + ")");
    throw std::runtime_error(why +
                             "; nothing was printed (--printer NAME prints elsewhere with the "
                             "file's orientation, paper and bin; the installed printers are " +
                             InstalledPrinters(C) + ")");
  }
  LoadSettings(C, read);
  // --printer chooses the printer afterwards; the file's orientation, paper
  // and bin carry over as they do when a saved printer is missing.
  if (A.Has("--printer")) {
    BindPrinter(C, A, Err);
    if (missing)
      Err << "zmsetprinter: the printer of the settings file " << read << ", '" << stored
          << "', is not installed; '" << Utf8(C.PrinterName())
          << "' (--printer) takes the file's orientation, paper and bin\n";
    return read;
  }
  if (!missing) {
    RequireBound(C);
    return read;
  }
  SayMissingPrinter(C, read, Err);
  return read;
}

}  // namespace cli
