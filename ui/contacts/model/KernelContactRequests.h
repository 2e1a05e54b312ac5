// The contacts pane's requests and sources on the client engine (CKernel):
// the engine's contact, group and most-used stores, and its modify, move,
// delete and group requests, which it sends only while logged on. A new
// group's answer goes to the reply window as kAddGroupReply.
//
//   CKernelContactRequests requests(CKernel::GetInstance());
//   CContactsPaneModel pane(list, requests.Sources(), host);
//
// Threads: as CKernel's operations (each takes the framework lock).
#pragma once

#include "ui/contacts/model/ContactCommands.h"
#include "ui/contacts/model/ContactsPaneModel.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Contacts {

class CKernelContactRequests final : public IContactRequests, public IContactCommandRequests {
 public:
  // The answer to a new group (the engine's first application message + 6).
  static constexpr uint32_t kAddGroupReply = 0x8000 + 6;

  explicit CKernelContactRequests(Engine::CKernel& kernel) : kernel_(kernel) {}

  // Where a new group's answer goes (the pane's id on the notification bus).
  void SetReplyWindow(uintptr_t window) { replyWindow_ = window; }

  SContactsSources Sources();
  bool ModifyContact(const std::string& userName, const CContactRecord& contact) override;
  bool MoveContact(const CContactRecord& contact) override;
  bool ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) override;

  bool IsLoggedOn() override;
  bool DeleteContact(const std::string& userName, uint32_t kind) override;
  bool DeleteContactGroup(int32_t groupId) override;
  bool AddContactGroup(const CContactGroupRecord& group, uint16_t& queryId) override;
  void StopRequest(uint16_t queryId) override;

 private:
  Engine::CKernel& kernel_;
  uintptr_t replyWindow_ = 0;
};

}  // namespace Zorv::Contacts
