// What a queue's printer description file says that its IPP attributes do
// not: the description's own choice names (PageSize "w81h252", InputSlot
// "Roll2", Resolution "120x60dpi") and their texts, in the user's language
// where the file has it. The server builds its IPP attributes from the same
// file, so sizes and sources are matched to them by measure and by name.
#pragma once

#include <string>
#include <vector>

namespace printsys::cups {

struct PpdChoice {
  std::string name;  // the choice keyword, as jobs and lpoptions name it
  std::string text;  // its text (UTF-8), translated where the file has it
};

struct PpdSize : PpdChoice {
  double width = 0, length = 0;  // points
  double area[4] = {};           // imageable area: left, bottom, right, top in points
  bool hasArea = false;
};

struct PpdDescription {
  bool present = false;
  // The server's rendering of an IPP printer's attributes rather than a
  // description of its own: its texts add nothing to the IPP ones.
  bool generated = false;
  std::vector<PpdSize> sizes;  // PageSize
  std::vector<PpdChoice> slots, resolutions, colorModels, duplex;
  std::string defaultSize, defaultSlot, defaultResolution, defaultColorModel, defaultDuplex;
  // The custom page size's range (width, length) in points, from
  // *ParamCustomPageSize and *MaxMediaWidth/*MaxMediaHeight (the tighter
  // where both speak); 0 where the file gives none.
  double customMin[2] = {}, customMax[2] = {};
};

// Reads a description file's text. Language ("fr_CA", "fr"; empty for
// none) chooses the translations the file holds.
PpdDescription ParsePpd(const std::string& Text, const std::string& Language);

// The user's language for descriptions: LC_ALL, LC_MESSAGES or LANG without
// its encoding ("de_DE"); empty for C and POSIX.
std::string DescriptionLanguage();

// The size the description calls Name, null for none.
const PpdSize* PpdSizeNamed(const PpdDescription& D, const std::string& Name);
// A resolution choice as pixels per inch ("600dpi", "360x180dpi"); false for
// another kind of name.
bool ParseResolution(const std::string& Text, int& X, int& Y);
// Whether a ColorModel choice prints in shades of grey ("Gray", "KGray").
bool IsGrayColorModel(const std::string& Choice);

}  // namespace printsys::cups
