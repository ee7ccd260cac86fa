// Typed access to the bound printer's device-mode fields.
#include "component/zmSetPrinter.h"

#include "component/devmode_lock.h"
#include "component/member_look.h"
#include "printsys/dc.h"
#include "printsys/view.h"

namespace zm {

using namespace printsys;
using framework::Printer;

template <typename F>
int TzmSetPrinter::ReadField(int Fallback, F Read) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return Fallback;
  FetchPrinter();
  DevModeLock lock(hPrtHandle);
  if (!lock) return Fallback;
  return Read(*lock.get());
}

// Every write: synchronise, change the field when the driver declares it,
// merge, snapshot; the printer object is always given the block again.
template <typename F>
void TzmSetPrinter::WriteField(DWORD Field, F Change) {
  // One look at the spooler for the whole member, asking about the bound
  // printer alone.
  const MemberLook look(*this, FPrinterName);
  if (Inert()) return;
  {
    DevModeLock lock = LockDevMode();
    if (lock && (lock.get()->dmFields & Field) && Change(*lock.get())) ApplyDevMode(lock.get());
  }
  GivePrinter();
}

namespace {
SHORT low16(int Value) { return static_cast<SHORT>(Value & 0xFFFF); }
}  // namespace

TPrinterOrientation TzmSetPrinter::Orientation() {
  return static_cast<TPrinterOrientation>(ReadField(poPortrait, [](const DEVMODEW& d) {
    return d.dmOrientation == DMORIENT_PORTRAIT ? poPortrait : poLandscape;
  }));
}

void TzmSetPrinter::Orientation(TPrinterOrientation Value) {
  WriteField(DM_ORIENTATION, [Value](DEVMODEW& d) {
    if (Value == poPortrait)
      d.dmOrientation = DMORIENT_PORTRAIT;
    else if (Value == poLandscape)
      d.dmOrientation = DMORIENT_LANDSCAPE;
    return true;  // an unknown value changes nothing but is still merged
  });
}

int TzmSetPrinter::PaperNumber() {
  return ReadField(0, [](const DEVMODEW& d) { return static_cast<int>(d.dmPaperSize); });
}

void TzmSetPrinter::PaperNumber(int Value) {
  WriteField(DM_PAPERSIZE, [Value](DEVMODEW& d) {
    d.dmPaperSize = low16(Value);
    // The paper's own size rules, not a custom length and width.
    d.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    return true;
  });
}

int TzmSetPrinter::BinNumber() {
  return ReadField(0, [](const DEVMODEW& d) { return static_cast<int>(d.dmDefaultSource); });
}

void TzmSetPrinter::BinNumber(int Value) {
  WriteField(DM_DEFAULTSOURCE, [Value](DEVMODEW& d) {
    d.dmDefaultSource = low16(Value);
    return true;
  });
}

int TzmSetPrinter::Color() {
  return ReadField(1, [](const DEVMODEW& d) { return static_cast<int>(d.dmColor); });
}

void TzmSetPrinter::Color(int Value) {
  WriteField(DM_COLOR, [Value](DEVMODEW& d) {
    d.dmColor = low16(Value);
    return true;
  });
}

int TzmSetPrinter::Collate() {
  return ReadField(0, [](const DEVMODEW& d) { return static_cast<int>(d.dmCollate); });
}

void TzmSetPrinter::Collate(int Value) {
  WriteField(DM_COLLATE, [Value](DEVMODEW& d) {
    if (d.dmCopies < 2) return false;  // nothing to collate
    d.dmCollate = low16(Value);
    return true;
  });
}

int TzmSetPrinter::Copies() {
  return ReadField(1, [](const DEVMODEW& d) { return static_cast<int>(d.dmCopies); });
}

void TzmSetPrinter::Copies(int Value) {
  WriteField(DM_COPIES, [Value](DEVMODEW& d) {
    d.dmCopies = low16(Value);
    if (Value <= 1 && (d.dmFields & DM_COLLATE)) d.dmCollate = DMCOLLATE_FALSE;
    return true;
  });
}

int TzmSetPrinter::Duplex() {
  return ReadField(1, [](const DEVMODEW& d) { return static_cast<int>(d.dmDuplex); });
}

void TzmSetPrinter::Duplex(int Value) {
  WriteField(DM_DUPLEX, [Value](DEVMODEW& d) {
    d.dmDuplex = low16(Value);
    return true;
  });
}

int TzmSetPrinter::DriverVersion() {
  return ReadField(0, [](const DEVMODEW& d) { return static_cast<int>(d.dmDriverVersion); });
}

int TzmSetPrinter::ColorBit() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const int color = ReadField(0, [](const DEVMODEW& d) { return static_cast<int>(d.dmColor); });
  if (color != DMCOLOR_COLOR) return 0;
  HDC dc = Printer()->Handle();
  return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
}

bool TzmSetPrinter::SetPaperNumber(std::uint16_t Index) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  PaperNumber(Index);
  // The read-back is sign-extended, so a number of 32768 or more never equals
  // it, even where the driver took its low 16 bits.
  return PaperNumber() == static_cast<int>(Index);
}

bool TzmSetPrinter::SetOrientation(TPrinterOrientation Orient) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  Orientation(Orient);
  return Orientation() == Orient;
}

}  // namespace zm
