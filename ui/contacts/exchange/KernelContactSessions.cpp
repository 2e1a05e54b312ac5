/*
 * Starts contact-transfer sessions and hands their reports on. Start returns a slot, which Send,
 * End and EndCause pass to the engine to name the session; no session object is kept here. Where
 * the sessions' window is a CBusSessionWindow, a report it accepts becomes a payload on the
 * notification bus.
 */
#include "ui/contacts/exchange/KernelContactSessions.h"

#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"
#include "p2p/session/P2PSession.h"

namespace Zorv::Contacts {

namespace {

constexpr uint32_t kEndNormal = 1;

}  // namespace

bool CBusSessionWindow::IP2PSessionWindow_Post(uint32_t messageId, uint32_t code,
                                               std::unique_ptr<SP2PSessionNotification>& record) {
  // A report refused here stays whole with the caller; past this line its contents are moved out,
  // whatever Post returns.
  if (record == nullptr || window_ == Engine::kNoWindow) return false;
  return bus_.Post(window_, messageId, code, 0, Engine::MakePayload(std::move(*record)));
}

int CKernelContactSessions::Start(const std::string& userName) {
  Ng::CFrameworkLock lock;
  IP2PSessionHost* host = kernel_.GetSessionHost();
  if (host == nullptr) return -1;
  // A started session lives on under the engine and ends itself.
  auto* session = new CP2PSession(*host, window_, message_);
  int slot = -1;
  // Until this succeeds the session belongs to this method, which deletes it on failure. A missing
  // host gives the same -1.
  if (!session->StartOutbound(CContactSender::kSessionContacts, userName, "", &slot, 0)) {
    delete session;
    return -1;
  }
  return slot;
}

bool CKernelContactSessions::Send(int slot, CVoipSignalingMessageV2& message) {
  return kernel_.SendP2PSessionMessage(slot, message);
}

void CKernelContactSessions::End(int slot) { kernel_.EndP2PSession(slot, kEndNormal); }

void CKernelContactSessions::EndCause(int slot, uint32_t& cause, uint32_t& location) {
  kernel_.GetP2PSessionEndCause(slot, cause, location);
}

bool CKernelContactSessions::FindContact(const std::string& userName, CContactRecord& contact) {
  return kernel_.GetContactStore().FindContact(userName, CContactRecord::kKindUnknown, contact);
}

}  // namespace Zorv::Contacts
