#include "printsys/winspool.h"

#include <cstdlib>

namespace printsys {
namespace {

DWORD& platformOverride() {
  static DWORD id = 0;
  return id;
}

}  // namespace

DWORD PlatformId() {
  if (platformOverride() != 0) return platformOverride();
  if (const char* s = std::getenv("PRINTSYS_PLATFORM"); s && *s) {
    long v = std::strtol(s, nullptr, 10);
    if (v > 0) return static_cast<DWORD>(v);
  }
  return VER_PLATFORM_WIN32_NT;
}

void SetPlatformId(DWORD Id) { platformOverride() = Id; }

}  // namespace printsys
