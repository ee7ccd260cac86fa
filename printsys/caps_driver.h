// The one driver: it fills, merges and repairs blocks and answers metrics
// from a printer's capabilities, whichever print system described them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/driver_caps.h"

namespace printsys {

class CapsDriver : public Driver {
 public:
  // UserForms (the forms store's papers) are offered when the printer takes
  // custom sizes; they keep the custom-size margins.
  CapsDriver(DriverCaps Caps, std::vector<PaperInfo> UserForms);

  std::u16string PrinterName() const override { return c_.name; }
  std::u16string DriverName() const override { return c_.driver; }
  std::u16string PortName() const override { return c_.port; }
  WORD DriverVersion() const override { return c_.driverVersion; }
  WORD DriverExtra() const override { return c_.driverExtra; }
  DWORD SupportedFields() const override { return c_.fields; }
  bool CustomSizes() const override { return c_.customSizes; }
  int MaxCopies() const override { return c_.maxCopies; }
  std::vector<PaperInfo> Papers() const override;
  std::vector<BinInfo> Bins() const override { return c_.bins; }
  std::vector<std::pair<int, int>> Resolutions() const override;
  void FillDefaults(DEVMODEW* Block) const override;
  LONG Merge(DEVMODEW* Block, std::size_t Available) const override;
  DeviceMetrics Metrics(const DEVMODEW* Block) const override;

  const DriverCaps& Capabilities() const { return c_; }

 protected:
  // The driver's own paper of this number; null for user forms and others.
  const DriverPaper* ownPaper(WORD Number) const;

 private:
  const PaperInfo* findPaper(WORD Number) const;
  void writePrivate(DEVMODEW* Block) const;

  DriverCaps c_;
  std::vector<PaperInfo> papers_;  // own papers, then user forms
};

// Tenths of a millimetre at Dpi pixels per inch, rounded.
int ToPixels(long TenthsMm, int Dpi);
// Margins (left, top, right, bottom) of a portrait page as they fall on the
// landscape page: the page turns a quarter anticlockwise, so the portrait
// top edge becomes the left one.
void TurnMarginsLandscape(int Margins[4]);
// A stable 32-bit hash of a name (FNV-1a over its code units).
std::uint32_t NameHash(const std::u16string& Name);
std::uint32_t NameHash(const std::string& Name);

}  // namespace printsys
