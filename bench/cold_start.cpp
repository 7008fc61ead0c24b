// One start of the window program on the logs named, ended as soon as the
// window has painted the first log's records: what `kittiwake LOG` takes
// until a person sees the data. kw_window_bench runs and times it.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "main_window.h"
#include "window_program.h"

namespace {

class FirstPaintAfterRead final : public QObject {
 public:
  explicit FirstPaintAfterRead(kw::ui::MainWindow& window) : QObject(&window), window_(window) {
    connect(&window, &kw::ui::MainWindow::LogRead, this, [this] { read_ = true; });
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (read_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_) {
      read_ = false;
      // After the rest of this repaint, which paints the whole window.
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  kw::ui::MainWindow& window_;
  bool read_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  return kw::ui::RunWindowProgram(argc, argv, [](kw::ui::MainWindow& window) { new FirstPaintAfterRead(window); });
}
