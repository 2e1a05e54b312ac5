// The floor for bench/idle-figures.sh: the least a Qt 6 Widgets program
// holds and wakes for, a window of a few labels and buttons that prints
// "painted" at its first paint, then "logged on" (so that the script reads
// it as it reads the client), and waits. The script builds it itself:
//   c++ -O2 -fPIC bench/idle-floor.cpp $(pkg-config --cflags --libs Qt6Widgets)
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

class CFirstPaint final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      std::printf("painted\n");
      std::fflush(stdout);
      QTimer::singleShot(0, [] {
        std::printf("logged on\n");
        std::fflush(stdout);
      });
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("The floor: a window that waits"));
  layout->addWidget(new QPushButton("Call"));
  layout->addWidget(new QPushButton("Hang up"));
  window.resize(300, 500);
  CFirstPaint first;
  window.installEventFilter(&first);
  window.show();
  return QApplication::exec();
}
