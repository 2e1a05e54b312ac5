// The contact-transfer sessions on the engine (IContactSessions): a session
// of the contact-transfer type whose reports go to the given session window
// (the engine's own, or one that hands them to a dialog) as `message`; the
// contacts from the engine's contact store.
//
//   CKernelContactSessions sessions(kernel, &kernel, kSessionMessage);
//   CContactSender sender(sessions);
//
// Any thread; each operation takes the framework lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "p2p/session/P2PSessionHost.h"
#include "ui/contacts/exchange/ContactSender.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Contacts {

// A session window that hands the reports to a window of the notification
// bus (the payload: the session's record).
class CBusSessionWindow final : public IP2PSessionWindow {
 public:
  explicit CBusSessionWindow(Engine::INotificationBus& bus) : bus_(bus) {}
  void SetWindow(Engine::WindowId window) { window_ = window; }
  bool IP2PSessionWindow_Post(uint32_t messageId, uint32_t code,
                              std::unique_ptr<SP2PSessionNotification>& record) override;

 private:
  Engine::INotificationBus& bus_;
  std::atomic<Engine::WindowId> window_{Engine::kNoWindow};
};

class CKernelContactSessions final : public IContactSessions {
 public:
  CKernelContactSessions(Engine::CKernel& kernel, IP2PSessionWindow* window, uint32_t message)
      : kernel_(kernel), window_(window), message_(message) {}

  int Start(const std::string& userName) override;
  bool Send(int slot, CVoipSignalingMessageV2& message) override;
  void End(int slot) override;
  void EndCause(int slot, uint32_t& cause, uint32_t& location) override;
  bool FindContact(const std::string& userName, CContactRecord& contact) override;

 private:
  Engine::CKernel& kernel_;
  IP2PSessionWindow* window_;
  uint32_t message_;
};

}  // namespace Zorv::Contacts
