// The small tables that map IPP keywords onto device-mode numbers and back.
#pragma once

#include <string>
#include <vector>

#include "printsys/devmode.h"
#include "printsys/ipp/ipp_names.h"

namespace printsys::cups {

using ipp::StandardPaperName;
using ipp::StandardPaperNumber;
// A name for a media-source keyword ("Manual Feed", "Tray 3").
std::u16string SourceName(const std::string& Source);
// A number of 257 and up for a size without a usual one, derived from its name
// so it stays the same across runs; Taken lists numbers already given.
WORD StablePaperNumber(const std::string& PwgName, const std::vector<WORD>& Taken);

// Bin numbers for media-source keywords, in the order given: auto 7, manual 4,
// envelope 5, large-capacity 11, the first three trays 1, 2 and 3, others 257 and up.
std::vector<WORD> BinNumbers(const std::vector<std::string>& Sources);

using ipp::CollationKeyword;
using ipp::ColorModeKeyword;
using ipp::DuplexOfSides;
using ipp::OrientationValue;
using ipp::SidesKeyword;

}  // namespace printsys::cups
