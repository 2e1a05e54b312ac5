/*
 * Turns a registration reply into a result code, a caption and a text to show. A missing reply or
 * result is answered first with a negative code, and results that show no failure return with both
 * strings empty. For the rest, the decoded server message is tried first and a text chosen by code
 * fills in where it gave none.
 */
#include "ui/views/model/RegistrationReply.h"

#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Views {

using M = CVoipSignalingMessageV2;

SRegistrationAnswer DescribeRegistrationReply(Engine::CKernel& kernel, const M* reply) {
  SRegistrationAnswer answer;
  const std::string unknown =
      LoadTranslatedString(297, "Sorry, due to an unknown error your registration request was denied.");
  // No server code exists here, so the negative constants stand in and show up in the caption, for
  // example "Registration error - (-1)" when no reply came.
  if (reply == nullptr || !reply->IsPresent(M::ieResultV1)) {
    answer.result = reply == nullptr ? SRegistrationAnswer::kNoReply : SRegistrationAnswer::kNoResult;
    answer.caption = "Registration error - (" + std::to_string(answer.result) + ")";
    answer.text = unknown;
    return answer;
  }
  const uint16_t result = reply->m_tResultV1.result;
  answer.result = result;
  if (result == 1 || result == 2 || result == 39) return answer;
  std::string header, shortText, mediumText, longText;
  bool fromServer = false;
  {
    // The lock covers only the decoding; the translated texts below are loaded after it is
    // released.
    Ng::CFrameworkLock lock;
    if (kernel.DecodeAndHandleErrorServerMessage(*reply, header, shortText, mediumText, longText)) {
      answer.caption = header;
      // The medium text wins over the short one. A server message with only a header sets the
      // caption but leaves fromServer false, so the client's text is still used.
      answer.text = !mediumText.empty() ? mediumText : shortText;
      fromServer = !answer.text.empty();
    }
  }
  auto say = [&](uint32_t id, const char* english) {
    if (!fromServer) answer.text = LoadTranslatedString(id, english);
  };
  const std::string product = Engine::GetProductName();
  switch (result) {
    case 8: say(389, "Sorry, the username you have chosen is invalid.\r\nPlease choose a different name."); break;
    case 9: say(390, "Sorry, the password you have chosen is invalid.\r\nPlease choose a different password."); break;
    case 14:
      say(392,
          "Sorry, we could not register you due to a connection failure.\r\nPlease check your internet "
          "connection and verify that no firewall is blocking the connection.");
      break;
    case 15:
      say(374,
          "Sorry, this version of the client is invalid.\r\nPlease download a new version or perform a "
          "LiveUpdate.");
      // Returns early because the default caption after the switch would otherwise fill the
      // caption that must stay empty for this code.
      answer.caption.clear();
      return answer;
    case 18:
      if (!fromServer) {
        answer.text = FormatTranslatedString(
            370, "Sorry, this email address has already been registered for %s.\r\nPlease login with the appropriate account.",
            product.c_str());
      }
      break;
    case 19: say(371, "Sorry, we could not register you."); break;
    case 20:
      say(372, "Sorry, due to a technical problem we could not process your request.\r\nPlease try again later.");
      break;
    case 21:
      if (!fromServer) {
        answer.text = FormatTranslatedString(
            373, "Sorry, %s is not yet globally available, please check the website for supported regions.",
            product.c_str());
      }
      break;
    default:
      // Codes without a text of their own quote the reply's info string, or fall back to the
      // unknown-error text when it is empty.
      if (!fromServer) {
        const std::string& info = reply->m_tResultV1.info;
        answer.text = info.empty() ? unknown
                                   : FormatTranslatedString(298, "Sorry, your registration was denied.\r\nAdditional info: %s",
                                                            info.c_str());
      }
      break;
  }
  // Keeps a header sent by the server; without one, result 14 gives "Registration error - (14)".
  if (answer.caption.empty()) answer.caption = "Registration error - (" + std::to_string(result) + ")";
  return answer;
}

}  // namespace Zorv::Views
