// TzmSetPrinter: a non-visual component that binds one printer by name, keeps
// a private snapshot of its device settings and puts it back whenever it is
// used, so settings survive other code switching the shared printer object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Classes.h"
#include "framework/Printers.h"
#include "printsys/devmode.h"
#include "printsys/memory.h"
#include "printsys/types.h"

namespace framework {
class TFiler;
class TReader;
class TWriter;
class TStream;
class TPrinterSetupDialog;
}  // namespace framework

namespace printsys {
class Driver;
}  // namespace printsys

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

  // Selection and synchronisation
  String PrinterName();
  void PrinterName(const String& Value);
  int PrinterNumber() const { return FPrinterNumber; }
  void PrinterNumber(int Value);
  const String& dsPrinterName() const { return FdsPrinterName; }
  void dsPrinterName(const String& Value) { FdsPrinterName = Value; }
  const TNotifyEvent& OnPrinterChange() const { return FOnPrinterChange; }
  void OnPrinterChange(TNotifyEvent Value) { FOnPrinterChange = std::move(Value); }
  void Loaded() override;
  void CallSetting();
  void GetPrinterInfo(bool GetFlag);

  // Discovery
  int PrintersCount() const;
  TStringList* PrinterList();

  // Device-mode settings
  TPrinterOrientation Orientation();
  void Orientation(TPrinterOrientation Value);
  int PaperNumber();
  void PaperNumber(int Value);
  int BinNumber();
  void BinNumber(int Value);
  int Color();
  void Color(int Value);
  int Collate();
  void Collate(int Value);
  int Copies();
  void Copies(int Value);
  int Duplex();
  void Duplex(int Value);
  int DriverVersion();
  int ColorBit();
  bool SetPaperNumber(std::uint16_t Index);
  bool SetOrientation(TPrinterOrientation Orient);

  // Papers and bins
  String PaperName();
  void PaperName(const String& Value);
  String BinName();
  void BinName(const String& Value);
  TStringList* PaperList();
  TStringList* BinList();
  bool SetPaperName(const String& PaperStr);
  bool SetBinName(const String& BinStr);
  // The bound printer's papers and bins with the numbers PaperNumber and
  // BinNumber take, in its driver's order (papers: the driver's own, then the
  // user forms it lists); empty while no printer is bound. Raises when the
  // print system cannot be asked.
  struct TNumberedName {
    int Number = 0;
    String Name;
    bool UserForm = false;  // a form of the spooler's forms, not the driver's own paper
  };
  std::vector<TNumberedName> NumberedPapers();
  std::vector<TNumberedName> NumberedBins();
  // What the bound printer's driver declares: the dmFields bits it takes, the
  // most copies it makes, and whether it takes sizes of its own (and so lists
  // the user forms); 0, 1 and false while no printer is bound.
  printsys::DWORD SupportedFields();
  int MaxCopies();
  bool TakesCustomSizes();
  // The resolutions the bound printer offers, pixels per inch across the
  // paper and down it; empty while no printer is bound.
  std::vector<std::pair<int, int>> Resolutions();

  // Device metrics, in device pixels. YResolution reports the resolution
  // along the page's width (LOGPIXELSX) and XResolution the one along its
  // height (LOGPIXELSY); callers rely on that.
  int YResolution() { return ReadMetric(1); }
  int XResolution() { return ReadMetric(2); }
  int PaperWidth() { return ReadMetric(3); }
  int PaperHeight() { return ReadMetric(4); }
  int PageWidth() { return ReadMetric(5); }
  int PageHeight() { return ReadMetric(6); }
  int TopOffset() { return ReadMetric(7); }
  int BottomOffset() { return ReadMetric(8); }
  int LeftOffset() { return ReadMetric(9); }
  int RightOffset() { return ReadMetric(10); }

  // User-defined papers; sizes in tenths of a millimetre.
  bool SetUserPaper(const String& UserPaperName, int CustomW, int CustomH);
  bool DeleteUserPaper(const String& UserPaperName);
  // Why the spooler refused the last form change of SetUserPaper or
  // DeleteUserPaper: its error code (ERROR_SUCCESS when it took the change,
  // ERROR_NOT_SUPPORTED on a platform without forms) and a sentence that names
  // what failed (a damaged forms file, a folder that cannot be written).
  printsys::DWORD LastFormError() const { return FFormError; }
  const String& LastFormErrorText() const { return FFormErrorText; }
  // Whether the spooler's forms now hold one named Name, for the bound printer.
  bool FormStored(const String& Name);
  // Why the user forms cannot be read, when the bound printer would list
  // them (its papers then lack them); empty when they can be read, when it
  // lists none, or when the printer or the server is what failed.
  String UserFormsTrouble();
  // The installed printers, hidden ones too, that take sizes of their own.
  std::vector<String> CustomSizePrinters();

  // The last failure of the print system itself that a member met (a back
  // end that could not start, a server that did not answer), which made it
  // give a neutral result: the spooler's error code and its reason.
  // ERROR_SUCCESS and empty again after a member whose spooler calls met no
  // such failure; members that ask the spooler nothing leave it as it is.
  printsys::DWORD PrintSystemError() const { return FPrintSystemError; }
  const String& PrintSystemErrorText() const { return FPrintSystemErrorText; }

  // Dialogs and events
  bool ShowDialog();
  bool ShowSetupDialog();
  const TzmPrtDialogCloseEvent& OnDialogClose() const { return FOnDialogClose; }
  void OnDialogClose(TzmPrtDialogCloseEvent Value) { FOnDialogClose = std::move(Value); }
  const TNotifyEvent& OnSetupDialogShow() const { return FOnSetupDialogShow; }
  void OnSetupDialogShow(TNotifyEvent Value) { FOnSetupDialogShow = std::move(Value); }
  const TNotifyEvent& OnSetupDialogClose() const { return FOnSetupDialogClose; }
  void OnSetupDialogClose(TNotifyEvent Value) { FOnSetupDialogClose = std::move(Value); }

  // Settings files
  bool SaveToFile(const String& AFile);
  bool LoadFromFile(const String& AFile);

  // The stored values beyond the published properties.
  void DefineProperties(framework::TFiler* Filer) override;
  // Tag, PrinterName and the published events (which streams never set).
  std::vector<framework::TPropInfo> PublishedProperties() override;

 private:
  // Name matching over a fresh enumeration.
  String MatchPrinterName(const String& Name);
  int FindPrinterIndex(const String& Name);
  bool Inert() const { return FPrintersCount == 0; }
  // Whether the printer object's current printer is the bound one, still
  // listed, found without enumerating every printer when the spooler can tell.
  bool BoundIsCurrent();

  // Synchronisation
  void SelectPrinter();
  // Brings the printer object to the bound printer and its snapshot, and
  // locks its block (an empty lock when there is none).
  printsys::BlockLock<printsys::DEVMODEW> LockDevMode();
  void ApplyDevMode(printsys::DEVMODEW* Block);
  void TakeSnapshot();
  bool RestoreSnapshot();
  // The name of the printer object's entry at its current PrinterIndex, matched.
  String CurrentPrinterName();
  // GetPrinter into ADevice, ADriver, APort and hPrtHandle.
  void FetchPrinter();
  // Hands ADevice, ADriver, APort and hPrtHandle back to the printer object.
  void GivePrinter();
  // The synchronise, change, merge cycle of every write: Change runs on the
  // locked block when the driver declares Field.
  template <typename F>
  void WriteField(printsys::DWORD Field, F Change);
  // Reads from the printer object's current block (Fallback while inert).
  template <typename F>
  int ReadField(int Fallback, F Read);

  // Papers and bins
  // The bound printer's driver, through the open spooler view; null while
  // no printer is bound.
  std::shared_ptr<const printsys::Driver> BoundDriver();
  bool FindPaperNumber(const String& Name, int& Number);
  bool FindPaperNumber(const String& Name);

  // User forms
  bool AddUserForm(const String& Name, int W, int H);
  bool PaperSizeMatches(int W, int H);

  // Dialogs
  bool EditDevMode();
  void SetupDialogShown(TObject* Sender);
  void SetupDialogClosed(TObject* Sender);

  // Metrics
  int ReadMetric(int Index);

  // Stored values
  void ReadDevDataSize(framework::TReader* Reader);
  void WriteDevDataSize(framework::TWriter* Writer);
  void ReadDevData(framework::TStream* Stream);
  void WriteDevData(framework::TStream* Stream);
  void ReadDesignValue(framework::TReader* Reader);
  void WriteDesignValue(framework::TWriter* Writer);

  // One member's look at the spooler (component/member_look.h).
  class MemberLook;

  friend struct TzmSetPrinterAccess;  // tests read the private state

  printsys::WCHAR ADevice[framework::PRINTER_NAME_CHARS] = {};
  printsys::WCHAR ADriver[framework::PRINTER_NAME_CHARS] = {};
  printsys::WCHAR APort[framework::PRINTER_NAME_CHARS] = {};
  String FCustomPaperName;
  printsys::DWORD FFormError = 0;
  // Kept by const members too: asking the spooler is not a change of settings.
  mutable printsys::DWORD FPrintSystemError = 0;
  mutable String FPrintSystemErrorText;
  String FFormErrorText;
  printsys::HGLOBAL hPrtHandle = nullptr;
  std::int32_t DevSize = 0;
  std::unique_ptr<printsys::BYTE[]> ASettings;
  std::int32_t FPrintersCount = 0;
  String FPrinterName;
  String FdsPrinterName;
  std::int32_t FPrinterNumber = 0;
  TPrinterOrientation FOrientation = poPortrait;
  // Whether FOrientation, FPaperNumber and FBinNumber hold something to carry
  // over to another printer: settings taken from a bound printer or read
  // from stored data. A fresh component has chosen nothing.
  bool FCarryOver = false;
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
