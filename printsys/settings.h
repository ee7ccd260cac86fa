// The print system's own settings, read from its environment variables.
#pragma once

#include <string>

namespace printsys {

// The variable's value, or Fallback when it is unset or empty.
std::string Setting(const char* Name, const std::string& Fallback = {});
// PRINTSYS_STATE_DIR, else a folder under the user's state directory; ""
// when no home folder is known.
std::string StateDirSetting();
// PRINTSYS_SPOOL_DIR, else a folder under the user's data directory; "" when
// no home folder is known.
std::string SpoolDirSetting();

}  // namespace printsys
