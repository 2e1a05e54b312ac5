#include "tools/demoservice/DemoClientSettings.h"

#include "engine/LabelInfo.h"
#include "platform/Registry.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Tools {

bool WriteDemoClientSettings(const CDemoService::SInfo& info, std::string* error) {
  // The same folder of settings as the client's, which names it after the company.
  const std::string company = Engine::GetCompanyName();
  if (!company.empty()) Platform::SetRegistryCompanyName(company);
  std::string password = info.password;
  Views::CLoginCredentials credentials;
  credentials.SetCredentials(info.user, password, true);
  if (credentials.GetPassword() != info.password) {
    if (error) *error = "the demo account's password could not be kept";
    return false;
  }
  return true;
}

}  // namespace Zorv::Tools
