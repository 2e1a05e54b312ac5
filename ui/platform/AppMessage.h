// Messages between windows and from other threads to windows.
//
// A message has a number, two plain values and, when it carries an object,
// a payload. Three ways to deliver one:
//
//   PostAppMessage(main, kAppMessage + 5, code, 0, MakePayload(std::string("text")));
//   SendNotifyAppMessage(main, kAppMessage + 33, 0, 0);
//   intptr_t r = SendAppMessage(parent, kUserMessage + 101, controlId, 0);
//
// - PostAppMessage never waits and never runs the receiver at once: the
//   message joins the GUI thread's queue and is delivered in posting order
//   (posts from one thread arrive in the order they were made, also while a
//   modal dialog runs its own loop). It is refused (false) when the window
//   does not exist; a window that is destroyed before delivery loses its
//   messages. Either way the payload is freed, never leaked: ownership
//   passes exactly once, from the poster to the queue and from the queue to
//   the receiver (which may take it with TakePayload) or to the bin.
// - SendNotifyAppMessage runs the receiver at once when called on the GUI
//   thread, and posts otherwise.
// - SendAppMessage runs the receiver at once and answers its result; GUI
//   thread only (from another thread it does nothing, traces, and answers 0:
//   waiting for the GUI thread from a thread that may hold the framework
//   lock could deadlock).
//
// The receiver is the window's CWindow object (CWindow::OnMessage). The
// message numbers: kAppMessage + n for the program's own messages (each
// window names its own), kUserMessage + n for a control class's own,
// and RegisterAppMessage for a named message shared between parts that do
// not know each other's numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

inline constexpr uint32_t kUserMessage = 0x0400;
inline constexpr uint32_t kAppMessage = 0x8000;
// Registered messages take numbers from here on.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// What link controls send their parent when clicked (the control id first).
inline constexpr uint32_t kLinkClickedMessage = kUserMessage + 101;

// Whatever object a message carries; the receiver takes it over.
class IMessagePayload {
 public:
  virtual ~IMessagePayload() = default;
};

template <class T>
class TMessagePayload final : public IMessagePayload {
 public:
  explicit TMessagePayload(T v) : value(std::move(v)) {}
  T value;
};

template <class T>
std::unique_ptr<IMessagePayload> MakePayload(T value) {
  return std::make_unique<TMessagePayload<T>>(std::move(value));
}

struct SAppMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::unique_ptr<IMessagePayload> payload;

  // The payload's value, or nullptr when there is none of that type.
  template <class T>
  T* Payload() const {
    auto* typed = dynamic_cast<TMessagePayload<T>*>(payload.get());
    return typed != nullptr ? &typed->value : nullptr;
  }
  // Takes the payload over; the message keeps none.
  std::unique_ptr<IMessagePayload> TakePayload() { return std::move(payload); }
};

// Any thread. False, with the payload freed, when the window does not exist.
bool PostAppMessage(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                    std::unique_ptr<IMessagePayload> payload = nullptr);
// Any thread; runs at once on the GUI thread, posts otherwise.
bool SendNotifyAppMessage(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                          std::unique_ptr<IMessagePayload> payload = nullptr);
// GUI thread only; the receiver's answer, 0 when there is no receiver.
intptr_t SendAppMessage(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                        std::unique_ptr<IMessagePayload> payload = nullptr);

// The number of a named message: the same for the same name (letter case
// counts) for the life of the process; 0 for an empty name.
uint32_t RegisterAppMessage(const std::string& name);

// Messages posted but not yet delivered or dropped (for tests).
size_t PendingAppMessages();

}  // namespace Zorv::Ui
