// The small tables that map IPP keywords onto device-mode numbers and back.
#pragma once

#include <string>
#include <vector>

#include "printsys/devmode.h"

namespace printsys::cups {

// The usual paper number of a standard PWG size name ("iso_a4_210x297mm"),
// 0 when the size has none.
WORD StandardPaperNumber(const std::string& PwgName);
// Its usual English name ("A4", "B5 (JIS)"), empty when it has none.
std::u16string StandardPaperName(const std::string& PwgName);
// A name for a media-source keyword ("Manual Feed", "Tray 3").
std::u16string SourceName(const std::string& Source);
// A number of 257 and up for a size without a usual one, derived from its name
// so it stays the same across runs; Taken lists numbers already given.
WORD StablePaperNumber(const std::string& PwgName, const std::vector<WORD>& Taken);

// Bin numbers for media-source keywords, in the order given: auto 7, manual 4,
// envelope 5, large-capacity 11, the first three trays 1, 2 and 3, others 257 and up.
std::vector<WORD> BinNumbers(const std::vector<std::string>& Sources);

// sides keyword for a dmDuplex value, and back (0 for an unknown keyword).
const char* SidesKeyword(SHORT Duplex);
SHORT DuplexOfSides(const std::string& Sides);

const char* ColorModeKeyword(SHORT Color);
const char* OrientationValue(SHORT Orientation);  // orientation-requested: "3" or "4"
const char* CollationKeyword(SHORT Collate);      // multiple-document-handling

}  // namespace printsys::cups
