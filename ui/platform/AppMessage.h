// Messages between windows and from other threads to windows.
//
// A message has a number, two plain values and, when it carries an object,
// a payload. Three ways to deliver one:
//
//   PostAppMessage(main, kMainWindowEngineEvent, code, 0, MakePayload(std::string("text")));
//   SendNotifyAppMessage(main, kMainWindowBringToFront, 0, 0);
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
// message numbers: kAppMessage + n for the program's own messages (named
// below for the main window), kUserMessage + n for a control class's own,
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

// The main window's messages.
inline constexpr uint32_t kMainWindowTrayNotify = kAppMessage + 0;
inline constexpr uint32_t kMainWindowBalloonNotify = kAppMessage + 1;
inline constexpr uint32_t kMainWindowOldVersion = kAppMessage + 2;
inline constexpr uint32_t kMainWindowSetCallName = kAppMessage + 3;
inline constexpr uint32_t kMainWindowEngineEvent = kAppMessage + 5;
inline constexpr uint32_t kMainWindowCallEvent = kAppMessage + 6;
inline constexpr uint32_t kMainWindowSessionEvent = kAppMessage + 7;
inline constexpr uint32_t kMainWindowPopupRequest = kAppMessage + 8;
inline constexpr uint32_t kMainWindowControlCommand = kAppMessage + 9;
inline constexpr uint32_t kMainWindowWebConfigChanged = kAppMessage + 12;
inline constexpr uint32_t kMainWindowMailContactsImported = kAppMessage + 13;
inline constexpr uint32_t kMainWindowControlChar = kAppMessage + 14;
inline constexpr uint32_t kMainWindowContactAdded = kAppMessage + 15;
inline constexpr uint32_t kMainWindowTonePlayer = kAppMessage + 16;
inline constexpr uint32_t kMainWindowContactsFileDone = kAppMessage + 17;
inline constexpr uint32_t kMainWindowClick2CallEvent = kAppMessage + 18;
inline constexpr uint32_t kMainWindowOwnPictureChanged = kAppMessage + 20;
inline constexpr uint32_t kMainWindowLogonPopup = kAppMessage + 22;
inline constexpr uint32_t kMainWindowMailContactsEvent = kAppMessage + 23;
inline constexpr uint32_t kMainWindowChargeInfoReply = kAppMessage + 25;
inline constexpr uint32_t kMainWindowPictureReceived = kAppMessage + 26;
inline constexpr uint32_t kMainWindowPromptVerification = kAppMessage + 28;
inline constexpr uint32_t kMainWindowAccountPageReply = kAppMessage + 29;
inline constexpr uint32_t kMainWindowVersionCheckFailed = kAppMessage + 30;
inline constexpr uint32_t kMainWindowUpdateAvailable = kAppMessage + 31;
inline constexpr uint32_t kMainWindowNoUpdateAvailable = kAppMessage + 32;
inline constexpr uint32_t kMainWindowBringToFront = kAppMessage + 33;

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
