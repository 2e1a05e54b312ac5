// For the benchmarks of windows: the program's one QApplication, on Qt's
// offscreen platform and configured as the client configures its own, and
// a way to let Qt finish what the measured work posted before the next run.
//
//   QApplication& App() { return Bench::OffscreenApplication("bench_ui_dialog"); }
//   ... build and paint a window; then Bench::Settle();
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <string>

#include "ui/platform/Application.h"

namespace Zorv::Bench {

// Made at the first call and kept for the program's life; QT_QPA_PLATFORM
// chooses another platform when set. `program` names the program to Qt.
inline QApplication& OffscreenApplication(const char* program) {
  static QApplication* app = [program] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps argc and argv for the application's life.
    static std::string name = program;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    auto* created = new QApplication(argc, argv);
    Ui::ConfigureApplication();
    return created;
  }();
  return *app;
}

// Runs what is posted and deletes what was deleted later.
inline void Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace Zorv::Bench
