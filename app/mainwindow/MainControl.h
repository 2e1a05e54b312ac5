// The control interface of the running client (update/control/VoipApi.h)
// in its main window: the interface, its host (app/ControlHost.h) and what
// the window's controller tells attached programs (app/ControlNotices.h),
// with the window's side of the host's questions (app/ControlWindow.h)
// answered on the GUI thread.
//
//   CMainControl control(windowId, bus, actions);   // actions: the window's own
//   if (control.Start(false, CVoipAPI::DefaultSocketPath("Plovik", false)))
//     controller.SetControlNotices(&control.Notices());
//   ... the window's message kJobMessage: control.RunJob(message);
//   control.Stop();                                  // before the engine goes
//
// Threads. The interface asks on its own threads; what it asks of the
// window is posted to the window (kJobMessage) and done there, as the
// window's own dialling, tabs and keys are. A question that needs an answer
// (a call placed, the dial text, the own profile) waits for the window
// without holding the framework lock, so the window may take it while it
// answers. Start and Stop run on the GUI thread; Stop first lets every
// waiting question go unanswered, then waits for the interface's threads
// with the framework lock given up, since they may be waiting for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/ControlHost.h"
#include "app/ControlNotices.h"
#include "app/ControlWindow.h"
#include "app/mainwindow/MainMessages.h"
#include "engine/bus/NotificationBus.h"
#include "update/control/VoipApi.h"

class CContactRecord;

namespace Zorv::App {

// What the window does for the interface; each runs on the GUI thread.
struct SMainControlActions {
  std::function<void()> hideToTray;
  // A window timer (app/WindowTimerTable.h) started to act a moment later.
  std::function<void(uint32_t timerId)> startTimer;
  std::function<void(uint32_t key)> pressKey;
  std::function<void(const std::string&)> setDialText;
  std::function<std::string()> dialText;
  std::function<uint32_t()> currentTab;
  // The window's dialling with its call type (0 the text decides, 1 a user
  // of the service); true when it dialled, with the call's id.
  std::function<bool(uint32_t callType, const std::string& target, bool isContact, bool direct, int& callId)> dial;
  std::function<void(const std::string& to, const std::string& from)> directCallNumbers;
  std::function<bool(const std::string& recipients, const std::string& originator, const std::string& text)> sendSms;
  // The own status as IControlWindow::SetUserStatus gives it.
  std::function<void(int32_t status, bool forgetPassword)> setUserStatus;
  // False when not logged on.
  std::function<bool(CContactRecord& profile)> ownProfile;
};

class CMainControl final : private IControlWindow, private Engine::INotificationReceiver {
 public:
  // The window's message that carries a job of the interface's.
  static constexpr uint32_t kJobMessage = Ui::kMainWindowControlCommand;
  // The window timers that the interface's tab commands start (tab order
  // 1050 to 1056).
  static constexpr uint32_t kTabTimers[] = {23, 21, 22, 24, 41, 20, 19};

  // `window`: the main window the jobs are posted to; `bus`: the window's
  // bus, on which the calls the host places post their UI codes; `kernel`:
  // the window's engine.
  CMainControl(Ui::WindowId window, Engine::CNotificationBus& bus, Engine::CKernel& kernel,
               SMainControlActions actions, uint32_t callMessage);
  ~CMainControl();
  CMainControl(const CMainControl&) = delete;
  CMainControl& operator=(const CMainControl&) = delete;

  // Listens at `socketPath`; false (traced) when it cannot.
  bool Start(bool compatible, const std::string& socketPath);
  void Stop();
  bool IsRunning() const { return api_.IsRunning(); }
  // GUI thread: a job posted with kJobMessage.
  void RunJob(Ui::SAppMessage& message);

  Control::CVoipAPI& Api() { return api_; }
  // The own presence (2 to 7) to attached programs, while it runs.
  void NotifyOwnStatus(int32_t status);
  // The devices in use: the speakerphone pair (flag set) or the normal one.
  void NotifyAudioDevices(const std::string& input, const std::string& output, bool speakerPhone);
  // The devices changed: the interface pauses its deliveries for a moment.
  void DevicesChanged();
  CControlHost& Host() { return host_; }
  IControlNotices& Notices() { return notices_; }
  // For tests: how many of the interface's questions wait for the window.
  int WaitingQuestions();

 private:
  class CJob;
  // Shared with the jobs on their way, which may outlive this object in
  // the window's queue.
  struct SWaits {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // guarded by mutex
    int waiting = 0;        // guarded by mutex: the questions waiting for the window
  };

  // Posts `work` to the window; with `wait`, until it ran, was dropped or
  // the interface stops. False when it did not run.
  bool Post(std::function<void()> work, bool wait);
  template <class T>
  std::optional<T> Ask(std::function<T()> question);

  // ---- IControlWindow (the interface's threads)
  void BringToFront() override;
  void HideToTray() override;
  void ShowTab(uint32_t tabId) override;
  void PostKey(uint32_t key) override;
  void ClearDialText() override;
  void SetDialText(const std::string& text) override;
  std::string GetDialText() override;
  uint32_t GetCurrentTab() override;
  void ShowDirectCallNumbers(const std::string& to, const std::string& from) override;
  bool DialDirect(uint32_t callType, const std::string& target, uint32_t& callId) override;
  std::optional<bool> Dial(uint32_t callType, const std::string& target, bool destinationIsContact,
                           uint32_t& callId) override;
  bool SendSms(const std::string& recipients, const std::string& originator, const std::string& text) override;
  bool GetOwnProfile(CContactRecord& profile) override;
  void SetUserStatus(int32_t status, bool forgetPassword) override;

  // ---- INotificationReceiver: the UI codes of the calls the host placed
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  const Ui::WindowId window_;
  Engine::CNotificationBus& bus_;
  const SMainControlActions actions_;
  const uint32_t callMessage_;
  const Engine::WindowId callWindow_;
  // Made on the GUI thread: a question asked there is answered at once.
  const std::thread::id guiThread_;
  std::shared_ptr<SWaits> waits_;
  Control::CVoipAPI api_;
  CControlHost host_;
  CControlNotices notices_{api_};
};

}  // namespace Zorv::App
