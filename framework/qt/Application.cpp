// The application object: the Qt application, the forms it owns and its
// main window.
#include <QApplication>

#include "framework/Dialogs.h"
#include "framework/qt/Forms.h"
#include "framework/qt/QtDialogs.h"

namespace frameworkqt {

TApplication::TApplication() = default;
TApplication::~TApplication() { DestroyForms(); }

TApplication* Application() {
  static TApplication* app = new TApplication;  // lives as long as the process
  return app;
}

void TApplication::Initialize(int& Argc, char** Argv) {
  if (!QApplication::instance()) own_ = std::make_unique<QApplication>(Argc, Argv);
  InstallQtDialogs();
}

void TApplication::adopt(TForm* Form) {
  forms_.push_back(Form);
  if (!mainForm_) {
    mainForm_ = Form;
    // The driver's property sheet is owned by the main window.
    framework::SetMainWindowHandle(reinterpret_cast<printsys::HWND>(Form->Widget()));
  }
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& E) { framework::ShowException(E); }

void TApplication::DestroyForms() {
  framework::SetMainWindowHandle(nullptr);
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (*it != mainForm_) delete *it;
  delete mainForm_;
  forms_.clear();
  mainForm_ = nullptr;
}

}  // namespace frameworkqt
