#include "tools/testclient/LogonMediaContext.h"

#include <algorithm>

#include "calls/AesMediaContext.h"

namespace Zorv::Tools {

std::shared_ptr<IMediaEncryptionContext> MakeLogonMediaContext(const std::vector<uint8_t>& logonKey) {
  using Calls::CAesMediaContext;
  if (logonKey.size() < CAesMediaContext::kKeyBytes) return nullptr;
  uint8_t master[CAesMediaContext::kKeyBytes];
  std::copy(logonKey.begin(), logonKey.begin() + CAesMediaContext::kKeyBytes, master);
  auto context = std::make_shared<CAesMediaContext>();
  const int status = context->Init(master, CAesMediaContext::MasterSalt(), 0);
  std::fill(std::begin(master), std::end(master), uint8_t{0});
  if (status != 0) return nullptr;
  return context;
}

}  // namespace Zorv::Tools
