/*
 * Passes the import dialog's calls on to two places: requests and contact lookups go to the
 * kernel, whatever belongs to the main window goes to the hooks. The contact store is read under
 * the framework lock, and what is found is handed out as copies. A hook that was not given is
 * passed over, with false, an empty record or the locale's separator as the answer where one is
 * needed.
 */
#include "ui/views/import/KernelImportHost.h"

#include "engine/Kernel.h"
#include "engine/contacts/ContactStore.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

bool CKernelImportHost::IsLoggedOn() { return kernel_.IsLoggedOn(); }

bool CKernelImportHost::SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                                      const IESearchInfoV3& fields) {
  return kernel_.SearchContact(window, message, queryId, fields);
}

bool CKernelImportHost::AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                                   const CContactRecord& contact) {
  return kernel_.AddContact(window, message, queryId, contact);
}

bool CKernelImportHost::IsRequestPending(uint16_t queryId) { return kernel_.IsRequestPending(queryId); }

void CKernelImportHost::StopRequest(uint16_t queryId) { kernel_.StopRequest(queryId); }

bool CKernelImportHost::FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) {
  // Held until the return, so the record is filled before the engine can change the list again.
  Ng::CFrameworkLock lock;
  return kernel_.GetContactStore().FindContact(userName, kind, contact);
}

void CKernelImportHost::CloseProfileWindow() {
  // The test is needed because calling an empty std::function throws.
  if (hooks_.closeProfileWindow) hooks_.closeProfileWindow();
}

void CKernelImportHost::ShowProfile(const CContactRecord& contact) {
  if (hooks_.showProfile) hooks_.showProfile(contact);
}

bool CKernelImportHost::StartReader() { return hooks_.startReader ? hooks_.startReader() : false; }

void CKernelImportHost::BringOwnerToFront() {
  if (hooks_.bringOwnerToFront) hooks_.bringOwnerToFront();
}

void CKernelImportHost::RefreshHistoryAndCallNames() {
  if (hooks_.refreshHistoryAndCallNames) hooks_.refreshHistoryAndCallNames();
}

CContactRecord CKernelImportHost::OwnProfile() { return hooks_.ownProfile ? hooks_.ownProfile() : CContactRecord{}; }

void CKernelImportHost::MailRequest(Engine::WindowId window, uint32_t message, const IEMailRequestV1& request) {
  kernel_.MailRequest(window, message, request);
}

void CKernelImportHost::CancelMailRequest() { kernel_.CancelMailRequest(); }

std::vector<CContactRecord> CKernelImportHost::Contacts() {
  // The engine changes the list on its own thread.
  Ng::CFrameworkLock lock;
  std::vector<CContactRecord> contacts;
  CContactStore& store = kernel_.GetContactStore();
  CContactRecord contact;
  // GetFirst and GetNext are separate calls on one store, so the lock has to span the whole walk.
  // An empty store fails at GetFirst and gives an empty vector.
  for (bool more = store.GetFirst(contact); more; more = store.GetNext(contact)) contacts.push_back(contact);
  return contacts;
}

std::string CKernelImportHost::ListSeparator() {
  return hooks_.listSeparator ? hooks_.listSeparator() : Ui::GetListSeparator();
}

void CKernelImportHost::AddMobileContact() {
  if (hooks_.addMobileContact) hooks_.addMobileContact();
}

}  // namespace Zorv::Views
