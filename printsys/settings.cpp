#include "printsys/settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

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

[[noreturn]] void refuse(const char* Name, const std::string& Value, const std::string& Takes) {
  throw SettingError(std::string(Name) + ": '" + Value + "' is not " + Takes);
}

// The whole of Text as a number; no sign, space or other text around it.
template <typename T>
bool wholeNumber(const std::string& Text, T& Out) {
  if (Text.empty() || Text[0] < '0' || Text[0] > '9') return false;
  const char* end = Text.data() + Text.size();
  const auto r = std::from_chars(Text.data(), end, Out);
  return r.ec == std::errc() && r.ptr == end;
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

DWORD PlatformSetting() {
  const std::string s = Setting("PRINTSYS_PLATFORM");
  if (s.empty()) return 2;
  unsigned long long v = 0;
  if (!wholeNumber(s, v) || v < 1 || v > std::numeric_limits<DWORD>::max())
    refuse("PRINTSYS_PLATFORM", s,
           "a platform identifier (a whole number from 1 to 4294967295; 2 has spooler forms)");
  return static_cast<DWORD>(v);
}

double CupsTimeoutSetting() {
  const std::string s = Setting("PRINTSYS_CUPS_TIMEOUT");
  if (s.empty()) return 5;
  double v = 0;
  // Decimal digits with an optional fraction, read the same in every locale.
  const bool plain = s.find_first_not_of("0123456789.") == std::string::npos;
  if (!plain || !wholeNumber(s, v) || !std::isfinite(v) || v <= 0 || v > 3600)
    refuse("PRINTSYS_CUPS_TIMEOUT", s,
           "a time-out (seconds, more than 0 and at most 3600, such as 5 or 0.5)");
  return v;
}

void CheckSettings() {
  const std::string kind = Setting("PRINTSYS_BACKEND", "auto");
  if (kind != "virtual" && kind != "cups" && kind != "auto")
    throw SettingError("PRINTSYS_BACKEND: unknown back end '" + kind +
                       "' (expected virtual, cups or auto)");
  PlatformSetting();
  CupsTimeoutSetting();
}

}  // namespace printsys
