// The baseline for the demo's start-up: a bare Qt window with the demo's two
// widgets, the same geometry and fonts, showing the same file. No component,
// no printer object, no form resource.
//
// It reports its first paint exactly as the demo does (app/FirstPaint.h).
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "app/FirstPaint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallFirstPaintStamp();

  QWidget window;
  window.setWindowTitle("Form1");
  window.setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont formFont("IPAPGothic");
  formFont.setPixelSize(12);
  window.setFont(formFont);
  window.resize(354, 247);

  QPushButton button("Button1", &window);
  button.setGeometry(6, 4, 75, 25);

  QPlainTextEdit memo(&window);
  memo.setGeometry(0, 33, 354, 214);
  QFont memoFont("IPAPGothic");
  memoFont.setPixelSize(15);
  memo.setFont(memoFont);
  memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo.setPlainText("Memo1");

  // The demo reads the file from the parent of its working directory.
  QFile file("../Test.txt");
  if (file.open(QIODevice::ReadOnly)) memo.setPlainText(QString::fromUtf8(file.readAll()));

  window.show();
  return app.exec();
}
