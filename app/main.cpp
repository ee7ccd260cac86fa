// The demo program: the application, Form1 as its main window, the message loop.
#include "app/FirstPaint.h"
#include "app/Unit1.h"
#include "framework/qt/Forms.h"

int main(int argc, char** argv) {
  frameworkqt::Application()->Initialize(argc, argv);
  InstallFirstPaintStamp();
  frameworkqt::Application()->MainFormOnTaskBar(true);
  frameworkqt::Application()->CreateForm(Form1);
  frameworkqt::Application()->Run();
  frameworkqt::Application()->DestroyForms();
  return 0;
}
