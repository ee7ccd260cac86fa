// A build with the Qt dialogs: the property sheet is a Qt window.
#include <QApplication>

#include <memory>

#include "framework/qt/QtDialogs.h"
#include "tools/cli.h"

namespace cli {

void InstallDialogs() {
  // The dialogs need an application object; the tool has none of its own.
  static int argc = 1;
  static char name[] = "zmsetprinter";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  frameworkqt::InstallQtDialogs();
}

}  // namespace cli
