// A build with the Qt dialogs: the property sheet is a Qt window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/qt/QtDialogs.h"
#include "tools/cli.h"

namespace cli {
namespace {

// The application object the tool made for its dialogs (none when the
// program already had one). It must go before the program's exit handlers
// run: Qt cannot tear it down once its own global state is gone.
std::unique_ptr<QApplication>& ownApp() {
  static std::unique_ptr<QApplication> app;
  return app;
}

// Qt ends the process when its platform cannot start (no such display, an
// unknown platform); for the tool that is a failure it reports, not a crash.
void platformFailure(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
  const QByteArray text = Message.toLocal8Bit();
  if (Type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", text.constData());
    return;
  }
  std::fprintf(stderr, "zmsetprinter dialog: the window system cannot be used: %s\n",
               text.constData());
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void InstallDialogs() {
  // The dialogs need an application object; the tool has none of its own.
  static int argc = 1;
  static char name[] = "zmsetprinter";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    const QtMessageHandler previous = qInstallMessageHandler(platformFailure);
    ownApp() = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
  }
  frameworkqt::InstallQtDialogs();
}

void RemoveDialogs() {
  frameworkqt::RemoveQtDialogs();
  ownApp().reset();
}

}  // namespace cli
