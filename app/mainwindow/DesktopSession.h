// What the main window's timers need of the desktop session: how long the
// user has left mouse and keyboard alone, and a request that keeps the
// computer and the display awake during calls.
//
// Idle time comes from the first of these that answers: GNOME's idle
// monitor (org.gnome.Mutter.IdleMonitor), the screensaver interface that
// KDE and others offer (org.freedesktop.ScreenSaver GetSessionIdleTime),
// and on X11 the screen-saver extension. Without any of them the idle time
// is unknown, which the timers take as never idle.
//
// Keeping awake takes two inhibitors while on: logind's "sleep:idle" lock on
// the system bus (the computer) and the screensaver's Inhibit on the session
// bus (the display); each that is missing is left out quietly, and both are
// released when switched off or destroyed.
//
//   CDesktopIdleTime idle;                 // the user's session bus
//   std::optional<uint64_t> ms = idle.IdleMs();
//   CDesktopKeepAwake awake;
//   awake.SetKeepAwake(true);              // a call began
//
// Tests name private buses by address. GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/WindowTimerTable.h"

namespace Zorv::App {

// Where the desktop's services are; empty: the user's session bus and the
// machine's system bus.
struct SDesktopBuses {
  QString sessionAddress;
  QString systemAddress;
};

class CDesktopIdleTime final : public IIdleTime {
 public:
  explicit CDesktopIdleTime(const SDesktopBuses& buses = {});
  ~CDesktopIdleTime();
  CDesktopIdleTime(const CDesktopIdleTime&) = delete;
  CDesktopIdleTime& operator=(const CDesktopIdleTime&) = delete;

  std::optional<uint64_t> IdleMs() override;
  // Which source answered last ("mutter", "screensaver", "x11"); empty when none.
  const std::string& Source() const { return source_; }

 private:
  std::optional<uint64_t> FromMutter();
  std::optional<uint64_t> FromScreenSaver();
  std::optional<uint64_t> FromX11();

  QDBusConnection session_;
  std::string source_;
};

class CDesktopKeepAwake final : public IKeepAwake {
 public:
  explicit CDesktopKeepAwake(const SDesktopBuses& buses = {});
  ~CDesktopKeepAwake();
  CDesktopKeepAwake(const CDesktopKeepAwake&) = delete;
  CDesktopKeepAwake& operator=(const CDesktopKeepAwake&) = delete;

  void SetKeepAwake(bool on) override;
  bool HoldsSleepLock() const { return sleepLock_ >= 0; }
  bool HoldsScreenSaverCookie() const { return cookie_.has_value(); }

 private:
  void Release();

  QDBusConnection session_;
  QDBusConnection system_;
  int sleepLock_ = -1;  // logind's inhibitor: a descriptor closed to release it
  std::optional<uint32_t> cookie_;
};

}  // namespace Zorv::App
