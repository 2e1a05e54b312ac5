// CCalvanetApp: the client program as a whole. It starts the framework and
// the global engines, makes sure that one client runs per user (a later
// start hands its number or SMS to the running one and ends), checks the
// display, shows the splash, makes the hidden owner window (which makes the
// main window) and starts the logon; after the main window's exit sequence
// has ended the message loop, ExitInstance takes the process down again.
//
//   CShellWindows windows;                 // the window layer's side (app/shell)
//   CCalvanetApp app(windows);
//   int code = 0;
//   if (app.InitInstance()) code = RunMessageLoop();
//   code = app.ExitInstance();             // also after a false InitInstance
//
// The running client opens its instance channel (app/InstanceChannel.h) as
// soon as it holds the instance lock; hand-overs that arrive before the
// main window exists wait for it.
//
// Threads: the GUI thread; the instance channel's thread only posts to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/HandOver.h"
#include "app/InstanceChannel.h"
#include "app/InstanceGuard.h"
#include "app/MainWindow.h"
#include "app/UsageStatistics.h"

namespace Zorv::Engine {
class CCommandLine;
}

namespace Zorv::App {

class CCalvanetApp final : private IInstanceChannelReceiver {
 public:
  // The display time of the splash and the pause after it is shown.
  static constexpr uint32_t kSplashDisplayMs = 2500;
  static constexpr uint32_t kSplashPauseMs = 800;
  // A trace file beyond this is deleted at start.
  static constexpr int64_t kMaxTraceFileBytes = 0xFA00000;
  static constexpr int kMinBitsPerPixel = 8;

  explicit CCalvanetApp(IShellWindows& windows);
  CCalvanetApp(IShellWindows& windows, const Engine::CCommandLine& line);
  ~CCalvanetApp() override;
  CCalvanetApp(const CCalvanetApp&) = delete;
  CCalvanetApp& operator=(const CCalvanetApp&) = delete;

  // True lets the message loop run; false ends the process (ExitInstance
  // still runs).
  bool InitInstance();
  // The process's exit code.
  int ExitInstance();

  // Where the program reports, one line each, what later starts hand over:
  // "handover number 123", "handover sms 555 text" (a line break in the
  // text as "\n"), "second start". Set before InitInstance; the lines come
  // on the instance channel's thread.
  void SetHandOverReport(std::function<void(const std::string& line)> report) { report_ = std::move(report); }

  // How the instance was claimed (for the program's report).
  EInstance InstanceOutcome() const { return outcome_; }
  CUsageStatistics& Statistics() { return statistics_; }

 private:
  bool StartFramework();
  bool ClaimTheInstance();
  bool CheckDisplay();
  void LimitTraceFile();
  void ShowSplash();
  void HandOverArrived(const SHandOver& handOver) override;
  void Report(const SHandOver& handOver);
  void DeliverHandOvers();

  IShellWindows& windows_;
  const Engine::CCommandLine& line_;
  CUsageStatistics statistics_;
  std::string productName_;
  std::string productTitle_;
  std::unique_ptr<CInstanceSystem> instance_;
  CInstanceChannel channel_;
  EInstance outcome_ = EInstance::kEnd;
  bool frameworkStarted_ = false;
  bool voiceEngineStarted_ = false;
  bool socketEngineStarted_ = false;
  bool ownerWindow_ = false;

  std::function<void(const std::string&)> report_;
  std::mutex handOverMutex_;
  std::vector<SHandOver> pendingHandOvers_;  // guarded by handOverMutex_
};

// The program's application object while it exists, else nullptr.
CCalvanetApp* TheApp();

}  // namespace Zorv::App
