// The engine's questions to the desktop: the Ctrl key as the GUI thread saw
// it last, read from another thread as the engine reads it at a connect, and
// an engine's report reaching the report page on loopback.
#include "app/mainwindow/KernelDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <future>
#include <thread>

#include "app/AppTestSupport.h"
#include "app/ProblemReportTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::App {
namespace {

bool ReadOnAnotherThread(Engine::IKernelDesktop& desktop) {
  return std::async(std::launch::async, [&desktop] { return desktop.IsControlKeyDown(); }).get();
}

struct SKeyCase {
  const char* name;
  QEvent::Type type;
  int key;  // 0: a click
  Qt::KeyboardModifiers modifiers;
  bool autoRepeat;
  bool expected;
};

// One sequence: each case starts from the state the one before left. The
// Ctrl key's own events come with or without its modifier, as platforms
// differ in that.
const SKeyCase kKeyCases[] = {
    {"Ctrl pressed, its event without the modifier", QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, false, true},
    {"a letter typed while Ctrl is held", QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, false, true},
    {"Ctrl released, its event with the modifier", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, false,
     false},
    {"Ctrl pressed, its event with the modifier", QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, false, true},
    {"an auto-repeated release of Ctrl keeps it held", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier,
     true, true},
    {"Ctrl released, its event without the modifier", QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, false,
     false},
    {"a click with Ctrl held", QEvent::MouseButtonPress, 0, Qt::ControlModifier, false, true},
    {"a click without Ctrl", QEvent::MouseButtonPress, 0, Qt::NoModifier, false, false},
    {"a letter typed with Ctrl", QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, false, true},
    {"a letter typed without it", QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, false, false},
};

TEST(KernelDesktop, TheEngineReadsTheCtrlKeyTheWindowsSawLast) {
  Ui::UiTest::Application();
  CKernelDesktop desktop;
  // At first the desktop answers.
  EXPECT_EQ(ReadOnAnotherThread(desktop), QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
  QWidget widget;
  for (const SKeyCase& c : kKeyCases) {
    if (c.key != 0) {
      QKeyEvent event(c.type, c.key, c.modifiers, QString(), c.autoRepeat);
      QCoreApplication::sendEvent(&widget, &event);
    } else {
      QMouseEvent event(c.type, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, c.modifiers);
      QCoreApplication::sendEvent(&widget, &event);
    }
    EXPECT_EQ(ReadOnAnotherThread(desktop), c.expected) << c.name;
  }

  // Switching programs asks the desktop again: a Ctrl let go in another
  // program counts as up. Offscreen the desktop's answer is Qt's record of
  // the last key event, which a click leaves alone.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::ControlModifier);
  QCoreApplication::sendEvent(&widget, &click);
  ASSERT_TRUE(ReadOnAnotherThread(desktop));
  ASSERT_FALSE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
      << "the desktop must disagree with the windows for this check to mean anything";
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &inactive);
  EXPECT_FALSE(ReadOnAnotherThread(desktop));
}

// The engine reports with the framework lock held; the report goes out on a
// pool thread, as the client's own reports do.
TEST(KernelDesktop, AnEnginesReportReachesTheReportPage) {
  Ui::UiTest::Application();
  Testing::CProfileScope profile;
  Testing::CReportPage page;
  ASSERT_TRUE(page.Start()) << page.Output();
  Testing::CFakeReportHost host;
  host.user = "anna";
  Ng::CFrameworkThreadPool pool;
  pool.Init();
  SProblemReportSettings settings = page.Settings(host);
  settings.pool = &pool;
  SetProblemReportSettings(settings);
  CKernelDesktop desktop;

  std::thread engine([&desktop] {
    Ng::CFrameworkLock lock;
    desktop.SendProblemReport("Server Timeout", "Heartbeat interval at failtime:10000 ms");
  });
  engine.join();
  Testing::SRequest request;
  const bool came = page.WaitFor("Server%20Timeout", request);
  pool.JoinAll();
  SetProblemReportSettings(SProblemReportSettings{});
  ASSERT_TRUE(came) << page.Output();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "Heartbeat interval at failtime:10000 ms");
  EXPECT_EQ(request.Get("VUN"), "anna");
}

}  // namespace
}  // namespace Zorv::App
