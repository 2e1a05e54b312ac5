/*
 * Passes the pane's and the menu commands' requests straight to one engine kernel and returns its
 * answers unchanged, keeping no contact or group data here.
 */
#include "ui/contacts/model/KernelContactRequests.h"

#include "engine/Kernel.h"

// The header only forward-declares CKernel, so it spells this number out; the build stops here if
// the two drift apart.
static_assert(Zorv::Contacts::CKernelContactRequests::kAddGroupReply == Zorv::Engine::CKernel::kWmApp + 6);

namespace Zorv::Contacts {

SContactsSources CKernelContactRequests::Sources() {
  // These are addresses, the last one this object's own, so it must outlive any pane using them.
  return {&kernel_.GetContactStore(), &kernel_.GetContactGroupStore(), &kernel_.GetMostUsedContacts(), this};
}

bool CKernelContactRequests::ModifyContact(const std::string& userName, const CContactRecord& contact) {
  return kernel_.ModifyContact(userName, contact);
}

bool CKernelContactRequests::MoveContact(const CContactRecord& contact) { return kernel_.MoveContact(contact); }

bool CKernelContactRequests::ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) {
  return kernel_.ModifyContactGroup(groupId, group);
}

bool CKernelContactRequests::IsLoggedOn() { return kernel_.IsLoggedOn(); }

bool CKernelContactRequests::DeleteContact(const std::string& userName, uint32_t kind) {
  return kernel_.DeleteContact(userName, kind);
}

bool CKernelContactRequests::DeleteContactGroup(int32_t groupId) { return kernel_.DeleteContactGroup(groupId); }

bool CKernelContactRequests::AddContactGroup(const CContactGroupRecord& group, uint16_t& queryId) {
  // replyWindow_ stays 0 until SetReplyWindow is called, so call that first.
  return kernel_.AddContactGroup(replyWindow_, kAddGroupReply, queryId, group);
}

void CKernelContactRequests::StopRequest(uint16_t queryId) { kernel_.StopRequest(queryId); }

}  // namespace Zorv::Contacts
