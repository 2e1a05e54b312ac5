#include "ui/platform/AppMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <map>
#include <mutex>

#include "framework/trace/Trace.h"
#include "ui/platform/Window.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct SQueued {
  WindowId window = kNoWindow;
  SAppMessage message;
};

// The GUI thread's message queue. Each wake-up delivers one message and,
// when more wait, asks for the next wake-up before it runs the receiver: a
// receiver that opens a modal dialog leaves the rest to that dialog's loop,
// in order.
class CMessageQueue final : public QObject {
 public:
  // GUI thread, once a QCoreApplication exists.
  static void Ensure() {
    std::lock_guard<std::mutex> lock(sMutex_);
    if (sInstance_ != nullptr) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    sInstance_ = new CMessageQueue(app);
  }

  static bool Post(WindowId window, SAppMessage message) {
    std::lock_guard<std::mutex> lock(sMutex_);
    if (sInstance_ == nullptr) return false;
    sInstance_->queue_.push_back(SQueued{window, std::move(message)});
    if (!sInstance_->wakePending_) sInstance_->Wake();
    return true;
  }

  static size_t Pending() {
    std::lock_guard<std::mutex> lock(sMutex_);
    return sInstance_ != nullptr ? sInstance_->queue_.size() : 0;
  }

 protected:
  bool event(QEvent* event) override {
    bool wake = false;
    {
      // The wake-up event was made under this lock on the posting thread:
      // reading it under the lock too lets the thread sanitizer see the
      // hand-over that Qt's own (uninstrumented) queue makes.
      std::lock_guard<std::mutex> lock(sMutex_);
      wake = event->type() == kWakeEvent;
    }
    if (!wake) return QObject::event(event);
    SQueued next;
    {
      std::lock_guard<std::mutex> lock(sMutex_);
      wakePending_ = false;
      if (queue_.empty()) return true;
      next = std::move(queue_.front());
      queue_.pop_front();
      if (!queue_.empty()) Wake();
    }
    // A message whose window went meanwhile is freed here with its payload.
    _Private::DeliverMessage(next.window, next.message);
    return true;
  }

 private:
  explicit CMessageQueue(QObject* parent) : QObject(parent) {}
  ~CMessageQueue() override {
    std::deque<SQueued> dropped;
    {
      std::lock_guard<std::mutex> lock(sMutex_);
      sInstance_ = nullptr;
      dropped.swap(queue_);
    }
  }

  // Under sMutex_.
  void Wake() {
    wakePending_ = true;
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
  }

  static inline std::mutex sMutex_;
  static inline CMessageQueue* sInstance_ = nullptr;  // guarded by sMutex_, lives on the GUI thread
  std::deque<SQueued> queue_;                         // guarded by sMutex_
  bool wakePending_ = false;                          // guarded by sMutex_
};

std::mutex g_registeredMutex;
std::map<std::string, uint32_t>* g_registered = nullptr;  // guarded by g_registeredMutex

SAppMessage MakeMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, std::unique_ptr<IMessagePayload> payload) {
  SAppMessage result;
  result.message = message;
  result.wParam = wParam;
  result.lParam = lParam;
  result.payload = std::move(payload);
  return result;
}

}  // namespace

namespace _Private {
void EnsureMessageDispatcher() { CMessageQueue::Ensure(); }
}  // namespace _Private

bool PostAppMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                    std::unique_ptr<IMessagePayload> payload) {
  if (!IsWindow(window)) return false;
  return CMessageQueue::Post(window, MakeMessage(message, wParam, lParam, std::move(payload)));
}

bool SendNotifyAppMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                          std::unique_ptr<IMessagePayload> payload) {
  if (!_Private::IsGuiThread()) return PostAppMessage(window, message, wParam, lParam, std::move(payload));
  if (!IsWindow(window)) return false;
  SAppMessage now = MakeMessage(message, wParam, lParam, std::move(payload));
  _Private::DeliverMessage(window, now);
  return true;
}

intptr_t SendAppMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        std::unique_ptr<IMessagePayload> payload) {
  if (!_Private::IsGuiThread()) {
    ZORV_TRACE("SendAppMessage - message 0x%x sent from outside the GUI thread, dropped", message);
    return 0;
  }
  SAppMessage now = MakeMessage(message, wParam, lParam, std::move(payload));
  return _Private::DeliverMessage(window, now);
}

uint32_t RegisterAppMessage(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(g_registeredMutex);
  if (g_registered == nullptr) g_registered = new std::map<std::string, uint32_t>;  // lives to the end
  const uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(g_registered->size());
  return g_registered->emplace(name, next).first->second;
}

size_t PendingAppMessages() { return CMessageQueue::Pending(); }

}  // namespace Zorv::Ui
