// The engine's start in the main window's initialisation, and its parts of
// the exit: the main window's socket engine, the client engine (CKernel on
// its production services, with the calls' real voice engine and media
// key), and the DNS worker. A failure of any of the three offers the user a
// restart and ends the client.
//
//   CEngineStart engine(parts);                     // parts: CEngineParts, or a test's
//   if (!engine.Start(host)) return;                // the host asked, maybe restarted, was told to end
//   ...
//   engine.Logoff(8, "The user exited the client");  // the exit's steps
//   engine.Shutdown(1, ...) ... Shutdown(7, ...); engine.StopSocketEngine();
//
// Threads: the main window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/bus/NotificationBus.h"

namespace Zorv::Engine {
class CKernel;
class IKernelConferenceFactory;
class IKernelDesktop;
class IKernelMainWindow;
class ILoginCredentials;
}

namespace Zorv::App {

// The three starts and what the exit does with them.
class IEngineParts {
 public:
  virtual ~IEngineParts() = default;
  virtual bool StartSocketEngine(uint32_t& error, int32_t& systemError) = 0;
  virtual bool StartKernel(int32_t& resultCode, int32_t& errorCode) = 0;
  virtual bool StartDnsWorker() = 0;
  virtual void Logoff(uint32_t reason, const std::string& text) = 0;
  virtual bool IsLoggedOff() = 0;
  virtual void KernelShutdown(int step, uint32_t reason, const std::string& text) = 0;
  virtual void StopSocketEngine() = 0;
};

// What a failed start asks of the main window.
class IEngineStartHost {
 public:
  virtual ~IEngineStartHost() = default;
  // A question with Yes and No and the error icon; true for Yes.
  virtual bool AskRestart(const std::string& text, const std::string& caption) = 0;
  virtual bool RestartApplication() = 0;
  virtual void RemoveTrayIcon() = 0;
  // The client ends at once with exit code 0 (without the exit sequence).
  virtual void EndAfterFailedStart() = 0;
};

class CEngineStart {
 public:
  explicit CEngineStart(IEngineParts& parts) : parts_(parts) {}
  // False when a start failed (the host has then been asked and told to end).
  bool Start(IEngineStartHost& host);
  IEngineParts& Parts() { return parts_; }

 private:
  void Failed(IEngineStartHost& host, const std::string& text, const std::string& caption);
  IEngineParts& parts_;
};

// The engine's windows on the notification bus: the main window hears the
// engine, the calls and the sessions there.
struct SEngineWindows {
  Engine::INotificationBus* bus = nullptr;
  Engine::WindowId mainWindow = Engine::kNoWindow;
  Engine::IKernelMainWindow* mainWindowHooks = nullptr;
  // The account the engine logs on with; nullptr: the engine's own.
  Engine::ILoginCredentials* credentials = nullptr;
  // What the windows answer for the engine's host (the Ctrl key, the
  // problem reports); nullptr: none. It must outlive the engine parts.
  Engine::IKernelDesktop* desktop = nullptr;
};

// The calls wired to the engine as the program runs them: the calls'
// services (the engine and the bus), the default call environment's bus,
// the real voice engine (whose globals must be up), the media encryption
// keyed with the logon's media key, and voicemail's folder and greeting
// (the user's own when chosen in the settings and recorded). UnwireCalls
// takes the voice engine back once no call is left. The factory of the
// calls' local conference goes into the engine's services before its
// start. The headless test client wires its calls the same way.
void WireCallsToEngine(Engine::CKernel& kernel, Engine::INotificationBus* bus);
void UnwireCalls();
Engine::IKernelConferenceFactory& CallsConferenceFactory();

// The production parts: the real socket engine, CKernel with the production
// assembly, the calls wired to the engine, the bus and the real voice
// engine, and the client engines' DNS worker.
//
// A service named by its address (the engine's setting
// "ConnectionServerAddress", or the command line's "-server") is reached
// without the internet: the check before the logon, which asks the
// internet's DNS for a public name, passes at once for it.
class CEngineParts final : public IEngineParts {
 public:
  explicit CEngineParts(const SEngineWindows& windows);
  ~CEngineParts() override;

  bool StartSocketEngine(uint32_t& error, int32_t& systemError) override;
  bool StartKernel(int32_t& resultCode, int32_t& errorCode) override;
  bool StartDnsWorker() override;
  void Logoff(uint32_t reason, const std::string& text) override;
  bool IsLoggedOff() override;
  void KernelShutdown(int step, uint32_t reason, const std::string& text) override;
  void StopSocketEngine() override;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::App
