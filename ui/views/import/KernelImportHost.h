// CKernelImportHost: what a pane's own contacts import dialog (a number
// picker) needs of the engine: its requests and the contact list, straight
// from the kernel. The few things that are the main window's come as hooks
// (none given: nothing happens).
//
//   CKernelImportHost host(kernel, {.addMobileContact = [&] { ... }});
//   CImportContactsDlg picker(host, pane.GetId());
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/views/import/ImportContactsDlg.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CKernelImportHost final : public IImportContactsHost {
 public:
  struct SHooks {
    std::function<void()> closeProfileWindow;
    std::function<void()> addMobileContact;
    std::function<std::string()> listSeparator;  // none: the locale's
  };

  explicit CKernelImportHost(Engine::CKernel& kernel, SHooks hooks = {}) : kernel_(kernel), hooks_(std::move(hooks)) {}

  bool IsLoggedOn() override;
  bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                     const IESearchInfoV3& fields) override;
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override;
  bool IsRequestPending(uint16_t queryId) override;
  void StopRequest(uint16_t queryId) override;
  bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) override;
  void CloseProfileWindow() override;
  // The pickers keep no contacts of their own to show.
  void ShowProfile(const CContactRecord&) override {}
  // A pane's picker reads no address book.
  bool StartReader() override { return false; }
  void BringOwnerToFront() override {}
  void RefreshHistoryAndCallNames() override {}
  CContactRecord OwnProfile() override { return {}; }
  void MailRequest(Engine::WindowId, uint32_t, const IEMailRequestV1&) override {}
  void CancelMailRequest() override {}
  std::vector<CContactRecord> Contacts() override;
  void AddMobileContact() override;
  std::string ListSeparator() override;

 private:
  Engine::CKernel& kernel_;
  SHooks hooks_;
};

}  // namespace Zorv::Views
