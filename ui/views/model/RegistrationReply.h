// The text and caption of the service's answer to a registration, shared by
// the logon dialog and the getting-started wizard's sign-up page: the
// service's own explanation where it sends one (an error-server part of the
// reply), else the client's text for the result code.
//
//   SRegistrationAnswer answer = DescribeRegistrationReply(kernel, reply);
//   if (!answer.text.empty()) MessageBox(answer.text, answer.caption, ...);
//
// Takes the framework lock while it decodes.
#pragma once

#include <string>

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

struct SRegistrationAnswer {
  static constexpr int kNoReply = -1;   // no reply message came
  static constexpr int kNoResult = -2;  // a reply without a result
  int result = kNoReply;
  // Empty for the results that show no failure (1 registered, 2 name taken,
  // 39 the client must remove itself). The caption is empty for 15 (the
  // client's version): the product name stands there.
  std::string caption, text;
};

SRegistrationAnswer DescribeRegistrationReply(Engine::CKernel& kernel, const CVoipSignalingMessageV2* reply);

}  // namespace Zorv::Views
