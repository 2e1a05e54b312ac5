// The tray popups: showing one (made, laid out, first paint) against the
// same popup written with plain Qt widgets, and the processor time a popup
// takes while it slides in with the window layer's real timers.
//
// Offscreen (QT_QPA_PLATFORM is set to offscreen unless given). Rows:
//   Show/Popup      CTaskbarWnd::CreatePopup with two buttons and a text,
//                   events processed, one paint into an image, closed
//   Show/Hand       a frameless QWidget with a rich-text QLabel and two
//                   QPushButtons, shown, painted, deleted
//   SlideCpu        four slide-ins of half a second each, after one not
//                   counted (the process's first popup loads its fonts);
//                   the counter cpu_percent is the GUI thread's processor
//                   time over the wall time (target: under 2 % of one
//                   core), after what the rows before it left has been
//                   done: the process's clock would count the work of other
//                   threads and of the rows run before it
// bench/popup-figures.sh runs them in five processes and prints the ratios.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "ui/platform/Application.h"
#include "ui/skin/popups/FaderWnd.h"
#include "ui/skin/popups/TaskbarWnd.h"

namespace Zorv::Ui {
namespace {

QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_popup";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    ConfigureApplication();
    return created;
  }();
  return *app;
}

void Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

TaskbarButtonInfo Button(int command, QColor color) {
  TaskbarButtonInfo info;
  info.command = command;
  info.bitmap = QImage(24, 24, QImage::Format_RGB32);
  info.bitmap.fill(color);
  return info;
}

void BM_ShowPopup(benchmark::State& state) {
  App();
  const TaskbarButtonInfo buttons[2] = {Button(0, Qt::darkGreen), Button(1, Qt::red)};
  QImage target(200, 200, QImage::Format_RGB32);
  for (auto _ : state) {
    CTaskbarWnd* popup =
        CTaskbarWnd::CreatePopup(kNoWindow, 0, 2, buttons, "<b>Anna Jansen</b> is calling you.", true);
    Settle();
    popup->TopWidget()->render(&target);
    state.PauseTiming();
    popup->Close();
    Settle();
    state.ResumeTiming();
  }
}

void BM_ShowHand(benchmark::State& state) {
  App();
  QImage target(200, 200, QImage::Format_RGB32);
  QPixmap green(24, 24);
  green.fill(Qt::darkGreen);
  QPixmap red(24, 24);
  red.fill(Qt::red);
  for (auto _ : state) {
    auto* popup = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    popup->setGeometry(600, 400, 200, 200);
    auto* text = new QLabel("<b>Anna Jansen</b> is calling you.", popup);
    text->setWordWrap(true);
    text->setGeometry(10, 10, 180, 180);
    auto* answer = new QPushButton(popup);
    answer->setIcon(green);
    answer->setGeometry(65, 160, 30, 30);
    auto* hangUp = new QPushButton(popup);
    hangUp->setIcon(red);
    hangUp->setGeometry(105, 160, 30, 30);
    popup->show();
    Settle();
    popup->render(&target);
    state.PauseTiming();
    delete popup;
    Settle();
    state.ResumeTiming();
  }
}

// The calling thread's processor time, the slide's only worker.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// One popup slides in for half a second: the GUI thread's processor time
// and the wall time it took.
void Slide(double& cpu, double& wall) {
  CTaskbarWnd popup;
  popup.Create(nullptr);
  popup.DisableAutoHide();
  Settle();  // what was left to do before the slide is not its work
  QElapsedTimer clock;
  const double before = CpuSeconds();
  clock.start();
  popup.Show("<b>3</b> missed calls");
  QEventLoop loop;  // sleeps between the slide's ticks
  QTimer::singleShot(500, &loop, &QEventLoop::quit);
  loop.exec();
  cpu += CpuSeconds() - before;
  wall += clock.elapsed() / 1000.0;
}

void BM_SlideCpu(benchmark::State& state) {
  App();
  // A first slide, not counted: the first popup of a process loads fonts
  // and fills glyph caches once (that is the show's time), and it made the
  // first repetition of a process two to three times the others.
  double unused = 0;
  Slide(unused, unused);
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) Slide(cpu, wall);
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

BENCHMARK(BM_ShowPopup)->Name("Show/Popup")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowHand)->Name("Show/Hand")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideCpu)->Name("SlideCpu")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
