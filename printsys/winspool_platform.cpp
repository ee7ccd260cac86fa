#include "printsys/winspool.h"

#include "printsys/settings.h"

namespace printsys {
namespace {

DWORD& platformOverride() {
  static DWORD id = 0;
  return id;
}

}  // namespace

DWORD PlatformId() {
  if (platformOverride() != 0) return platformOverride();
  try {
    return PlatformSetting();
  } catch (const SettingError&) {
    // Starting the print system reports the setting; until then no platform
    // with spooler forms is assumed, so nothing is changed on a guess.
    return 0;
  }
}

void SetPlatformId(DWORD Id) { platformOverride() = Id; }

}  // namespace printsys
