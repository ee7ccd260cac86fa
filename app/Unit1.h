// Form1: the demo's only window. A memo showing ../Test.txt, a button that
// prints it inside millimetre margins, the printer-settings component and
// the printer setup dialog.
#pragma once

#include "component/zmSetPrinter.h"
#include "framework/Dialogs.h"
#include "framework/qt/Forms.h"

class TForm1 : public frameworkqt::TForm {
 public:
  // Creates the components, then reads the form resource onto them (the
  // component's stored values and its after-load notification included).
  explicit TForm1(framework::TComponent* AOwner);
  ~TForm1() override;
  framework::String ClassName() const override { return u"TForm1"; }

  frameworkqt::TMemo* Memo1;
  frameworkqt::TButton* Button1;
  zm::TzmSetPrinter* zmSetPrinter1;
  framework::TPrinterSetupDialog* PrinterSetupDialog1;

  void FormCreate(framework::TObject* Sender);
  void Button1Click(framework::TObject* Sender);
};

extern TForm1* Form1;
