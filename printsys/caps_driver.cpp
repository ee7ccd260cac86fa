/*
 * Builds, repairs and measures printer settings blocks from one capability record and the list of
 * papers made from it at construction. FillDefaults writes a complete block, and Merge corrects a
 * caller's block in place, falling back on the same defaults. Metrics puts a copy through the base
 * class's MergedBlock, which calls both, and turns the resulting paper, orientation and resolution
 * into pixels. Both block writers end by stamping the private header. Nothing here changes the
 * driver after construction, so its methods need no order of calls.
 */
#include "printsys/caps_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace printsys {
namespace {

// The driver's private bytes start with this header; the rest is opaque
// driver state that merges keep as it is.
constexpr char kPrivateMagic[4] = {'V', 'P', 'D', '1'};
// Magic (4 bytes), extra size (2), driver version (2) and name hash (4) add up to 12; writePrivate
// relies on these offsets.
constexpr std::size_t kPrivateHeader = 12;

// Each code unit is mixed in whole, not byte by byte, so an ASCII name hashes alike as a narrow
// and as a UTF-16 string. The product wraps at 32 bits.
template <typename Units>
std::uint32_t fnv1a(const Units& s) {
  std::uint32_t h = 2166136261u;
  for (auto c : s) {
    // Going through the unsigned type stops sign extension: a signed char holding 0xE9 would
    // otherwise enter as 0xFFFFFFE9 and make the hash depend on the platform's char.
    h ^= static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
    h *= 16777619u;
  }
  return h;
}

// slotLength counts characters, not bytes. A longer name is cut to leave room for the terminator:
// a slot of 32 keeps 31 characters. Clearing first leaves no remains of an older name.
void putName(WCHAR* slot, std::size_t slotLength, const std::u16string& name) {
  std::memset(slot, 0, slotLength * sizeof(WCHAR));
  std::size_t n = std::min(name.size(), slotLength - 1);
  std::memcpy(slot, name.data(), n * sizeof(WCHAR));
}

}  // namespace

// An inch is 254 tenths of a millimetre: 2100 at 600 dpi gives 4960.6, rounded to 4961.
int ToPixels(long TenthsMm, int Dpi) {
  return static_cast<int>(std::lround(static_cast<double>(TenthsMm) * Dpi / 254.0));
}

void TurnMarginsLandscape(int m[4]) {
  // All four are read first because the array is rewritten in place. {10, 20, 30, 40} becomes {20,
  // 30, 40, 10}.
  const int l = m[0], t = m[1], r = m[2], b = m[3];
  m[0] = t;
  m[1] = r;
  m[2] = b;
  m[3] = l;
}

std::uint32_t NameHash(const std::u16string& Name) { return fnv1a(Name); }
std::uint32_t NameHash(const std::string& Name) { return fnv1a(Name); }

// The loop reads c_.papers because Caps has been moved from by then. Own papers go in first, so
// findPaper prefers them when a user form has the same number.
CapsDriver::CapsDriver(DriverCaps Caps, std::vector<PaperInfo> UserForms) : c_(std::move(Caps)) {
  for (const auto& p : c_.papers) papers_.push_back(p.info);
  if (c_.customSizes)
    for (auto& f : UserForms) papers_.push_back(std::move(f));
}

std::vector<PaperInfo> CapsDriver::Papers() const { return papers_; }

std::vector<std::pair<int, int>> CapsDriver::Resolutions() const {
  std::vector<std::pair<int, int>> out{{c_.resolutionX, c_.resolutionY}};
  for (const auto& r : c_.resolutions)
    if (r != out.front()) out.push_back(r);
  return out;
}

// The pointer refers into papers_ and lives only as long as the driver.
const PaperInfo* CapsDriver::findPaper(WORD Number) const {
  for (const auto& p : papers_)
    if (p.number == Number) return &p;
  return nullptr;
}

