// The baseline for the demo's start-up: a bare Qt window with the demo's two
// widgets, the same geometry and fonts, showing the same file. No component,
// no printer object, no form resource.
//
// With ZM_FIRST_PAINT set it prints "first-paint NS" (steady clock, ns) once
// its first frame has been painted and handed to the X server, then quits.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Stamps the end of the first paint of any top-level window: the paint event
// starts the repaint of the whole window, and a zero timer runs only after
// that repaint has been flushed; sync() waits until the server has it.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (!seen_ && Event->type() == QEvent::Paint && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow()) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        QGuiApplication::sync();
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        std::printf("first-paint %lld\n", static_cast<long long>(ns));
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  FirstPaint stamp;
  if (std::getenv("ZM_FIRST_PAINT")) app.installEventFilter(&stamp);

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
