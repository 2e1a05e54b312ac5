/*
 * Subscribes to logind's two signals and keeps its sleep inhibitor as an open file descriptor.
 * Signals pass straight through the slots to the handlers. A lock takes two steps: Take sends an
 * Inhibit call and returns, and OnInhibitReply later stores or drops the descriptor. In between,
 * wanted_ records the caller's latest wish and pending_ the request under way, so Take and Release
 * may come in any order.
 */
#include "app/mainwindow/LogindSession.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <atomic>

#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// The session manager answers at once or not at all.
constexpr int kCallTimeoutMs = 1000;

QDBusConnection Connect(const QString& address) {
  if (address.isEmpty()) return QDBusConnection::systemBus();
  // Qt hands back the existing connection when a name is used again, so each private connection
  // gets a new number.
  static std::atomic<int> counter{0};
  return QDBusConnection::connectToBus(address, QStringLiteral("zorv-logind-%1").arg(++counter));
}

}  // namespace

CLogindSession::CLogindSession(const QString& busAddress) : bus_(Connect(busAddress)) {
  if (!bus_.isConnected()) {
    ZORV_TRACE("CLogindSession - no system bus: sleep and shutdown are not announced");
    return;
  }
  const QString service = QString::fromLatin1(kService), path = QString::fromLatin1(kPath),
                manager = QString::fromLatin1(kManager);
  bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
  bus_.connect(service, path, manager, QStringLiteral("PrepareForShutdown"), this, SLOT(OnPrepareForShutdown(bool)));
}

CLogindSession::~CLogindSession() {
  Release();
  if (bus_.isConnected()) {
    const QString service = QString::fromLatin1(kService), path = QString::fromLatin1(kPath),
                  manager = QString::fromLatin1(kManager);
    bus_.disconnect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    bus_.disconnect(service, path, manager, QStringLiteral("PrepareForShutdown"), this,
                    SLOT(OnPrepareForShutdown(bool)));
  }
}

void CLogindSession::SetHandlers(std::function<void(bool)> prepareForSleep,
                                 std::function<void(bool)> prepareForShutdown) {
  prepareForSleep_ = std::move(prepareForSleep);
  prepareForShutdown_ = std::move(prepareForShutdown);
}

// True means only that a lock is held or requested; a refusal arrives later and shows in Held()
// turning false. wanted_ is set before the early return so that Take, Release, Take ahead of the
// reply sends one Inhibit call and still keeps its lock.
bool CLogindSession::Take() {
  wanted_ = true;
  if (lock_ >= 0 || pending_) return true;
  if (!bus_.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kManager), QStringLiteral("Inhibit"));
  call.setArguments({QStringLiteral("sleep"), QString::fromStdString(Engine::GetProductName(false)),
                     QStringLiteral("A call is in progress"), QStringLiteral("delay")});
  // The watcher is a child of this object, so destroying the session also drops a reply still
  // awaited.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  pending_ = true;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    OnInhibitReply(*done);
    done->deleteLater();
  });
  return true;
}

// An error reply, including one for the timeout, leaves lock_ at -1 with pending_ cleared, so the
// next Take sends a new request.
void CLogindSession::OnInhibitReply(const QDBusPendingCall& call) {
  pending_ = false;
  const QDBusMessage reply = call.reply();
  int lock = -1;
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    const QDBusUnixFileDescriptor descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    // The QDBusUnixFileDescriptor closes its own descriptor when destroyed; the duplicate keeps
    // the inhibitor alive beyond this function.
    if (descriptor.isValid()) lock = ::dup(descriptor.fileDescriptor());
  }
  if (lock < 0) {
    ZORV_TRACE("CLogindSession - no sleep inhibitor: %s", qPrintable(reply.errorMessage()));
    return;
  }
  if (!wanted_) {
    ::close(lock);
    return;
  }
  lock_ = lock;
}

// With a request still under way there is nothing to close yet: clearing wanted_ makes
// OnInhibitReply close the lock.
void CLogindSession::Release() {
  wanted_ = false;
  if (lock_ < 0) return;
  ::close(lock_);
  lock_ = -1;
}

void CLogindSession::OnPrepareForSleep(bool start) {
  ZORV_TRACE("CLogindSession - PrepareForSleep %s", start ? "true" : "false");
  if (prepareForSleep_) prepareForSleep_(start);
}

void CLogindSession::OnPrepareForShutdown(bool start) {
  ZORV_TRACE("CLogindSession - PrepareForShutdown %s", start ? "true" : "false");
  if (prepareForShutdown_) prepareForShutdown_(start);
}

}  // namespace Zorv::App
