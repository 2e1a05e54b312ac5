// The notification bus: how the engine tells the user interface what
// happened without ever waiting for it.
//
// A window of the user interface registers with the bus and gets an id. The
// engine posts notifications to ids: a message id, a 32-bit code or value
// (wParam), a plain value (lParam) and, when the notification carries an
// object, a payload. A post never waits: it queues the notification and
// returns. The desktop shell later delivers the queue on its own thread
// (Deliver), handing each notification to its window's receiver. The
// payload's ownership passes exactly once: from the poster to the bus on a
// successful post, from the bus to the receiver on delivery. A post to an id
// that is not registered (never, or no longer) is refused and its payload
// freed at once; notifications still queued for a window that unregisters
// are freed with it.
//
//   CNotificationBus bus;
//   const WindowId main = bus.Register(&mainWindow);
//   bus.Post(main, kEngineMessage, 2, 0, MakePayload<std::string>("text"));
//   bus.Deliver();     // on the shell's thread: mainWindow.Receive(...)
//
// The engine sees only INotificationBus; tests give it a recording sink
// (NotificationTestSupport.h).
//
// Threads: every operation is safe from any thread; one mutex guards the
// windows and the queue, and Deliver calls the receivers without it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Zorv::Engine {

// A window's id on the bus; 0 names no window.
using WindowId = uintptr_t;
inline constexpr WindowId kNoWindow = 0;

// Whatever object a notification carries; the receiver takes it over.
class INotificationPayload {
 public:
  virtual ~INotificationPayload() = default;
};

// A payload holding one value of any type.
template <class T>
class TNotificationPayload final : public INotificationPayload {
 public:
  explicit TNotificationPayload(T v) : value(std::move(v)) {}
  T value;
};

template <class T>
std::unique_ptr<INotificationPayload> MakePayload(T value) {
  return std::make_unique<TNotificationPayload<T>>(std::move(value));
}

// The value a payload holds, or nullptr when it holds another type.
template <class T>
T* PayloadValue(INotificationPayload* payload) {
  auto* typed = dynamic_cast<TNotificationPayload<T>*>(payload);
  return typed != nullptr ? &typed->value : nullptr;
}

struct SNotification {
  uint32_t message = 0;
  uint32_t wParam = 0;
  int64_t lParam = 0;
  std::unique_ptr<INotificationPayload> payload;
};

// What the engine posts through.
class INotificationBus {
 public:
  virtual ~INotificationBus() = default;
  // Queues the notification; never waits. False when the window is not
  // registered: the payload is then freed and nothing is queued.
  virtual bool Post(WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
                    std::unique_ptr<INotificationPayload> payload) = 0;
  // True while the window is registered.
  virtual bool IsWindow(WindowId window) = 0;
  // True while the window is registered and shown (a hidden window still
  // receives; some senders only want visible ones).
  virtual bool IsWindowVisible(WindowId window) = 0;
};

// A window's side of the bus.
class INotificationReceiver {
 public:
  // Called by Deliver, without the bus's lock; the notification is the
  // receiver's to keep.
  virtual void Receive(WindowId window, SNotification notification) = 0;

 protected:
  ~INotificationReceiver() = default;
};

class CNotificationBus final : public INotificationBus {
 public:
  CNotificationBus() = default;
  ~CNotificationBus() override = default;
  CNotificationBus(const CNotificationBus&) = delete;
  CNotificationBus& operator=(const CNotificationBus&) = delete;

  // A new id, never handed out before by this bus.
  WindowId Register(INotificationReceiver* receiver, bool visible = true);
  // Frees what is still queued for the window; later posts to it fail.
  void Unregister(WindowId window);
  void SetVisible(WindowId window, bool visible);

  bool Post(WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
            std::unique_ptr<INotificationPayload> payload) override;
  bool IsWindow(WindowId window) override;
  bool IsWindowVisible(WindowId window) override;

  // Hands every queued notification to its receiver, in posting order; the
  // number delivered. Notifications posted meanwhile wait for the next call.
  size_t Deliver();
  size_t Queued() const;

 private:
  struct SWindow {
    INotificationReceiver* receiver = nullptr;
    bool visible = true;
  };
  mutable std::mutex mutex_;
  WindowId nextId_ = 1;
  std::map<WindowId, SWindow> windows_;
  std::deque<std::pair<WindowId, SNotification>> queue_;
};

}  // namespace Zorv::Engine
