// For the tests of the user interface: one application per test program on
// Qt's offscreen platform (the test environment sets QT_QPA_PLATFORM), in
// the program's style, and helpers to let it work and to look at windows.
//
//   TEST(Dialog, ...) {
//     UiTest::Application();
//     ...
//     ASSERT_TRUE(UiTest::WaitFor([&] { return received == 3; }));
//     UiTest::WritePng(dialog.TopWidget(), "select-skin");   // build/<flavour>/ui-png/select-skin.png
//   }
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>

#include "support/testpaths/TestPaths.h"
#include "ui/platform/Application.h"

namespace Zorv::Ui::UiTest {

inline QApplication& Application() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "ui-tests";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);  // lives as long as the test program
    ConfigureApplication();
    return created;
  }();
  return *app;
}

// Runs what is queued, including deletions put off until now.
inline void ProcessEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until the condition holds; false when it did not
// within the time-out (which only bounds a failing test).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Writes the widget as it looks to <build>/ui-png/<name>.png; the path.
inline std::string WritePng(QWidget* widget, const std::string& name) {
  const QString folder = QString::fromStdString(ZORV_BINARY_DIR + "/ui-png");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
  widget->grab().save(path);
  return path.toStdString();
}

}  // namespace Zorv::Ui::UiTest
