// The print system's own settings, read from its environment variables.
#pragma once

#include <stdexcept>
#include <string>

#include "printsys/types.h"

namespace printsys {

// The variable's value, or Fallback when it is unset or empty.
std::string Setting(const char* Name, const std::string& Fallback = {});
// PRINTSYS_STATE_DIR, else a folder under the user's state directory; ""
// when no home folder is known.
std::string StateDirSetting();
// PRINTSYS_SPOOL_DIR, else a folder under the user's data directory; "" when
// no home folder is known.
std::string SpoolDirSetting();

// A setting whose value is not one it takes; the message names the variable,
// the value and what it takes. Never read as some other value instead.
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// PRINTSYS_PLATFORM: a whole number from 1 to 4294967295; 2 when unset.
DWORD PlatformSetting();  // throws SettingError
// PRINTSYS_CUPS_TIMEOUT: seconds, more than 0 and at most 3600; 5 when unset.
double CupsTimeoutSetting();  // throws SettingError
// Checks every setting that takes only some values (PRINTSYS_BACKEND,
// PRINTSYS_PLATFORM, PRINTSYS_CUPS_TIMEOUT), whichever back end runs, so a
// mistyped one is reported when the print system starts.
void CheckSettings();  // throws SettingError naming the first fault

}  // namespace printsys
