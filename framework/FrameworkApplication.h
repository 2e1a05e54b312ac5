// The framework application: the running program's identity and the three
// phases of the framework's life.
//
// CFrameworkApplication knows who the program is (application name, version
// from its version block, command line, instance number from the switch
// "-n:", computer name) and runs, in a fixed order, the initialisation
// (Init, also called pre-initialisation), the start (Start) and the exit
// (Exit) of every framework service, reaching each through its slot in
// SFrameworkServices (FrameworkServices.h). Clients do not call it
// directly: CZorv (Zorv.h) does.
//
//   Init:  log and trace, thread pool, local disk writer, timer engine V2,
//          timer engine, system references, duplicate-instance guard (and
//          its wait, without the framework lock), DNS worker, databases,
//          configuration, connections, local agent, status, network storage
//   Start: management service (only with connectManagementService),
//          connections, resource controller, Rdc, trace activities, storage,
//          item operations, version server (unless skipped), message
//          queues, mail, event analysis, lock-usage watch
//   Exit:  portals (drained in one-second steps), configuration-side
//          services, message queues, databases and configuration, local
//          agent, resource controller, connections, item operations, Rdc,
//          both timer engines, the pool's join, system references, and last
//          the log and trace, the disk writer and the storage
//
// The first failing step of Init or Start ends the phase with its text in
// GetErrorText ("ng.connection.init failed!"); services started before it
// stay started and Exit stops them as usual.
//
// Threads: the phases run on the thread of the start (or of the exit) and
// take the framework lock as the steps require, releasing it on every
// return path; the identity is guarded by its own leaf lock, the error text
// and the distribution values by the framework lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/ConnectionsFacade.h"
#include "framework/FrameworkOptions.h"
#include "framework/FrameworkServices.h"
#include "platform/Mutex.h"

namespace Zorv::Ng {

// The program's identity, as the output files, the storage, the version
// request and the configuration name it.
struct SFrameworkIdentity {
  std::string applicationName = "Unknown";
  bool versionPresent = false;
  std::string versionText;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string commandLine;
  uint32_t instanceNumber = 0;
  std::string instanceText = "0";
  std::string computerName;
};

class CFrameworkApplication {
 public:
  static CFrameworkApplication& GetInstance();

  // Binds the framework core's services (the process-wide ones) to their
  // slots and reads the identity; starts nothing. Tests build their own
  // with their own options.
  explicit CFrameworkApplication(CFrameworkOptions& options = GetFrameworkOptions());
  ~CFrameworkApplication();
  CFrameworkApplication(const CFrameworkApplication&) = delete;
  CFrameworkApplication& operator=(const CFrameworkApplication&) = delete;

  // Written before the start only.
  SFrameworkServices& Services() { return services_; }
  CFrameworkOptions& Options() { return options_; }
  CConnectionsFacade& Connections() { return connections_; }

  bool Init();
  bool Start();
  void Exit();
  // "No error" after a successful phase, else the failed step's text
  // ("Not Initialized" before the start and after the exit).
  std::string GetErrorText();

  // Reads the identity again (so that an application name set in the
  // options takes effect) and hands the outputs their file names' parts.
  void ReadIdentity();
  SFrameworkIdentity GetIdentity();
  std::string GetApplicationName();
  std::string GetVersionText();
  // Whether a version block was present.
  bool GetVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build);
  uint32_t GetInstanceNumber();
  std::string GetInstanceText();
  std::string GetComputerName();
  // Reads the identity from another file than the executable. For tests.
  void SetModulePathForTest(const std::string& path);

  // The framework object's configuration kind and named connection
  // parameters (lower-cased names), which the configuration's
  // initialisation reads. Set before the start.
  void SetConfigurationSource(int32_t kind, const std::map<std::string, std::string>& connectionParameters);

  // Distribution settings read at Start (management service only).
  int32_t GetDistribution() const { return distribution_; }
  int32_t GetDistributionSize() const { return distributionSize_; }
  int32_t GetPriority() const { return priority_; }

  // Start progress on the splash window; nothing unless showSplash is set.
  void SplashOpen();
  void SplashTitle(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SplashLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SplashAppend(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SplashEnableFileButtons();
  void SplashClose();

  // Texts of the start, as the failure table names them.
  static constexpr const char* kNotInitialised = "Not Initialized";
  static constexpr const char* kNoError = "No error";
  static constexpr const char* kNoVersionInfo = "No versioninfo present";

 private:
  class CPrivate;
  bool Fail(const char* text);
  // One step of a phase in the trace (and, for the start, on the splash).
  void Trace(const char* phase, const char* step);
  void Step(const char* text);
  bool RunVersionCheck();

  CFrameworkOptions& options_;
  SFrameworkServices services_;
  std::unique_ptr<CPrivate> private_;  // the adapters bound to the framework core
  CConnectionsFacade connections_;

  Platform::CMutex identityLock_;
  SFrameworkIdentity identity_;  // guarded by identityLock_
  std::string modulePath_;        // guarded by identityLock_; empty: the executable

  // Written before the start, read by it.
  int32_t configurationKind_ = 0;
  std::map<std::string, std::string> connectionParameters_;

  // Guarded by the framework lock.
  std::string lastError_ = kNotInitialised;
  bool initialised_ = false;
  int32_t distribution_ = 0;
  int32_t distributionSize_ = 0;
  int32_t priority_ = 0;
};

// Drive and folder of the executable with a trailing separator, formed once.
const std::string& GetModuleDirectory();

// The 16-bit number of one of the framework's service processes by name
// (compared without regard to case), 0 when the name is unknown.
uint16_t ProcessNameToNumber(const std::string& name);
// The name of the service process with that number, "" when unknown.
std::string ProcessNumberToName(uint32_t number);

}  // namespace Zorv::Ng
