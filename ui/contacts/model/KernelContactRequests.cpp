#include "ui/contacts/model/KernelContactRequests.h"

#include "engine/Kernel.h"

namespace Zorv::Contacts {

SContactsSources CKernelContactRequests::Sources() {
  return {&kernel_.GetContactStore(), &kernel_.GetContactGroupStore(), &kernel_.GetMostUsedContacts(), this};
}

bool CKernelContactRequests::ModifyContact(const std::string& userName, const CContactRecord& contact) {
  return kernel_.ModifyContact(userName, contact);
}

bool CKernelContactRequests::MoveContact(const CContactRecord& contact) { return kernel_.MoveContact(contact); }

bool CKernelContactRequests::ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) {
  return kernel_.ModifyContactGroup(groupId, group);
}

}  // namespace Zorv::Contacts
