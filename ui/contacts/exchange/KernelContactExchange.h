// The contact backup's host on the client engine (CKernel): the engine's
// contact store, its add-contact request and its logon state; the own
// profile and the texts come from the main window.
//
//   CKernelContactExchange host(CKernel::GetInstance(), ownProfile, fileErrorText);
//   CContactFileExchange exchange(host, bus);
//
// Threads: any; each call takes the framework lock through the engine.
#pragma once

#include <functional>
#include <string>

#include "ui/contacts/exchange/ContactFileExchange.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Contacts {

class CKernelContactExchange final : public IContactExchangeHost {
 public:
  using OwnProfile = std::function<bool(CContactRecord& profile)>;
  using Text = std::function<std::string(const std::string& detail)>;

  // Without `fileErrorText` the English "Failed opening file, error:%s".
  CKernelContactExchange(Engine::CKernel& kernel, OwnProfile ownProfile, Text fileErrorText = {},
                         std::string notLoggedOnText = "You are not logged on.");

  bool IsLoggedOn() override;
  std::string GetOwnUserName() override;
  bool GetOwnProfile(CContactRecord& profile) override;
  bool ContactExists(const std::string& userName) override;
  bool GetFirstContact(CContactRecord& contact) override;
  bool GetNextContact(CContactRecord& contact) override;
  bool AddContact(Engine::WindowId window, uint32_t message, const CContactRecord& contact) override;
  std::string FileErrorText(const std::string& detail) override;
  std::string NotLoggedOnText() override { return notLoggedOnText_; }

 private:
  Engine::CKernel& kernel_;
  OwnProfile ownProfile_;
  Text fileErrorText_;
  std::string notLoggedOnText_;
};

}  // namespace Zorv::Contacts
