// plovik: the client program.
//
//   plovik [-nosplash] [-minimized] [-callto:<link>] [-sms:<number> -smstext:<text>]
//          [-multistart] [-stay:<seconds>] [-n:<instance>] ...   (app/CommandLineSwitches.h)
//
// One client runs per user: a second start hands its number or SMS to the
// running one and ends, or tells it that it was started again. The client
// runs its main window (app/mainwindow/CalvanetDlg.h) until the user exits,
// "-stay" ends it or the desktop session ends (SIGTERM, SIGINT, SIGHUP);
// then the main window runs the exit sequence. On Qt's offscreen platform
// "-stay" first writes a picture of the main window to the state folder
// ("main-window.png"). It prints one line per event on standard output
// ("running <pid>", "handover number 123", "second start",
// "picture <path>", "no sound device: <why>", "exit", "exited 0"). Where
// the machine has no sound device it can open, calls connect without sound
// (audio/devices/FallbackSoundSystem.h) and the tray's popup says so.
//
// The service is the one the engine's settings name (app/EngineStart.h),
// the account the one the user asked the client to remember, unless
// "-Username:" and "-Password:" name another.
//
// After a crash the program starts itself as its helper ("-crashreport:"
// with the report's path, app/shell/CrashHelper.h), which asks the user in
// the problem report dialog and reports the crash.
//
// The log goes to "<product>[<instance>].log" in the folder of the
// environment variable "zorvlogpath", else in the user's state folder.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/CalvanetApp.h"
#include "audio/devices/AlsaSoundSystem.h"
#include "audio/devices/FallbackSoundSystem.h"
#include "app/MainWindow.h"
#include "app/CrashReports.h"
#include "app/shell/CrashHelper.h"
#include "app/shell/ProgramStart.h"
#include "app/shell/ShellWindows.h"
#include "engine/brand/CommandLine.h"
#include "framework/Zorv.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "platform/ThreadCensus.h"
#include "ui/platform/Application.h"

namespace {

using namespace Zorv;

// The framework object is built by the first static initialiser, so it
// outlives every other static object.
Ng::CZorv* const gZorv = &Ng::CZorv::GetInstance();

constexpr int kAllocatorArenas = 4;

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

// Threads that may outlive the exit: the exit's watchdog, which is never
// cancelled; Qt's D-Bus connection (the desktop's idle time and
// keep-awake), which runs until the library unloads, after main; and the
// pools of its host name look-ups (the banner's page), whose idle threads
// end 30 s after their last look-up. The framework's pooled threads are
// named after their jobs.
const std::set<std::string> kMayOutliveTheExit = {"ExitWatchdog", "QDBusConnection", "Thread (pooled)"};

// The main window while it runs; GUI thread only.
App::CProgramMainWindow* gMain = nullptr;

// A stream the machine could not open went to the silent device: the call
// connects without sound, and the user hears why. Runs on the thread that
// opened the stream; the window hears of it on its own thread.
void TellNoSoundDevice(Audio::EDataFlow flow, const std::string& device, const std::string& reason) {
  const std::string why = std::string(flow == Audio::EDataFlow::Render ? "speaker" : "microphone") +
                          (device.empty() ? "" : " \"" + device + "\"") + ": " + reason;
  ZORV_TRACE("plovik - no sound device, calls go on without sound: %s", why.c_str());
  Print("no sound device: " + why);
  QCoreApplication* qt = QCoreApplication::instance();
  if (qt == nullptr) return;
  QMetaObject::invokeMethod(
      qt, [why] {
        if (gMain != nullptr) gMain->TellNoSoundDevice(why);
      },
      Qt::QueuedConnection);
}

// "-stay" is over: without a display the user sees the main window as a
// picture; then the client exits as when the user exits it.
void StayEnds(App::CProgramMainWindow& main) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    const std::string path = Platform::JoinPath(App::ProgramStateFolder(), "main-window.png");
    Print(main.WritePicture(path) ? "picture " + path : std::string("picture not written"));
  }
  main.ExitAsUser();
}

}  // namespace

int main(int argc, char** argv) {
  // The C library gives each thread that allocates an arena of its own, up
  // to eight per processor; the program's eighty threads, nearly all asleep,
  // would hold some 12 KB each in them. A few shared arenas hold the same
  // (the threads' caches take the small allocations without a lock).
  ::mallopt(M_ARENA_MAX, kAllocatorArenas);
  Platform::SetCommandLine(argc, argv);
  Platform::SetCurrentThreadName("main");
  const Platform::CThreadCensus threads;
  // A crash leaves a report and starts this program as its helper.
  std::string crashReport;
  const bool crashHelper = Engine::CCommandLine::Process().GetSwitchValue(App::kCrashReportSwitch, crashReport);
  if (!crashHelper) App::InstallCrashHandler(App::ProgramStateFolder());

  // Outlives every stream the program opens, and Qt (whose queue may still
  // hold its report).
  Audio::CFallbackSoundSystem sound(Audio::AlsaSoundSystem(), &TellNoSoundDevice);
  Audio::CSoundSystemOverride useSound(sound);

  // Qt sees only the program's name: the switches are the program's own.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  auto qt = std::make_unique<QApplication>(qtArgc, qtArgv);
  Ui::ConfigureApplication();
  if (crashHelper) return App::RunCrashReportHelper(crashReport, &Print);
  CatchSessionEnd();

  int code = 0;
  {
    App::CShellWindows windows;
    App::CCalvanetApp app(windows);
    app.SetHandOverReport(&Print);
    App::CProgramMainWindow main(app, &Print);
    gMain = &main;
    App::SetMainWindowFactory([&main] { return main.Make(); });
    QSocketNotifier sessionEnd(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sessionEnd, &QSocketNotifier::activated, [&main] {
      char bytes[16];
      while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      if (main.Window() != nullptr) {
        main.SessionEnds();
      } else {
        QCoreApplication::exit(0);
      }
    });
    QTimer stay;
    stay.setSingleShot(true);
    QObject::connect(&stay, &QTimer::timeout, [&main] { StayEnds(main); });

    if (app.InitInstance()) {
      Print("running " + std::to_string(Platform::ProcessId()));
      uint32_t seconds = 0;
      if (Engine::CCommandLine::Process().GetSwitchUnsigned("stay", seconds)) stay.start(std::chrono::seconds(seconds));
      code = qt->exec();
    } else {
      switch (app.InstanceOutcome()) {
        case App::EInstance::kHandedOver: Print("ended: handed over to the running client"); break;
        case App::EInstance::kEnd: Print("ended: another client runs"); break;
        default: Print("ended: the start failed"); break;
      }
    }
    main.Forget();
    code = app.ExitInstance();
    gMain = nullptr;
  }
  App::SetMainWindowFactory(nullptr);
  // Qt's own pool (pictures, D-Bus replies) ends its idle threads.
  QThreadPool::globalInstance()->waitForDone();
  qt.reset();
  const std::string left = threads.Left(kMayOutliveTheExit);
  if (!left.empty()) {
    std::fprintf(stderr, "plovik: threads still running after the exit: %s\n", left.c_str());
    return 1;
  }
  Print("exited " + std::to_string(code));
  return code;
}
