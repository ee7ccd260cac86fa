// IPP's names for the settings of a block, apart from any print system's
// transport: keyword tables, PWG media names both ways, media-col.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printsys/devmode.h"

namespace printsys::ipp {

// Attribute or option names with their values, in the order they go.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// sides keyword for a dmDuplex value, and back (0 for an unknown keyword).
const char* SidesKeyword(SHORT Duplex);
SHORT DuplexOfSides(std::string_view Sides);
// A printer description's Duplex choice ("DuplexNoTumble"), and back.
const char* DuplexChoice(SHORT Duplex);
SHORT DuplexOfChoice(std::string_view Choice);
// print-color-mode, and back (0 for an unknown keyword).
const char* ColorModeKeyword(SHORT Color);
SHORT ColorOfMode(std::string_view Mode);
// orientation-requested: "3" or "4", and back (0 for others).
const char* OrientationValue(SHORT Orientation);
SHORT OrientationOfValue(std::string_view Value);
// multiple-document-handling, and back (0 for others).
const char* CollationKeyword(SHORT Collate);
SHORT CollateOfHandling(std::string_view Handling);

// The usual paper number of a standard PWG size name ("iso_a4_210x297mm"),
// 0 when the size has none; and the standard name of a usual paper number,
// empty for none.
WORD StandardPaperNumber(std::string_view PwgName);
std::string StandardMediaName(WORD Number);
// Its usual English name ("A4", "B5 (JIS)"), empty when it has none.
std::u16string StandardPaperName(std::string_view PwgName);

// Tenths of a millimetre as millimetres: 1234 is "123.4".
std::string Millimetres(int Tenths);
// A PWG self-describing name for a size in tenths of a millimetre:
// "custom_NAME_210x297mm"; characters a keyword cannot hold become '-'.
std::string CustomMediaName(std::string_view Name, int Width, int Length);
// The size a PWG self-describing name gives ("iso_a4_210x297mm",
// "na_letter_8.5x11in"), in tenths of a millimetre; false for a name that
// is not one.
bool MediaSizeOfName(std::string_view PwgName, int& Width, int& Length);

// printer-resolution as written in options: "300dpi", "600x300dpi"; and back.
std::string ResolutionText(int X, int Y);
bool ParseResolutionText(std::string_view Text, int& X, int& Y);

// A media-col collection as an option value. Sizes and margins in
// hundredths of a millimetre; margins only when hasMargins (left, top,
// right, bottom).
struct MediaCol {
  int width = 0, length = 0;
  bool hasMargins = false;
  int margins[4] = {0, 0, 0, 0};
  std::string source;  // media-source, empty for none
};
std::string FormatMediaCol(const MediaCol& Col);

// What a print system's printer calls its papers, bins and resolutions, for
// the job's attributes: the side table of a printer's capabilities.
struct PaperKeywords {
  WORD number = 0;
  std::string media;   // the PWG media name
  std::string choice;  // the printer description's PageSize choice, empty without one
  bool borderless = false;
};
struct BinKeywords {
  WORD number = 0;
  std::string source;  // media-source
  std::string choice;  // the description's InputSlot choice, empty without one
};
struct ResolutionKeywords {
  int x = 0, y = 0;
  std::string choice;  // the description's Resolution choice, empty without one
};
struct Keywords {
  std::vector<PaperKeywords> papers;
  std::vector<BinKeywords> bins;
  std::vector<ResolutionKeywords> resolutions;
  // The printer's own default source: a job naming it leaves the source to
  // the printer, unless the user's options name a source (sourceNamed).
  WORD queueBin = 0;
  bool sourceNamed = false;
  bool describedSizes = false;          // the description has a PageSize option
  bool describedDuplex = false;         // and a Duplex option
  std::string grayChoice, colorChoice;  // its ColorModel choices
};

}  // namespace printsys::ipp
