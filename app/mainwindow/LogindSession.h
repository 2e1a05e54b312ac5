// The desktop's session manager (systemd-logind) over D-Bus: its
// announcements that the computer is about to sleep or wake up
// (PrepareForSleep) and to shut down (PrepareForShutdown), and the delay
// inhibitor of the sleep that the main window holds while a call runs
// (app/SuspendGuard.h).
//
//   CLogindSession logind;                         // the machine's system bus
//   logind.SetHandlers([&](bool start) { guard.OnPrepareForSleep(start); },
//                      [&](bool start) { guard.OnPrepareForShutdown(start); });
//
// Without a session manager (no system bus, no logind) nothing is announced
// and Take answers false. Tests name a private bus by its address. GUI
// thread only; the announcements arrive through its event loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

#include "app/SuspendGuard.h"

namespace Zorv::App {

class CLogindSession final : public QObject, public ISleepInhibitor {
  Q_OBJECT

 public:
  // Empty: the machine's system bus.
  explicit CLogindSession(const QString& busAddress = {});
  ~CLogindSession() override;
  CLogindSession(const CLogindSession&) = delete;
  CLogindSession& operator=(const CLogindSession&) = delete;

  void SetHandlers(std::function<void(bool)> prepareForSleep, std::function<void(bool)> prepareForShutdown);
  bool IsConnected() const { return bus_.isConnected(); }

  // ISleepInhibitor: logind's "sleep" lock in "delay" mode, released by
  // closing its descriptor. It is asked for without waiting (the window
  // never waits for the bus): held counts from the request on, and a lock
  // released before it came is closed as it comes.
  bool Take() override;
  void Release() override;
  bool Held() override { return lock_ >= 0 || pending_; }
  // The lock itself has come (tests).
  bool HasLock() const { return lock_ >= 0; }

 private Q_SLOTS:
  void OnPrepareForSleep(bool start);
  void OnPrepareForShutdown(bool start);

 private:
  QDBusConnection bus_;
  void OnInhibitReply(const class QDBusPendingCall& reply);

  int lock_ = -1;
  bool pending_ = false;
  bool wanted_ = false;
  std::function<void(bool)> prepareForSleep_;
  std::function<void(bool)> prepareForShutdown_;
};

}  // namespace Zorv::App
