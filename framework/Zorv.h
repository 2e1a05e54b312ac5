// The framework object: how a client program owns the framework Zorv::Ng.
//
// The client fills the framework options (FrameworkOptions.h), starts the
// framework once at start-up and stops it once at shut-down:
//
//   CZorv& zorv = CZorv::GetInstance();
//   ... set GetFrameworkOptions() ...
//   if (!zorv.InitZorvFramework()) {   // error text: zorv.GetErrorText()
//     return 1;
//   }
//   ... run ...
//   zorv.ExitZorvFramework();
//
// The start reads the program's identity, tells a test environment (a
// local address in 10.101.1.0 to 10.101.10.254) from production, and runs
// the framework application's initialisation and start
// (FrameworkApplication.h) in line on the calling thread, or, with an
// observer set, on the pooled thread "CZorv::InitZorvFramework", which tells
// the observer the result (InitZorvFramework then returns false at once).
//
// Every source file that uses the framework may keep the object's address
// in a file-level pointer set at static initialisation; the object is
// constructed by the first such request and lives until static destruction.
//
// Threads: InitZorvFramework runs on one thread; ExitZorvFramework may run
// on another (the splash window's Cancel) while the start runs. The error
// texts are guarded by the framework lock; the flags are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "framework/FrameworkApplication.h"
#include "framework/FrameworkOptions.h"

namespace Zorv::Ng {

// Told the result of an asynchronous start, with the framework lock held.
class IInitObserver {
 public:
  virtual ~IInitObserver() = default;
  virtual void InitDone(bool ok, const std::string& errorText) = 0;
};

// The status of the legacy layer the framework carries: its initialisation
// always succeeds.
class CLegacyLayerStatus {
 public:
  bool Init() {
    ok_ = true;
    return true;
  }
  void Exit() { ok_ = false; }
  std::string GetErrorText() const { return ok_ ? "No error" : text_; }

 private:
  std::string text_ = "Not initialized";
  std::atomic<bool> ok_{false};
};

class CZorv;

// What the start works on (and hands to the start's thread).
struct SInitState {
  std::atomic<bool> stopRequested{false};
  IInitObserver* observer = nullptr;
  std::atomic<bool> applicationOk{false};
  std::atomic<bool> legacyOk{false};
  std::atomic<bool> testEnvironment{false};
  // Guarded by the framework lock.
  std::string applicationError = "No error";
  std::string legacyError = "No error";
  // The configuration chooses its store by it; 0 unless the program sets
  // another before the start.
  int32_t configurationKind = 0;
  // Lower-cased setting name -> text; nothing fills it.
  std::map<std::string, std::string> settingOverrides;
  CZorv* owner = nullptr;
};

class CZorv {
 public:
  static CZorv& GetInstance();

  // Tests build their own around their own options and application.
  CZorv(CFrameworkOptions& options, CFrameworkApplication& application, CLegacyLayerStatus& legacyStatus);
  CZorv(const CZorv&) = delete;
  CZorv& operator=(const CZorv&) = delete;

  // True when the framework is up; false when a phase failed (the client
  // then ends) or, with an observer, at once.
  bool InitZorvFramework();
  // Shuts the framework down; later calls do nothing.
  void ExitZorvFramework();
  // The application's error text when its phase failed, else the legacy
  // layer's, else "No error".
  std::string GetErrorText();
  // The override for a setting (name without regard to case), else `fallback`.
  std::string GetSettingOverride(const std::string& name, const std::string& fallback);

  // Set before InitZorvFramework to start asynchronously.
  void SetObserver(IInitObserver* observer) { initState_.observer = observer; }
  bool IsTestEnvironment() const { return initState_.testEnvironment.load(); }
  bool HasExited() const { return exited_.load(); }
  int32_t GetConfigurationKind() const { return initState_.configurationKind; }
  // Where the configuration comes from (Configuration.h: 0 as the client,
  // 2 the registry store, ...); set before InitZorvFramework.
  void SetConfigurationKind(int32_t kind) { initState_.configurationKind = kind; }

  CFrameworkOptions& Options() { return *options_; }
  CFrameworkApplication& Application() { return *application_; }

  // The test network: addresses at or above the first and below the last.
  static constexpr uint32_t kTestNetworkFirst = 0x0A650100;  // 10.101.1.0
  static constexpr uint32_t kTestNetworkEnd = 0x0A650AFF;    // 10.101.10.255

 private:
  static void InitThread(void* state);
  void DetectEnvironment();
  // Pre-initialisation and initialisation; `asynchronous` gives the splash
  // the asynchronous start's texts.
  bool RunPhases(bool asynchronous);
  void RecordApplicationError();

  CFrameworkOptions* const options_;
  CFrameworkApplication* const application_;
  CLegacyLayerStatus* const legacyStatus_;
  std::atomic<bool> exited_{false};
  SInitState initState_;
};

}  // namespace Zorv::Ng
