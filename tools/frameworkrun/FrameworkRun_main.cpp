// plovik-framework: starts the framework as the client does, reports the
// program's identity and versions, and stops it again; it fails (exit status
// 1) when a thread is still running after the exit. The client does not
// exist yet; scripts/run starts this program in its place.
//
//   plovik-framework [-n:<instance>] [-stay:<seconds>] [-splash]
//
// -splash shows the framework's splash window while the framework starts,
// as a program with the splash option does (the client clears it): the
// start runs on a thread of its own while this thread runs the window, and
// the program goes on when the window has closed (2 s after the start). It
// then prints the heading and the lines the window showed.
//
// -stay keeps the framework running idle for that many seconds before it
// stops, to watch what an idle framework does (IdleWakeups.sh counts its
// threads' wake-ups).
//
// The log goes to "<product>[<instance>].log" in the folder of the
// environment variable "zorvlogpath", else in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state) under "<company>/<product>"; the
// program prints where.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "framework/Zorv.h"
#include "framework/install/ServiceInstall.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"
#include "framework/util/ComponentVersion.h"
#include "framework/util/FileVersion.h"
#include "net/NetworkServices.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/ThreadCensus.h"
#include "ui/platform/Application.h"
#include "ui/splash/SplashWnd.h"

namespace {

using namespace Zorv;

// The first static initialiser of the program builds the framework object,
// so it exists before every other static object and goes after them.
Ng::CZorv* const gZorv = &Ng::CZorv::GetInstance();

const Ng::CComponentVersion kFrameworkComponent(Ng::kFrameworkComponentName, Ng::kFrameworkComponentVersion);

// The seconds of "-stay:<seconds>", 0 without it.
unsigned StaySeconds(int argc, char** argv) {
  constexpr std::string_view kSwitch = "-stay:";
  unsigned seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kSwitch.size()) == kSwitch) {
      seconds = static_cast<unsigned>(std::strtoul(std::string(argument.substr(kSwitch.size())).c_str(), nullptr, 10));
    }
  }
  return seconds;
}

bool HasSwitch(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == name) return true;
  }
  return false;
}

using Ng::Gui::_Internal::SplashScreen::_Private::CSplashWnd;

// Starts the framework on a thread of its own while this thread runs the
// splash window, until the start has ended and the window has closed.
bool StartShowingTheSplash(CSplashWnd& window) {
  bool started = false;
  bool ended = false;
  std::thread start([&] {
    const bool ok = gZorv->InitZorvFramework();
    QMetaObject::invokeMethod(qApp, [&, ok] {
      started = ok;
      ended = true;
    }, Qt::QueuedConnection);
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (ended && !window.IsOpen()) QCoreApplication::quit();
  });
  watch.start(100);
  QApplication::exec();
  start.join();
  return started;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::SetCommandLine(argc, argv);
  Platform::SetCurrentThreadName("main");
  const Platform::CThreadCensus threads;

  Ng::CFileVersion self;
  const std::string product = self.QueryStringValue("ProductName");
  const std::string company = self.QueryStringValue("CompanyName");
  if (!company.empty()) Platform::SetRegistryCompanyName(company);

  // The client's options: the framework in its reduced form.
  Ng::CFrameworkOptions& options = gZorv->Options();
  options.showSplash = 0;
  options.connectManagementService = 0;
  options.unusedFlag = 0;
  options.connectLocalAgent = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 1;
  options.applicationName = product;
  Net::InstallNetworkServices(gZorv->Application().Services());
  // The client's setup: no message-queue run time; with the options above
  // the management network and the version check stay off, item operations
  // refuse every request and event analysis opens its client socket.
  Ng::InstallFrameworkServices(gZorv->Application());

  std::unique_ptr<QApplication> gui;
  std::unique_ptr<CSplashWnd> splash;
  if (HasSwitch(argc, argv, "-splash")) {
    gui = std::make_unique<QApplication>(argc, argv);
    Ui::ConfigureApplication();
    splash = std::make_unique<CSplashWnd>();
    options.showSplash = 1;
    gZorv->Application().Services().splash = splash.get();
  }
  const bool started = splash ? StartShowingTheSplash(*splash) : gZorv->InitZorvFramework();
  if (splash) {
    std::printf("splash: %s\n", splash->GetHeading().c_str());
    for (const std::string& line : splash->GetLines()) std::printf("splash line: %s\n", line.c_str());
  }
  // The window has closed: the framework has no more use for it.
  auto dropTheSplash = [&] {
    gZorv->Application().Services().splash = nullptr;
    splash.reset();
    gui.reset();
  };

  if (!started) {
    std::fprintf(stderr, "plovik-framework: the framework did not start: %s\n", gZorv->GetErrorText().c_str());
    gZorv->ExitZorvFramework();
    dropTheSplash();
    return 1;
  }
  // As the client does: only the log unless the configuration asks for more.
  Ng::LogTrace::CTrace::GetInstance().Enable(false, false);

  Ng::CFrameworkApplication& application = gZorv->Application();
  const Ng::SFrameworkIdentity identity = application.GetIdentity();
  int major = 0, minor = 0, build = 0;
  self.GetProductVersion(major, minor, build);
  ZORV_LOG("plovik-framework - started: %s of %s, version %s, instance %u (%s), computer %s",
           identity.applicationName.c_str(), company.c_str(), identity.versionText.c_str(), identity.instanceNumber,
           identity.instanceText.c_str(), identity.computerName.c_str());
  ZORV_LOG("plovik-framework - product version %d.%02d build %03d, %s environment", major, minor, build,
           gZorv->IsTestEnvironment() ? "test" : "production");
  for (const auto& [name, version] : Ng::ComponentVersionMap(Ng::GetComponentVersions())) {
    ZORV_LOG("plovik-framework - component %s version %d", name.c_str(), version);
  }

  std::printf("%s %s (%s), instance %u, computer %s\n", identity.applicationName.c_str(),
              identity.versionText.c_str(), company.c_str(), identity.instanceNumber, identity.computerName.c_str());
  // Where it writes: the folders of "zorvlogpath" and "zorvtracepath", else
  // the user's state folder of the program.
  Ng::LogTrace::CLogTraceFacade& outputs = Ng::LogTrace::CLogTraceFacade::GetInstance();
  std::printf("log: %s\n", outputs.GetLog().GetFilePath().c_str());
  std::printf("trace: %s%s\n", outputs.GetTrace().GetFilePath().c_str(), outputs.GetTrace().IsOn() ? "" : " (off)");
  const unsigned stay = StaySeconds(argc, argv);
  if (stay > 0) {
    std::printf("The client itself is not built yet; the framework stays up idle for %u s.\n", stay);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(stay));
  } else {
    std::printf("The client itself is not built yet; the framework started and stops again.\n");
  }

  ZORV_LOG("plovik-framework - stopping");
  gZorv->ExitZorvFramework();
  dropTheSplash();
  const std::string left = threads.Left();
  if (!left.empty()) {
    std::fprintf(stderr, "plovik-framework: threads still running after the exit: %s\n", left.c_str());
    return 1;
  }
  return 0;
}
