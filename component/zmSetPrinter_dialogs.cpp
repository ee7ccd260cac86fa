// The driver's property sheet and the printer setup dialog, with their events.
#include "component/zmSetPrinter.h"

#include <memory>

#include "component/devmode_lock.h"
#include "component/member_look.h"
#include "framework/Dialogs.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {

using namespace printsys;
using framework::Printer;

bool TzmSetPrinter::EditDevMode() {
  if (Inert()) return false;
  LONG answer = -1;
  {
    DevModeLock lock = [&] {
      // The sheet may stay open for long: only the synchronisation shares a view.
      const MemberLook look(*this);
      return LockDevMode();
    }();
    PrinterHandle printer(ADevice);
    // The sheet edits the locked block in place; a sheet that cannot open
    // answers below zero and counts as a cancel.
    answer = DocumentPropertiesW(framework::MainWindowHandle(), printer.get(), ADevice, lock.get(),
                                 lock.get(), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  }
  if (answer != IDOK) return false;
  GivePrinter();
  TakeSnapshot();
  return true;
}

bool TzmSetPrinter::ShowDialog() {
  if (Inert()) return false;
  const int id = EditDevMode() ? IDOK : IDCANCEL;
  if (FOnDialogClose) FOnDialogClose(this, id);
  return id == IDOK;
}

bool TzmSetPrinter::ShowSetupDialog() {
  if (Inert()) return false;
  auto dialog = std::make_unique<framework::TPrinterSetupDialog>(this);
  dialog->OnShow = [this](TObject* Sender) { SetupDialogShown(Sender); };
  dialog->OnClose = [this](TObject* Sender) { SetupDialogClosed(Sender); };
  // The dialog opens on the bound printer with the snapshot in place.
  {
    const MemberLook look(*this);
    LockDevMode();  // for the synchronisation; the dialog locks the block itself
  }
  if (!dialog->Execute()) return false;
  // A fresh look: the user may have been in the dialog for a while.
  const MemberLook look(*this);
  framework::TPrinter* p = Printer();
  FPrinterNumber = p->PrinterIndex();
  FPrinterName = MatchPrinterName(p->Printers()[FPrinterNumber]);
  FdsPrinterName = FPrinterName;
  TakeSnapshot();
  return true;
}

void TzmSetPrinter::SetupDialogShown(TObject* Sender) {
  if (FOnSetupDialogShow) FOnSetupDialogShow(Sender);
}

void TzmSetPrinter::SetupDialogClosed(TObject* Sender) {
  if (FOnSetupDialogClose) FOnSetupDialogClose(Sender);
}

}  // namespace zm
