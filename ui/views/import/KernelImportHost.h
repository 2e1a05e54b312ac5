// CKernelImportHost: what a contacts import dialog needs of the engine: its
// requests and the contact list, straight from the kernel (the list under
// the framework lock: the engine changes it on its own thread). It serves
// the panes' number pickers and the main window's import alike. What is the
// main window's comes as hooks (none given: nothing happens, as for a
// pane's picker).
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
  // Each with a default, so that a pane names only the ones it has.
  struct SHooks {
    std::function<void()> closeProfileWindow{};
    std::function<void()> addMobileContact{};
    std::function<std::string()> listSeparator{};  // none: the locale's
    std::function<void(const CContactRecord&)> showProfile{};
    // Starts the mail client's reader (none: no reader, the information
    // page stays).
    std::function<bool()> startReader{};
    std::function<void()> bringOwnerToFront{};
    std::function<void()> refreshHistoryAndCallNames{};
    std::function<CContactRecord()> ownProfile{};  // none: an empty record
  };

  explicit CKernelImportHost(Engine::CKernel& kernel) : kernel_(kernel) {}
  CKernelImportHost(Engine::CKernel& kernel, SHooks hooks) : kernel_(kernel), hooks_(std::move(hooks)) {}

  bool IsLoggedOn() override;
  bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                     const IESearchInfoV3& fields) override;
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override;
  bool IsRequestPending(uint16_t queryId) override;
  void StopRequest(uint16_t queryId) override;
  bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) override;
  void CloseProfileWindow() override;
  void ShowProfile(const CContactRecord& contact) override;
  bool StartReader() override;
  void BringOwnerToFront() override;
  void RefreshHistoryAndCallNames() override;
  CContactRecord OwnProfile() override;
  void MailRequest(Engine::WindowId window, uint32_t message, const IEMailRequestV1& request) override;
  void CancelMailRequest() override;
  std::vector<CContactRecord> Contacts() override;
  void AddMobileContact() override;
  std::string ListSeparator() override;

 private:
  Engine::CKernel& kernel_;
  SHooks hooks_;
};

}  // namespace Zorv::Views
