/*
 * Forwards the contact backup's calls to the engine and its contact store. The own profile and the
 * file error text come from callbacks instead, and either may be empty. A walk over the contacts
 * starts with GetFirstContact and goes on with GetNextContact; its position is not kept in this
 * class.
 */
#include "ui/contacts/exchange/KernelContactExchange.h"

#include "engine/Kernel.h"

namespace Zorv::Contacts {

CKernelContactExchange::CKernelContactExchange(Engine::CKernel& kernel, OwnProfile ownProfile, Text fileErrorText,
                                               std::string notLoggedOnText)
    : kernel_(kernel),
      ownProfile_(std::move(ownProfile)),
      fileErrorText_(std::move(fileErrorText)),
      notLoggedOnText_(std::move(notLoggedOnText)) {}

bool CKernelContactExchange::IsLoggedOn() { return kernel_.IsLoggedOn(); }

std::string CKernelContactExchange::GetOwnUserName() { return kernel_.GetUsername(); }

bool CKernelContactExchange::GetOwnProfile(CContactRecord& profile) {
  return ownProfile_ ? ownProfile_(profile) : false;
}

bool CKernelContactExchange::ContactExists(const std::string& userName) {
  uint32_t kind = 0;
  return kernel_.GetContactStore().ContactExists(userName, kind);
}

bool CKernelContactExchange::GetFirstContact(CContactRecord& contact) {
  return kernel_.GetContactStore().GetFirst(contact);
}

bool CKernelContactExchange::GetNextContact(CContactRecord& contact) {
  return kernel_.GetContactStore().GetNext(contact);
}

bool CKernelContactExchange::AddContact(Engine::WindowId window, uint32_t message, const CContactRecord& contact) {
  // The query id stays in this local, so the caller gets only the bool.
  uint16_t queryId = 0;
  return kernel_.AddContact(window, message, queryId, contact);
}

std::string CKernelContactExchange::FileErrorText(const std::string& detail) {
  // An empty std::function throws when called, hence the test; the detail "denied" then gives
  // "Failed opening file, error:denied".
  return fileErrorText_ ? fileErrorText_(detail) : "Failed opening file, error:" + detail;
}

}  // namespace Zorv::Contacts
