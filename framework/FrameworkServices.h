// What the framework's start and exit need of each service they drive.
//
// The framework application (FrameworkApplication.h) initialises, starts and
// exits its services in a fixed order. It reaches each through one of these
// small interfaces, held in SFrameworkServices: the services of the
// framework core are bound at construction; those of the networking,
// configuration and framework-services subsystems plug themselves in when
// they exist, before the framework start:
//
//   CFrameworkApplication::GetInstance().Services().resourceController = &myController;
//
// An empty slot is skipped, as if the service had answered success, so the
// start runs as far as what exists today. Every call comes from the thread
// that runs the start or the exit, with the framework lock held or not as
// FrameworkApplication.h says for each step.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng {

// A service with up to three phases. Each implementation documents which of
// them it uses; the unused ones answer true or do nothing.
class IFrameworkService {
 public:
  virtual ~IFrameworkService() = default;
  virtual bool Init() = 0;
  virtual bool Start() = 0;
  virtual void Exit() = 0;
};

// The configuration: its initialisation builds the configuration store, and
// a failure leaves a text the start reports.
class IConfigurationService : public IFrameworkService {
 public:
  virtual std::string GetErrorText() = 0;
};

// The guard against a second instance of the same application and instance
// number (DuplicateInstanceProtector.h).
class IDuplicateInstanceGuard {
 public:
  virtual ~IDuplicateInstanceGuard() = default;
  virtual bool Init() = 0;
  // Returns when no other instance holds the guard; called without the
  // framework lock.
  virtual void WaitForOthers() = 0;
};

// The version-server client.
class IVersionServerService {
 public:
  virtual ~IVersionServerService() = default;
  virtual void Init() = 0;
  // Waits for the server's verdict: 1 version not configured, 2 version
  // lower than required, 3 to 5 accepted, others unexpected. Called
  // without the framework lock.
  virtual void WaitForVerdict(uint32_t& verdict) = 0;
  virtual void Exit() = 0;
};

// The message-queue sender, which leaves in three steps: the first and the
// third under the framework lock, the second without.
class IMessageQueueSenderService {
 public:
  virtual ~IMessageQueueSenderService() = default;
  virtual void Init() = 0;
  virtual void ExitStep1() = 0;
  virtual void ExitStep2() = 0;
  virtual void ExitStep3() = 0;
};

// The two pending counters of all portals, summed, and four statistics.
struct SPortalCounters {
  uint32_t pendingA = 0;
  uint32_t pendingB = 0;
  uint32_t statistics[4] = {};
};

// The list of portals (PortalV2).
class IPortalListService {
 public:
  virtual ~IPortalListService() = default;
  virtual void StopAll() = 0;
  virtual void SumCounters(SPortalCounters& counters) = 0;
  // Asks every portal to report again.
  virtual void Announce() = 0;
  virtual void DeleteAll() = 0;
};

// The splash window that shows the start's progress. Texts that arrive
// before the window exists are kept and shown when it opens.
class ISplashScreen {
 public:
  virtual ~ISplashScreen() = default;
  // Starts the window's thread.
  virtual void Open() = 0;
  virtual void SetTitle(const std::string& text) = 0;
  virtual void AddLine(const std::string& text) = 0;
  virtual void AppendToLastLine(const std::string& text) = 0;
  // The buttons that show the log file and the trace file.
  virtual void EnableFileButtons() = 0;
  // The window closes itself 2000 ms later.
  virtual void Close() = 0;
};

// The slots, in the order the framework application's table names the
// services. Phases used: Init (I), Start (S), Exit (E).
struct SFrameworkServices {
  // Framework core (bound at construction).
  IFrameworkService* logTrace = nullptr;         // I: names the output files; S: trace activities; E
  IFrameworkService* localDiskWriter = nullptr;  // I, E: writes what is queued
  IFrameworkService* storage = nullptr;          // S, E
  IFrameworkService* threadPool = nullptr;       // I, E: joins every pooled thread
  IFrameworkService* timersV2 = nullptr;         // I: starts its thread; E: signals it to stop
  IFrameworkService* timers = nullptr;           // I: starts "Timers"; E: signals it to stop
  IFrameworkService* systemReferences = nullptr; // I, E
  IDuplicateInstanceGuard* duplicateGuard = nullptr;
  IFrameworkService* lockUsageWatch = nullptr;   // S: reads the threshold; E
  IConfigurationService* configuration = nullptr;  // I, S (management service), E

  // Networking.
  IFrameworkService* dnsWorker = nullptr;             // S: starts its thread (failure tolerated); E: stops it
  IFrameworkService* tcp = nullptr;                   // I, E
  IFrameworkService* udp = nullptr;                   // I, E
  IFrameworkService* tls = nullptr;                   // I: the TLS client's context (net/tls CTlsService); E
  IFrameworkService* web = nullptr;                   // E: ends the web requests still running
  IFrameworkService* configurationConnection = nullptr;  // S, E

  // Configuration and management service.
  IFrameworkService* networkStorage = nullptr;  // I
  IFrameworkService* localAgent = nullptr;      // I: reads the framework's identity; E
  IVersionServerService* versionServer = nullptr;
  IFrameworkService* mail = nullptr;  // E
  ISplashScreen* splash = nullptr;

  // Framework services.
  IFrameworkService* resourceController = nullptr;  // I, E
  IFrameworkService* rdc = nullptr;                 // I, E
  IFrameworkService* databaseV1 = nullptr;          // I, E
  IFrameworkService* databaseV2Pool = nullptr;      // I, E
  IFrameworkService* itemOperations = nullptr;      // S, E
  IFrameworkService* eventAnalysis = nullptr;       // S, E
  IMessageQueueSenderService* messageQueueSender = nullptr;
  IPortalListService* portals = nullptr;
};

}  // namespace Zorv::Ng
