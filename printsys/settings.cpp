#include "printsys/settings.h"

#include <cstdlib>

namespace printsys {
namespace {

// XDG_*_HOME, else the conventional folder under HOME.
std::string userDir(const char* XdgVar, const char* HomeSuffix) {
  std::string base = Setting(XdgVar);
  if (base.empty()) base = Setting("HOME", "/tmp") + HomeSuffix;
  return base + "/zmsetprinter";
}

}  // namespace

std::string Setting(const char* Name, const std::string& Fallback) {
  const char* v = std::getenv(Name);
  return v && *v ? std::string(v) : Fallback;
}

std::string StateDirSetting() {
  return Setting("PRINTSYS_STATE_DIR", userDir("XDG_STATE_HOME", "/.local/state"));
}

std::string SpoolDirSetting() {
  return Setting("PRINTSYS_SPOOL_DIR", userDir("XDG_DATA_HOME", "/.local/share") + "/spool");
}

}  // namespace printsys
