// plovik: the client program.
//
//   plovik [-nosplash] [-minimized] [-callto:<link>] [-sms:<number> -smstext:<text>]
//          [-multistart] [-stay:<seconds>] [-n:<instance>] ...   (app/CommandLineSwitches.h)
//
// One client runs per user: a second start hands its number or SMS to the
// running one and ends, or tells it that it was started again. Until the
// main window is built, a stand-in takes its place (app/shell/
// MainWindowStandIn.h): the program runs until "-stay" ends or the desktop
// session ends (SIGTERM, SIGINT, SIGHUP), then runs the exit sequence. It
// prints one line per event on standard output ("running <pid>",
// "handover number 123", "second start", "exit", "exited 0").
//
// The log goes to "<product>[<instance>].log" in the folder of the
// environment variable "zorvlogpath", else in the user's state folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/CalvanetApp.h"
#include "app/MainWindow.h"
#include "app/shell/MainWindowStandIn.h"
#include "app/shell/ShellWindows.h"
#include "framework/Zorv.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "ui/platform/Application.h"

namespace {

using namespace Zorv;

// The framework object is built by the first static initialiser, so it
// outlives every other static object.
Ng::CZorv* const gZorv = &Ng::CZorv::GetInstance();

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
}

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The end of the desktop session, as signals; handled on the GUI thread.
void CatchSessionEnd() {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ids.insert(task.path().filename().string());
  }
  return ids;
}

// Threads that are still running and were not there at the start, by
// name; the exit's watchdog, which is never cancelled, excepted.
std::string ThreadsLeft(const std::set<std::string>& before) {
  std::string names;
  for (const std::string& id : ThreadIds()) {
    if (before.count(id)) continue;
    std::string name;
    Platform::ReadWholeFile("/proc/self/task/" + id + "/comm", name);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name == "ExitWatchdog") continue;
    names += (names.empty() ? "" : ", ") + (name.empty() ? id : name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::SetCommandLine(argc, argv);
  Platform::SetCurrentThreadName("main");
  // A sanitizer's runtime starts its helper with the first thread; it is
  // not the program's to end.
  std::thread([] {}).join();
  const std::set<std::string> threadsBefore = ThreadIds();

  // Qt sees only the program's name: the switches are the program's own.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  auto qt = std::make_unique<QApplication>(qtArgc, qtArgv);
  Ui::ConfigureApplication();
  CatchSessionEnd();

  int code = 0;
  {
    App::CShellWindows windows;
    App::CCalvanetApp app(windows);
    App::CMainWindowStandIn* mainWindow = nullptr;
    App::SetMainWindowFactory([&mainWindow]() -> std::unique_ptr<App::IMainWindow> {
      auto window = std::make_unique<App::CMainWindowStandIn>(&Print);
      window->Initialise();
      mainWindow = window.get();
      return window;
    });
    QSocketNotifier sessionEnd(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sessionEnd, &QSocketNotifier::activated, [&mainWindow] {
      char bytes[16];
      while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      if (mainWindow != nullptr) {
        mainWindow->SessionEnds();
      } else {
        QCoreApplication::exit(0);
      }
    });

    if (app.InitInstance()) {
      Print("running " + std::to_string(Platform::ProcessId()));
      code = qt->exec();
    } else {
      switch (app.InstanceOutcome()) {
        case App::EInstance::kHandedOver: Print("ended: handed over to the running client"); break;
        case App::EInstance::kEnd: Print("ended: another client runs"); break;
        default: Print("ended: the start failed"); break;
      }
    }
    mainWindow = nullptr;
    code = app.ExitInstance();
  }
  App::SetMainWindowFactory(nullptr);
  qt.reset();
  const std::string left = ThreadsLeft(threadsBefore);
  if (!left.empty()) {
    std::fprintf(stderr, "plovik: threads still running after the exit: %s\n", left.c_str());
    return 1;
  }
  Print("exited " + std::to_string(code));
  return code;
}
