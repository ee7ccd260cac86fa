// The demo program: the application, Form1 as its main window, the message loop.
#include "app/Unit1.h"
#include "framework/qt/Forms.h"

int main(int argc, char** argv) {
  frameworkqt::Application()->Initialize(argc, argv);
  frameworkqt::Application()->MainFormOnTaskBar(true);
  frameworkqt::Application()->CreateForm(Form1);
  frameworkqt::Application()->Run();
  frameworkqt::Application()->DestroyForms();
  return 0;
}
