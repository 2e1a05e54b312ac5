/*
 * Reads how long the user has been idle and keeps the computer and screen awake through blocking
 * D-Bus calls, with an X11 query as the last idle source. Call sends each request and Answered
 * filters out errors and empty replies, so a missing service reads as no value. The idle reader
 * remembers in source_ which source worked and starts there on the next poll. The keep-awake side
 * holds a file descriptor and a cookie as proof of its two inhibitors, and Release gives back
 * whichever is held.
 */
#include "app/mainwindow/DesktopSession.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <atomic>

#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"

#if defined(ZORV_HAVE_XSS)
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace Zorv::App {

namespace {

// Desktop services answer at once or not at all: a call never holds the
// window up longer than this.
constexpr int kCallTimeoutMs = 250;

// The bus type matters only for an empty address, which yields Qt's shared connection. A given
// address opens a connection of its own. Qt hands back an existing connection when a name is
// reused, so the counter makes each name new: "zorv-desktop-1", then "zorv-desktop-2".
QDBusConnection Connect(const QString& address, QDBusConnection::BusType type) {
  if (address.isEmpty()) return type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
  static std::atomic<int> counter{0};
  return QDBusConnection::connectToBus(address, QStringLiteral("zorv-desktop-%1").arg(++counter));
}

// Blocks the calling thread until a reply, an error or the timeout. A timeout comes back as an
// error message, so callers need to test the reply with Answered before reading its arguments.
QDBusMessage Call(QDBusConnection& bus, const char* service, const char* path, const char* interface,
                  const char* method, const QVariantList& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                        QString::fromLatin1(interface), QString::fromLatin1(method));
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// The check for arguments lets callers take front() of the list, which must not be done on an
// empty one.
bool Answered(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

}  // namespace

// ---- idle time

CDesktopIdleTime::CDesktopIdleTime(const SDesktopBuses& buses)
    : session_(Connect(buses.sessionAddress, QDBusConnection::SessionBus)) {}

CDesktopIdleTime::~CDesktopIdleTime() = default;

// Asks each source at most once per call, so with both D-Bus services hanging it can block for
// about 500 ms. An idle time of 0 is still an answer; only nullopt moves on to the next source.
std::optional<uint64_t> CDesktopIdleTime::IdleMs() {
  struct SSource {
    const char* name;
    std::optional<uint64_t> (CDesktopIdleTime::*read)();
  };
  static constexpr SSource kSources[] = {{"mutter", &CDesktopIdleTime::FromMutter},
                                         {"screensaver", &CDesktopIdleTime::FromScreenSaver},
                                         {"x11", &CDesktopIdleTime::FromX11}};
  // The source that answered last is asked first.
  for (const SSource& source : kSources) {
    if (source_ != source.name) continue;
    if (std::optional<uint64_t> idle = (this->*source.read)()) return idle;
  }
  // Reached when no source is remembered or the remembered one failed. With "screensaver"
  // remembered and now silent, mutter is tried next, then x11. The trace appears only when the
  // source changes, not on each poll.
  for (const SSource& source : kSources) {
    if (source_ == source.name) continue;
    if (std::optional<uint64_t> idle = (this->*source.read)()) {
      ZORV_TRACE("CDesktopIdleTime::IdleMs - the idle time comes from %s", source.name);
      source_ = source.name;
      return idle;
    }
  }
  // Forgetting the failed source makes the next call start again in the table's order.
  source_.clear();
  return std::nullopt;
}

std::optional<uint64_t> CDesktopIdleTime::FromMutter() {
  if (!session_.isConnected()) return std::nullopt;
  const QDBusMessage reply = Call(session_, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                  "org.gnome.Mutter.IdleMonitor", "GetIdletime");
  if (!Answered(reply)) return std::nullopt;
  bool ok = false;
  // ok turns false when the argument cannot be read as a number, which keeps such a reply from
  // passing as an idle time of 0.
  const qulonglong ms = reply.arguments().front().toULongLong(&ok);
  return ok ? std::optional<uint64_t>(ms) : std::nullopt;
}

std::optional<uint64_t> CDesktopIdleTime::FromScreenSaver() {
  if (!session_.isConnected()) return std::nullopt;
  const QDBusMessage reply = Call(session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                  "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
  if (!Answered(reply)) return std::nullopt;
  bool ok = false;
  const uint ms = reply.arguments().front().toUInt(&ok);
  return ok ? std::optional<uint64_t>(ms) : std::nullopt;
}

std::optional<uint64_t> CDesktopIdleTime::FromX11() {
#ifdef ZORV_HAVE_XSS
  // Only Qt's xcb platform has an X display to ask; on others, such as Wayland, this source gives
  // no answer.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The display belongs to Qt, so it is used here but must not be closed.
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return std::nullopt;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(display, &event, &error)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<uint64_t> idle;
  // A zero status means the query failed and info holds nothing usable; idle then stays empty, and
  // info is still freed below.
  if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0) idle = info->idle;
  XFree(info);
  return idle;
#else
  return std::nullopt;
#endif
}

// ---- keeping awake

CDesktopKeepAwake::CDesktopKeepAwake(const SDesktopBuses& buses)
    : session_(Connect(buses.sessionAddress, QDBusConnection::SessionBus)),
      system_(Connect(buses.systemAddress, QDBusConnection::SystemBus)) {}

// Needed because sleepLock_ is a plain descriptor that would otherwise stay open, and the sleep
// lock with it.
CDesktopKeepAwake::~CDesktopKeepAwake() { Release(); }

// May be called with true repeatedly: an inhibitor already held is skipped and one that failed
// before is tried again. The two are independent, so either can be held without the other.
void CDesktopKeepAwake::SetKeepAwake(bool on) {
  if (!on) {
    Release();
    return;
  }
  const QString who = QString::fromStdString(Engine::GetProductName(false));
  const QString why = QStringLiteral("A call is in progress");
  if (sleepLock_ < 0 && system_.isConnected()) {
    const QDBusMessage reply =
        Call(system_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
             {QStringLiteral("sleep:idle"), who, why, QStringLiteral("block")});
    if (Answered(reply)) {
      const QDBusUnixFileDescriptor lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
      // The QDBusUnixFileDescriptor closes its own descriptor when it goes out of scope. logind
      // keeps the lock while a copy is open, so the duplicate is what holds it from here on. A
      // failed dup gives -1, which reads as not held.
      if (lock.isValid()) sleepLock_ = ::dup(lock.fileDescriptor());
    }
    if (sleepLock_ < 0) ZORV_TRACE("CDesktopKeepAwake::SetKeepAwake - no sleep lock: %s", qPrintable(reply.errorMessage()));
  }
  if (!cookie_ && session_.isConnected()) {
    const QDBusMessage reply = Call(session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "Inhibit", {who, why});
    bool ok = false;
    // ok decides, not the number: a cookie of 0 from a valid reply is kept as held, while the 0 of
    // a failed call is not.
    const uint cookie = Answered(reply) ? reply.arguments().front().toUInt(&ok) : 0;
    if (ok) {
      cookie_ = cookie;
    } else {
      ZORV_TRACE("CDesktopKeepAwake::SetKeepAwake - the screensaver is not held: %s", qPrintable(reply.errorMessage()));
    }
  }
}

// Does nothing for an inhibitor that is not held, so it can run twice, as when switching off is
// followed by destruction. The cookie is dropped whatever UnInhibit answers.
void CDesktopKeepAwake::Release() {
  if (sleepLock_ >= 0) {
    ::close(sleepLock_);
    sleepLock_ = -1;
  }
  if (cookie_) {
    Call(session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
         "UnInhibit", {QVariant::fromValue(*cookie_)});
    cookie_.reset();
  }
}

}  // namespace Zorv::App
