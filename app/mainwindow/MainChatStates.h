// The chat windows' share of the engine's connection states: registered
// with the engine on the main window's bus (WM_APP), every state goes to
// the main window's chats; logged on enables their input, any other state
// disables it and ends their sessions.
//
//   CMainChatStates states(kernel, bus, chats);   // registered until it goes
//
// Delivered on the GUI thread (the bus's delivery).
#pragma once

#include <cstdint>

#include "engine/bus/NotificationBus.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {
class CChatWindows;
}

namespace Zorv::App {

class CMainChatStates final : public Engine::INotificationReceiver {
 public:
  static constexpr uint32_t kStateMessage = 0x8000;  // WM_APP

  CMainChatStates(Engine::CKernel& kernel, Engine::CNotificationBus& bus, Views::CChatWindows& chats);
  ~CMainChatStates();
  CMainChatStates(const CMainChatStates&) = delete;
  CMainChatStates& operator=(const CMainChatStates&) = delete;

  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 private:
  Engine::CKernel& kernel_;
  Engine::CNotificationBus& bus_;
  Views::CChatWindows& chats_;
  Engine::WindowId id_ = Engine::kNoWindow;
};

}  // namespace Zorv::App
