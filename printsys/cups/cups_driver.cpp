#include "printsys/cups/cups_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "printsys/text.h"

namespace printsys::cups {
namespace {

virt::PrinterDescription describe(const QueueCaps& c) {
  virt::PrinterDescription p;
  p.name = c.name;
  p.driver = c.makeAndModel;
  p.port = c.uri;
  p.driverVersion = kCupsDriverVersion;
  p.driverExtra = kCupsDriverExtra;
  p.fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
             DM_TTOPTION | DM_FORMNAME;
  if (c.customSizes) p.fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  if (!c.bins.empty()) p.fields |= DM_DEFAULTSOURCE;
  if (c.color) p.fields |= DM_COLOR;
  if (c.duplex) p.fields |= DM_DUPLEX;
  if (c.collate) p.fields |= DM_COLLATE;
  p.resolutionX = c.resolutionX;
  p.resolutionY = c.resolutionY;
  p.bitsPerPixel = c.color ? 24 : 1;
  p.planes = 1;
  for (const auto& q : c.papers) p.papers.push_back(q.info);
  for (const auto& b : c.bins) p.bins.push_back(b.info);
  p.customSizes = c.customSizes;
  p.maxCopies = std::max(1, std::min(c.maxCopies, 32767));
  p.defaults.paper = static_cast<SHORT>(c.defaultPaper);
  p.defaults.bin = static_cast<SHORT>(c.defaultBin);
  p.defaults.color = c.color ? c.defaultColor : DMCOLOR_MONOCHROME;
  p.defaults.duplex = c.duplex ? c.defaultDuplex : DMDUP_SIMPLEX;
  p.defaults.collate = c.collate ? c.defaultCollate : DMCOLLATE_FALSE;
  return p;
}

int toPixels(long tenthsMm, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(tenthsMm) * dpi / 254.0));
}

}  // namespace

CupsDriver::CupsDriver(QueueCaps Caps, std::vector<PaperInfo> UserForms)
    : VirtualDriver(describe(Caps), std::move(UserForms)), caps_(std::move(Caps)) {}

const QueuePaper* CupsDriver::paper(WORD Number) const {
  for (const auto& p : caps_.papers)
    if (p.info.number == Number) return &p;
  return nullptr;
}

LONG CupsDriver::Merge(DEVMODEW* Block, std::size_t Available) const {
  LONG r = VirtualDriver::Merge(Block, Available);
  if (r < 0 || Block->dmPaperSize != DMPAPER_USER) return r;
  // A custom size the queue cannot take goes back to the default paper.
  const LONG w = Block->dmPaperWidth, h = Block->dmPaperLength;
  if (w < caps_.customMin[0] || w > caps_.customMax[0] || h < caps_.customMin[1] ||
      h > caps_.customMax[1]) {
    Block->dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    Block->dmPaperSize = static_cast<SHORT>(caps_.defaultPaper);
    return VirtualDriver::Merge(Block, Available);
  }
  return r;
}

DeviceMetrics CupsDriver::Metrics(const DEVMODEW* Block) const {
  DeviceMetrics dm = VirtualDriver::Metrics(Block);  // the description has no margins
  std::vector<BYTE> copy(BlockSize());
  auto* b = reinterpret_cast<DEVMODEW*>(copy.data());
  FillDefaults(b);
  if (Block && Block->dmSize == sizeof(DEVMODEW) && Block->dmDriverExtra == DriverExtra()) {
    std::memcpy(copy.data(), Block, BlockSize());
    Merge(b, copy.size());
  }
  // Papers of the queue have their own margins; user sizes take the default paper's.
  const QueuePaper* p = paper(static_cast<WORD>(b->dmPaperSize));
  if (!p) p = paper(caps_.defaultPaper);
  int m[4] = {0, 0, 0, 0};
  if (p) std::memcpy(m, p->margins, sizeof m);
  if (b->dmOrientation == DMORIENT_LANDSCAPE) {
    // The page turns a quarter anticlockwise: the portrait top edge is now left.
    int l = m[0], t = m[1], r = m[2], bo = m[3];
    m[0] = t; m[1] = r; m[2] = bo; m[3] = l;
  }
  dm.physicalOffsetX = toPixels(m[0], dm.logPixelsX);
  dm.physicalOffsetY = toPixels(m[1], dm.logPixelsY);
  dm.horzRes = std::max(1, dm.physicalWidth - dm.physicalOffsetX - toPixels(m[2], dm.logPixelsX));
  dm.vertRes = std::max(1, dm.physicalHeight - dm.physicalOffsetY - toPixels(m[3], dm.logPixelsY));
  return dm;
}

std::string CupsDriver::MediaKeyword(const DEVMODEW* Block) const {
  if (const QueuePaper* p = paper(static_cast<WORD>(Block->dmPaperSize))) return p->keyword;
  // User forms and custom sizes go as a custom size named after the form.
  std::string name = Utf16ToUtf8(SlotText(Block->dmFormName, CCHFORMNAME));
  for (char& c : name)
    if (c == '_' || c == ' ' || static_cast<unsigned char>(c) < 0x20) c = '-';
  if (name.empty()) name = "custom";
  auto mm = [](SHORT tenths) {
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10) s += "." + std::to_string(tenths % 10);
    return s;
  };
  return "custom_" + name + "_" + mm(Block->dmPaperWidth) + "x" + mm(Block->dmPaperLength) + "mm";
}

std::string CupsDriver::SourceKeyword(const DEVMODEW* Block) const {
  for (const auto& b : caps_.bins)
    if (b.info.number == static_cast<WORD>(Block->dmDefaultSource)) return b.keyword;
  return caps_.bins.empty() ? std::string() : caps_.bins.front().keyword;
}

}  // namespace printsys::cups
