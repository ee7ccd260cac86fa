// Printer selection and settings synchronisation: binding a printer, making
// it current on the shared printer object, and keeping its snapshot.
#include "component/zmSetPrinter.h"

#include <cstring>

#include "component/devmode_lock.h"
#include "component/member_look.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {

using namespace printsys;
using framework::Printer;

void TzmSetPrinter::FetchPrinter() { Printer()->GetPrinter(ADevice, ADriver, APort, hPrtHandle); }

void TzmSetPrinter::GivePrinter() { Printer()->SetPrinter(ADevice, ADriver, APort, hPrtHandle); }

String TzmSetPrinter::CurrentPrinterName() {
  framework::TPrinter* p = Printer();
  const int index = p->PrinterIndex();
  return MatchPrinterName(p->Printers()[index]);
}

void TzmSetPrinter::SelectPrinter() {
  FPrinterNumber = FindPrinterIndex(FPrinterName);
  Printer()->PrinterIndex(FPrinterNumber);
  FetchPrinter();
  // Start from a fresh block with the driver's defaults.
  Printer()->SetPrinter(ADevice, ADriver, APort, nullptr);
  FetchPrinter();
  if (FPrinterNumber == -1) {
    FPrinterName = CurrentPrinterName();
    FPrinterNumber = Printer()->PrinterIndex();
  }
}

void TzmSetPrinter::TakeSnapshot() {
  if (Inert()) return;
  FetchPrinter();
  ASettings.reset();
  DevModeLock lock(hPrtHandle);
  DevSize = static_cast<std::int32_t>(GlobalSize(hPrtHandle));
  if (!lock || DevSize <= 0) return;
  ASettings = std::make_unique<BYTE[]>(static_cast<std::size_t>(DevSize));
  std::memcpy(ASettings.get(), lock.get(), static_cast<std::size_t>(DevSize));
  FOrientation = lock.get()->dmOrientation == DMORIENT_PORTRAIT ? poPortrait : poLandscape;
  FPaperNumber = lock.get()->dmPaperSize;
  FBinNumber = lock.get()->dmDefaultSource;
  FCarryOver = true;
}

void TzmSetPrinter::ApplyDevMode(DEVMODEW* Block) {
  {
    PrinterHandle printer(ADevice);
    // The driver merges the block in place; what it cannot accept it repairs.
    DocumentPropertiesW(framework::MainWindowHandle(), printer.get(), ADevice, Block, Block,
                        DM_IN_BUFFER | DM_OUT_BUFFER);
  }
  TakeSnapshot();
}

bool TzmSetPrinter::RestoreSnapshot() {
  bool result = true;
  if (Inert()) return true;
  if (FdsPrinterName == FPrinterName) {
    FetchPrinter();
    const std::int32_t oldSize = DevSize;
    {
      DevModeLock lock(hPrtHandle);
      DevSize = static_cast<std::int32_t>(GlobalSize(hPrtHandle));
      if (DevSize > 0 && lock) {
        if (ASettings && DevSize == oldSize)
          std::memcpy(lock.get(), ASettings.get(), static_cast<std::size_t>(DevSize));
        else if (ASettings)
          result = false;  // a block of another size no longer fits this driver
        if (result) {
          try {
            ApplyDevMode(lock.get());
          } catch (const framework::Exception&) {
            result = false;
          }
        }
      }
    }
    GivePrinter();
  } else {
    result = false;
  }

  if (!result) {
    // Fall back to the driver's current block, keeping orientation, paper and bin.
    ASettings.reset();
    FetchPrinter();
    {
      DevModeLock lock(hPrtHandle);
      DevSize = static_cast<std::int32_t>(GlobalSize(hPrtHandle));
      if (lock && DevSize > 0) {
        ASettings = std::make_unique<BYTE[]>(static_cast<std::size_t>(DevSize));
        std::memcpy(ASettings.get(), lock.get(), static_cast<std::size_t>(DevSize));
        DEVMODEW* dm = lock.get();
        if (dm->dmFields & DM_PAPERSIZE) {
          // With nothing chosen yet the printer's own defaults stand: the
          // construction values are no choice to carry over.
          if (FCarryOver) {
            if (dm->dmFields & DM_ORIENTATION)
              dm->dmOrientation =
                  FOrientation == poPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
            dm->dmPaperSize = static_cast<SHORT>(FPaperNumber & 0xFFFF);
            if (dm->dmFields & DM_DEFAULTSOURCE)
              dm->dmDefaultSource = static_cast<SHORT>(FBinNumber & 0xFFFF);
          }
          ApplyDevMode(dm);
        }
      }
    }
    GivePrinter();
  }
  FdsPrinterName = FPrinterName;
  return result;
}