const DriverPaper* CapsDriver::ownPaper(WORD Number) const {
  for (const auto& p : c_.papers)
    if (p.info.number == Number) return &p;
  return nullptr;
}

// Extra space too small for the header is left alone. Bytes beyond the header are not touched, so
// they stay zero after FillDefaults and keep the caller's content after Merge.
void CapsDriver::writePrivate(DEVMODEW* Block) const {
  if (c_.driverExtra < kPrivateHeader) return;
  auto* extra = reinterpret_cast<BYTE*>(Block) + sizeof(DEVMODEW);
  std::memcpy(extra, kPrivateMagic, 4);
  WORD size = c_.driverExtra;
  std::memcpy(extra + 4, &size, 2);
  WORD version = c_.driverVersion;
  std::memcpy(extra + 6, &version, 2);
  std::uint32_t h = NameHash(c_.name);
  std::memcpy(extra + 8, &h, 4);
}

void CapsDriver::FillDefaults(DEVMODEW* Block) const {
  std::memset(Block, 0, BlockSize());
  putName(Block->dmDeviceName, CCHDEVICENAME, c_.name);
  Block->dmSpecVersion = DM_SPECVERSION;
  Block->dmDriverVersion = c_.driverVersion;
  Block->dmSize = sizeof(DEVMODEW);
  Block->dmDriverExtra = c_.driverExtra;
  // The length and width bits are left out because the default paper is chosen by number; with
  // both set, Merge would take the block as asking for a custom size.
  Block->dmFields = c_.fields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  const DriverDefaults& d = c_.defaults;
  Block->dmOrientation = d.orientation;
  Block->dmPaperSize = d.paper;
  const PaperInfo* paper = findPaper(static_cast<WORD>(d.paper));
  Block->dmPaperLength = static_cast<SHORT>(paper ? paper->height : 0);
  Block->dmPaperWidth = static_cast<SHORT>(paper ? paper->width : 0);
  Block->dmScale = 100;
  Block->dmCopies = d.copies;
  Block->dmDefaultSource = d.bin;
  Block->dmPrintQuality = static_cast<SHORT>(c_.resolutionX);
  Block->dmColor = (c_.fields & DM_COLOR) ? d.color : DMCOLOR_MONOCHROME;
  Block->dmDuplex = (c_.fields & DM_DUPLEX) ? d.duplex : DMDUP_SIMPLEX;
  Block->dmYResolution = static_cast<SHORT>(c_.resolutionY);
  Block->dmTTOption = 2;
  Block->dmCollate = (c_.fields & DM_COLLATE) ? d.collate : DMCOLLATE_FALSE;
  if (paper) putName(Block->dmFormName, CCHFORMNAME, paper->name);
  Block->dmLogPixels = static_cast<WORD>(c_.resolutionX);
  writePrivate(Block);
}

