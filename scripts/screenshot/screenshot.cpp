// Takes the README's pictures under a virtual X server (scripts/screenshots.sh):
//   zmscreenshot screen OUT.png   the screen, cut to what is drawn on it
//                                 (the demo's window, started beforehand)
//   zmscreenshot setup OUT.png    the printer setup dialog as the component opens it
//   zmscreenshot sheet OUT.png    the property sheet its Properties... button opens
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#include "component/zmSetPrinter.h"
#include "framework/qt/QtDialogs.h"

namespace {

// The smallest rectangle holding every pixel that is not the background.
QRect drawnArea(const QImage& Image) {
  const QRgb background = Image.pixel(Image.width() - 1, Image.height() - 1);
  QRect area;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixel(x, y) != background) area |= QRect(x, y, 1, 1);
  return area;
}

int screen(const char* Out) {
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QRect area = drawnArea(shot);
  if (area.isEmpty()) {
    std::fprintf(stderr, "zmscreenshot: nothing is drawn on the screen\n");
    return 1;
  }
  return shot.copy(area).save(Out) ? 0 : 1;
}

// Takes the setup dialog, or with Sheet the property sheet opened from it.
int dialog(const char* Out, bool Sheet) {
  frameworkqt::InstallQtDialogs();
  bool saved = false;
  frameworkqt::SetDialogScript([&](QDialog& Dialog) {
    // Let the dialog lay itself out and paint before it is taken.
    QTimer::singleShot(500, &Dialog, [&] {
      auto* setup = dynamic_cast<frameworkqt::PrinterSetupWindow*>(&Dialog);
      if (Sheet && setup)
        setup->PropertiesButton()->click();  // runs the sheet, then returns here
      else
        saved = Dialog.grab().save(Out);
      Dialog.reject();
    });
  });
  zm::TzmSetPrinter setPrinter(nullptr);
  setPrinter.ShowSetupDialog();
  if (!saved) std::fprintf(stderr, "zmscreenshot: the dialog was not taken\n");
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "screen" && mode != "setup" && mode != "sheet") {
    std::fprintf(stderr, "usage: zmscreenshot screen|setup|sheet OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  return mode == "screen" ? screen(argv[2]) : dialog(argv[2], mode == "sheet");
}