bool TzmSetPrinter::BoundIsCurrent() {
  // The printer object still on the bound printer, which the spooler still
  // lists visibly, is what reading its entry would find: the spooler is then
  // asked about that printer alone, so a write costs the same at any number
  // of printers. Anything else takes the whole list.
  if (FPrinterName.empty() || !Printer()->IsCurrent(FPrinterName)) return false;
  PrinterRecord record;
  std::size_t listed = 0;
  if (!view::FindPrinter(FPrinterName, record, listed) ||
      (record.attributes & PRINTER_ATTRIBUTE_HIDDEN))
    return false;
  FPrintersCount = static_cast<std::int32_t>(listed);  // as the matching would
  return true;
}

DevModeLock TzmSetPrinter::LockDevMode() {
  if (!BoundIsCurrent() && CurrentPrinterName() != FPrinterName) SelectPrinter();
  RestoreSnapshot();
  FetchPrinter();
  return DevModeLock(hPrtHandle);
}

String TzmSetPrinter::PrinterName() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return String();
  return MatchPrinterName(FPrinterName);
}

void TzmSetPrinter::PrinterName(const String& Value) {
  if (Inert()) return;
  const String old = FPrinterName;
  {
    // Closed before the event, whose handler may change the spooler.
    const MemberLook look(*this);
    FPrinterName = MatchPrinterName(Value);
    if (FPrinterName.empty()) {
      Printer()->PrinterIndex(-1);
      FPrinterName = CurrentPrinterName();
    }
    if (HasState(framework::csLoading | framework::csReading)) return;
    SelectPrinter();
    RestoreSnapshot();
  }
  if (!HasState(framework::csDesigning) && FOnPrinterChange && old != FPrinterName)
    FOnPrinterChange(this);
}

void TzmSetPrinter::PrinterNumber(int Value) {
  if (Inert()) return;
  const String old = FPrinterName;
  {
    // Closed before the event, whose handler may change the spooler.
    const MemberLook look(*this);
    if (Value >= 0 && Value < FPrintersCount) {
      FPrinterNumber = Value;
      FPrinterName = MatchPrinterName(Printer()->Printers()[Value]);
    } else {
      Printer()->PrinterIndex(-1);
      FPrinterNumber = Printer()->PrinterIndex();
      FPrinterName = MatchPrinterName(Printer()->Printers()[FPrinterNumber]);
    }
    SelectPrinter();
    RestoreSnapshot();
  }
  if (FOnPrinterChange && old != FPrinterName) FOnPrinterChange(this);
}

void TzmSetPrinter::Loaded() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  TComponent::Loaded();
  if (Inert()) return;
  SelectPrinter();
  RestoreSnapshot();
}

void TzmSetPrinter::CallSetting() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  SelectPrinter();
  RestoreSnapshot();
}

void TzmSetPrinter::GetPrinterInfo(bool GetFlag) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return;
  FPrinterName = CurrentPrinterName();
  if (GetFlag) {
    SelectPrinter();
    return;
  }
  TakeSnapshot();
  if (FPrinterName != FdsPrinterName) SelectPrinter();
  RestoreSnapshot();
}

}  // namespace zm