LONG CapsDriver::Merge(DEVMODEW* Block, std::size_t Available) const {
  // The order matters: Available is checked before dmSize and dmDriverExtra are read, and nothing
  // is written until all checks pass.
  if (!Block || Available < sizeof(DEVMODEW) || Block->dmSize != sizeof(DEVMODEW) ||
      Block->dmDriverExtra != c_.driverExtra || Available < BlockSize())
    return -1;

  // Kept because dmFields is overwritten below. Only the paper length, paper width and Y
  // resolution bits are consulted; other values are judged by their content even when their bit is
  // unset.
  const DWORD in = Block->dmFields;
  const DriverDefaults& d = c_.defaults;
  const DWORD f = c_.fields;

  putName(Block->dmDeviceName, CCHDEVICENAME, c_.name);
  Block->dmSpecVersion = DM_SPECVERSION;
  Block->dmDriverVersion = c_.driverVersion;

  // The pattern for most settings below: an unsupported one gets a neutral value, a supported one
  // with a bad value gets the driver's default.
  if (!(f & DM_ORIENTATION) ||
      (Block->dmOrientation != DMORIENT_PORTRAIT && Block->dmOrientation != DMORIENT_LANDSCAPE))
    Block->dmOrientation = (f & DM_ORIENTATION) ? d.orientation : DMORIENT_PORTRAIT;

  // Paper: a custom length and width rule when the caller asked for them (or
  // chose the user size) and the driver takes custom sizes; otherwise the
  // paper number rules and the length and width follow it. A custom size
  // outside the driver's range goes back to the default paper.
  const bool customBits = (in & DM_PAPERLENGTH) && (in & DM_PAPERWIDTH);
  const bool wantsCustom = customBits || Block->dmPaperSize == DMPAPER_USER;
  const bool customOk =
      c_.customSizes && (f & DM_PAPERSIZE) && Block->dmPaperLength > 0 && Block->dmPaperWidth > 0;
  const PaperInfo* paper =
      (f & DM_PAPERSIZE) ? findPaper(static_cast<WORD>(Block->dmPaperSize)) : nullptr;
  DWORD outFields = f & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  // A size equal to that of the paper named by number is not custom: a 2100 by 2970 paper asked
  // for with those same measures keeps its number and name.
  bool custom =
      wantsCustom && customOk &&
      (!paper || paper->width != Block->dmPaperWidth || paper->height != Block->dmPaperLength);
  if (custom) {
    const LONG w = Block->dmPaperWidth, h = Block->dmPaperLength;
    // The limits are inclusive, width against index 0 and length against index 1, whatever the
    // orientation. Clearing paper as well makes the default paper win over the number the caller
    // gave.
    if (w < c_.customMin[0] || w > c_.customMax[0] || h < c_.customMin[1] || h > c_.customMax[1]) {
      custom = false;
      paper = nullptr;
    }
  }
  if (custom) {
    // Marking the block with the user size lets a later merge, such as the one in Metrics,
    // recognise the custom size again.
    Block->dmPaperSize = DMPAPER_USER;
    outFields |= f & (DM_PAPERLENGTH | DM_PAPERWIDTH);
    if (Block->dmFormName[0] == 0) putName(Block->dmFormName, CCHFORMNAME, u"Custom");
  } else {
    if (!paper) paper = findPaper(static_cast<WORD>(d.paper));
    Block->dmPaperSize = static_cast<SHORT>(paper->number);
    Block->dmPaperLength = static_cast<SHORT>(paper->height);
    Block->dmPaperWidth = static_cast<SHORT>(paper->width);
    putName(Block->dmFormName, CCHFORMNAME, paper->name);
  }
  Block->dmFields = outFields;

  Block->dmScale = (f & DM_SCALE) && Block->dmScale >= 10 && Block->dmScale <= 400
                       ? Block->dmScale
                       : static_cast<SHORT>(100);
  // Too many copies are not cut to the maximum: with a maximum of 99, asking for 150 gives the
  // default count.
  if (!(f & DM_COPIES) || Block->dmCopies < 1 || Block->dmCopies > c_.maxCopies)
    Block->dmCopies = (f & DM_COPIES) ? d.copies : static_cast<SHORT>(1);

  bool binOk = false;
  for (const auto& b : c_.bins)
    binOk = binOk || b.number == static_cast<WORD>(Block->dmDefaultSource);
  if (!(f & DM_DEFAULTSOURCE) || !binOk) Block->dmDefaultSource = d.bin;

  // A resolution the printer offers stays; any other becomes its default.
  // A lone dmPrintQuality names a square one.
  const int wantX = Block->dmPrintQuality;
  // A quality of 600 without the Y bit asks for 600 by 600.
  const int wantY =
      (in & DM_YRESOLUTION) && Block->dmYResolution > 0 ? Block->dmYResolution : wantX;
  bool resolutionOk = false;
  if (f & DM_PRINTQUALITY)
    for (const auto& [x, y] : c_.resolutions)
      resolutionOk = resolutionOk || (x == wantX && y == wantY);
  // Both axes are replaced together, so a block never mixes a requested X with a default Y.
  Block->dmPrintQuality = static_cast<SHORT>(resolutionOk ? wantX : c_.resolutionX);
  Block->dmYResolution = static_cast<SHORT>(resolutionOk ? wantY : c_.resolutionY);
  if (!(f & DM_COLOR) || (Block->dmColor != DMCOLOR_MONOCHROME && Block->dmColor != DMCOLOR_COLOR))
    Block->dmColor = (f & DM_COLOR) ? d.color : DMCOLOR_MONOCHROME;
  if (!(f & DM_DUPLEX) || Block->dmDuplex < DMDUP_SIMPLEX || Block->dmDuplex > DMDUP_HORIZONTAL)
    Block->dmDuplex = (f & DM_DUPLEX) ? d.duplex : DMDUP_SIMPLEX;
  if (Block->dmTTOption < 1 || Block->dmTTOption > 4) Block->dmTTOption = 2;
  if (!(f & DM_COLLATE) ||
      (Block->dmCollate != DMCOLLATE_FALSE && Block->dmCollate != DMCOLLATE_TRUE))
    Block->dmCollate = (f & DM_COLLATE) ? d.collate : DMCOLLATE_FALSE;
  // A custom size may keep the caller's form name, which need not be terminated.
  Block->dmFormName[CCHFORMNAME - 1] = 0;
  Block->dmLogPixels = static_cast<WORD>(Block->dmPrintQuality);
  writePrivate(Block);
  return 1;
}

