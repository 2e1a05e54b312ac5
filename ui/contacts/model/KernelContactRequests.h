// The contacts pane's requests and sources on the client engine (CKernel):
// the engine's contact, group and most-used stores, and its modify, move
// and group requests, which it sends only while logged on.
//
//   CKernelContactRequests requests(CKernel::GetInstance());
//   CContactsPaneModel pane(list, requests.Sources(), host);
//
// Threads: as CKernel's operations (each takes the framework lock).
#pragma once

#include "ui/contacts/model/ContactsPaneModel.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Contacts {

class CKernelContactRequests final : public IContactRequests {
 public:
  explicit CKernelContactRequests(Engine::CKernel& kernel) : kernel_(kernel) {}

  SContactsSources Sources();
  bool ModifyContact(const std::string& userName, const CContactRecord& contact) override;
  bool MoveContact(const CContactRecord& contact) override;
  bool ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) override;

 private:
  Engine::CKernel& kernel_;
};

}  // namespace Zorv::Contacts
