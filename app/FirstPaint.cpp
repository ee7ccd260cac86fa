#include "app/FirstPaint.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// A window's first paint event starts the repaint of the whole window; a zero
// timer runs only after that repaint was flushed, and sync() waits until the
// server has it.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (!seen_ && Event->type() == QEvent::Paint && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow()) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        QGuiApplication::sync();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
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

void InstallFirstPaintStamp() {
  if (!std::getenv("ZM_FIRST_PAINT") || !qApp) return;
  qApp->installEventFilter(new FirstPaint);
}