DeviceMetrics CapsDriver::Metrics(const DEVMODEW* Block) const {
  std::vector<BYTE> copy;
  // A null Block yields the defaults. Any other must really have BlockSize bytes, since that is
  // what is claimed for it. The result can be ignored because a refused block leaves the defaults
  // in copy.
  MergedBlock(Block, Block ? BlockSize() : 0, copy);
  const auto* b = reinterpret_cast<const DEVMODEW*>(copy.data());
  long w = b->dmPaperWidth, h = b->dmPaperLength;
  // The driver's own papers keep their own margins; user forms and custom
  // sizes keep the custom-size ones.
  int m[4];
  const DriverPaper* own = ownPaper(static_cast<WORD>(b->dmPaperSize));
  std::memcpy(m, own ? own->margins : c_.customMargins, sizeof m);
  // Size and margins turn together before conversion, so rx applies to the width of the page as
  // turned.
  if (b->dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(w, h);
    TurnMarginsLandscape(m);
  }
  // The merged block holds a resolution of the printer's.
  const int rx = b->dmPrintQuality > 0 ? b->dmPrintQuality : c_.resolutionX;
  const int ry = b->dmYResolution > 0 ? b->dmYResolution : c_.resolutionY;
  DeviceMetrics dm;
  dm.logPixelsX = rx;
  dm.logPixelsY = ry;
  dm.bitsPixel = c_.bitsPerPixel;
  dm.planes = c_.planes;
  // A paper narrower than one pixel is still a page of one pixel.
  dm.physicalWidth = std::max(1, ToPixels(w, rx));
  dm.physicalHeight = std::max(1, ToPixels(h, ry));
  dm.physicalOffsetX = ToPixels(m[0], rx);
  dm.physicalOffsetY = ToPixels(m[1], ry);
  // Taking rounded margins from the rounded width makes the parts add up exactly: 4961 less 99 on
  // each side leaves 4763. Margins wider than the page still leave one pixel.
  dm.horzRes = std::max(1, dm.physicalWidth - dm.physicalOffsetX - ToPixels(m[2], rx));
  dm.vertRes = std::max(1, dm.physicalHeight - dm.physicalOffsetY - ToPixels(m[3], ry));
  return dm;
}

}  // namespace printsys
