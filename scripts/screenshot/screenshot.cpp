// Takes the README's pictures under a virtual X server (scripts/screenshots.sh):
//   zmscreenshot screen OUT.png   the screen, cut to what is drawn on it
//                                 (the demo's window, started beforehand)
//   zmscreenshot setup OUT.png    the printer setup dialog as the component opens it
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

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

int setup(const char* Out) {
  frameworkqt::InstallQtDialogs();
  bool saved = false;
  frameworkqt::SetDialogScript([&](QDialog& Dialog) {
    // Let the dialog lay itself out and paint before it is taken.
    QTimer::singleShot(500, &Dialog, [&] {
      saved = Dialog.grab().save(Out);
      Dialog.reject();
    });
  });
  zm::TzmSetPrinter setPrinter(nullptr);
  setPrinter.ShowSetupDialog();
  if (!saved) std::fprintf(stderr, "zmscreenshot: the setup dialog was not taken\n");
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "screen") != 0 && std::strcmp(argv[1], "setup") != 0)) {
    std::fprintf(stderr, "usage: zmscreenshot screen|setup OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  return std::strcmp(argv[1], "screen") == 0 ? screen(argv[2]) : setup(argv[2]);
}
