#include "printsys/settings.h"

#include <cstdlib>

#include "printsys/state_files.h"

namespace printsys {
namespace {

// XDG_*_HOME when it is absolute, else the conventional folder under the
// user's home; "" when no home is known (never a shared folder instead).
std::string userDir(const char* XdgVar, const char* HomeSuffix) {
  std::string base = Setting(XdgVar);
  if (base.empty() || base[0] != '/') {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + HomeSuffix;
  }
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
  const std::string data = userDir("XDG_DATA_HOME", "/.local/share");
  return Setting("PRINTSYS_SPOOL_DIR", data.empty() ? data : data + "/spool");
}

}  // namespace printsys
