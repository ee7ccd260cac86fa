#include "printsys/ipp/ipp_job.h"

#include <algorithm>

#include "printsys/text.h"

namespace printsys::ipp {

Attributes JobAttributes(const DEVMODEW& Block, const DriverCaps& Caps) {
  const Keywords& k = Caps.ipp;
  Attributes o;
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) o.emplace_back(name, value);
  };
  const PaperKeywords* paper = nullptr;
  for (const auto& p : k.papers)
    if (p.number == static_cast<WORD>(Block.dmPaperSize)) paper = &p;
  // User forms and custom sizes go as a custom size named after the form.
  if (paper) {
    add("media", paper->media);
    add("PageSize", paper->choice);
  } else {
    add("media", CustomMediaName(Utf16ToUtf8(SlotText(Block.dmFormName, CCHFORMNAME)),
                                 Block.dmPaperWidth, Block.dmPaperLength));
    if (k.describedSizes)
      add("PageSize", "Custom." + Millimetres(Block.dmPaperWidth) + "x" +
                          Millimetres(Block.dmPaperLength) + "mm");
  }
  // A bin goes only when it differs from the printer's own: the default
  // source stays the printer's to choose, as it is for lp. Where the user's
  // options name a source, a default the server holds may stand for
  // another, so the bin always goes.
  const BinKeywords* bin = nullptr;
  for (const auto& b : k.bins)
    if (b.number == static_cast<WORD>(Block.dmDefaultSource)) bin = &b;
  if (bin && bin->number == k.queueBin && !k.sourceNamed) bin = nullptr;
  if (bin) {
    add("media-source", bin->source);
    add("InputSlot", bin->choice);
  }
  // The server passes the source and borderless margins on to the printer
  // only inside media-col.
  MediaCol col;
  col.width = Block.dmPaperWidth * 10;
  col.length = Block.dmPaperLength * 10;
  col.hasMargins = paper && paper->borderless;
  if (bin) col.source = bin->source;
  add("media-col", FormatMediaCol(col));
  add("orientation-requested", OrientationValue(Block.dmOrientation));
  add("sides", SidesKeyword(Block.dmDuplex));
  if (k.describedDuplex) add("Duplex", DuplexChoice(Block.dmDuplex));
  add("print-color-mode", ColorModeKeyword(Block.dmColor));
  add("ColorModel", Block.dmColor == DMCOLOR_COLOR ? k.colorChoice : k.grayChoice);
  add("printer-resolution", ResolutionText(Block.dmPrintQuality, Block.dmYResolution));
  for (const auto& r : k.resolutions)
    if (r.x == Block.dmPrintQuality && r.y == Block.dmYResolution) {
      add("Resolution", r.choice);
      break;
    }
  add("copies", std::to_string(std::max<int>(1, Block.dmCopies)));
  add("multiple-document-handling", CollationKeyword(Block.dmCollate));
  return o;
}

}  // namespace printsys::ipp
