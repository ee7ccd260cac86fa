// TzmSetPrinter: a non-visual component that binds one printer by name, keeps
// a private snapshot of its device settings and puts it back whenever it is
// used, so settings survive other code switching the shared printer object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/Classes.h"
#include "framework/Printers.h"
#include "printsys/devmode.h"
#include "printsys/types.h"

namespace zm {

using framework::String;
using framework::TComponent;
using framework::TNotifyEvent;
using framework::TObject;
using framework::TStringList;

enum TPrinterOrientation : std::uint8_t { poPortrait = 0, poLandscape = 1 };

using TzmPrtDialogCloseEvent = std::function<void(TObject* Sender, int ID)>;

class TzmSetPrinter : public TComponent {
 public:
  explicit TzmSetPrinter(TComponent* AOwner);
  ~TzmSetPrinter() override;
  String ClassName() const override { return u"TzmSetPrinter"; }

  // Discovery
  int PrintersCount() const;
  TStringList* PrinterList();

 private:
  // Name matching over a fresh enumeration.
  String MatchPrinterName(const String& Name);
  int FindPrinterIndex(const String& Name);
  bool Inert() const { return FPrintersCount == 0; }

  friend struct TzmSetPrinterAccess;  // tests read the private state

  printsys::WCHAR ADevice[framework::PRINTER_NAME_CHARS] = {};
  printsys::WCHAR ADriver[framework::PRINTER_NAME_CHARS] = {};
  printsys::WCHAR APort[framework::PRINTER_NAME_CHARS] = {};
  printsys::DEVMODEW* ADevMode = nullptr;
  String FCustomPaperName;
  printsys::HGLOBAL hPrtHandle = nullptr;
  std::int32_t DevSize = 0;
  std::unique_ptr<printsys::BYTE[]> ASettings;
  std::int32_t FPrintersCount = 0;
  String FPrinterName;
  String FdsPrinterName;
  std::int32_t FPrinterNumber = 0;
  TPrinterOrientation FOrientation = poPortrait;
  String FPaperName;
  std::int32_t FPaperNumber = 0;
  std::int32_t FBinNumber = 0;
  std::int32_t FDriverVersion = 0;
  std::unique_ptr<TStringList> FPrinterList;
  std::unique_ptr<TStringList> FPaperList;
  std::unique_ptr<TStringList> FBinList;
  TzmPrtDialogCloseEvent FOnDialogClose;
  TNotifyEvent FOnPrinterChange;
  TNotifyEvent FOnSetupDialogShow;
  TNotifyEvent FOnSetupDialogClose;
};

}  // namespace zm
