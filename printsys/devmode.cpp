/*
 * Translates between dmFields bits and their constant names by scanning kDevModeFields; bits
 * absent from that table yield no name.
 */
#include "printsys/devmode.h"

namespace printsys {

DWORD FieldBit(std::string_view Name) {
  for (const auto& f : kDevModeFields)
    if (Name == f.bitName) return f.bit;
  return 0;
}

std::vector<std::string> FieldNames(DWORD Fields) {
  std::vector<std::string> out;
  for (const auto& f : kDevModeFields)
    if (Fields & f.bit) out.emplace_back(f.bitName);
  return out;
}

}  // namespace printsys
