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
#include "framework/Streams.h"
#include "printsys/state_files.h"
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

std::string WhyNotLoaded(zm::TzmSetPrinter& C, const std::string& File) {
  if (C.PrintersCount() == 0) return "no printer is installed";
  struct stat st;
  if (::stat(File.c_str(), &st) != 0)
    return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (!S_ISREG(st.st_mode))
    return "not a regular file (a settings file is read from a file, not a pipe or device)";
  // Read again onto a scratch component, for the fault itself.
  try {
    framework::TMemoryStream m(framework::ReadFileBounded(Utf16(File)));
    zm::TzmSetPrinter probe(nullptr);
    framework::ReadComponent(m, &probe);
  } catch (const framework::EReadError& e) {
    if (st.st_size > framework::kMaxStreamFileBytes) return e.what();
    return std::string("not a settings file of this component (") + e.what() + ")";
  } catch (const std::exception& e) {
    std::string why = std::string("not a settings file of this component (") + e.what() + ")";
    std::ifstream in(File, std::ios::binary);
    std::string head(6, '\0');
    in.read(head.data(), 6);
    if (head == "object")
      why += "; it is in text form, which 'convert --to binary' turns into a settings file";
    return why;
  }
  return "not a settings file of this component";
}

void LoadSettings(zm::TzmSetPrinter& C, const std::string& File) {
  RequirePrintSystem();
  if (!C.LoadFromFile(Utf16(File)))
    throw std::runtime_error("cannot load the settings file " + File + ": " +
                             WhyNotLoaded(C, File));
}

void SaveSettings(zm::TzmSetPrinter& C, const std::string& File, bool MakeFolder) {
  if (MakeFolder) {
    const std::filesystem::path folder = std::filesystem::path(File).parent_path();
    std::string why;
    if (!printsys::MakePrivateFolders(folder.string(), "the settings folder", why))
      throw std::runtime_error(why);
  }
  if (!C.SaveToFile(Utf16(File)))
    throw std::runtime_error("could not write the settings file " + File +
                             (C.PrintersCount() == 0 ? " (no printer is installed)" : ""));
}

std::string StartSettings(zm::TzmSetPrinter& C, const Args& A, const std::string& File,
                          bool Required) {
  std::string read = File;
  if (File.empty()) {
    const std::string def = DefaultSettingsFile();
    struct stat st;
    if (!def.empty() && ::stat(def.c_str(), &st) == 0) read = def;
  } else if (!Required && ::access(File.c_str(), F_OK) != 0 && errno == ENOENT) {
    read.clear();  // a new file: start from the printer
  }
  if (!read.empty()) LoadSettings(C, read);
  // --printer chooses the printer afterwards; the file's orientation, paper
  // and bin carry over as they do when a saved printer is missing.
  if (read.empty() || A.Has("--printer")) BindPrinter(C, A);
  return read;
}

}  // namespace cli
