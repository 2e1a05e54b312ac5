/*
 * Builds the element table when a message is constructed and supplies the message type's text, so
 * that 1 reads "SendMail" in a dump.
 */
#include "framework/services/MailProxyMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Mail::_Private {
namespace {

constexpr Messaging::SEnumText kMessageTypeTexts[] = {{1, "SendMail"}};

}  // namespace

CMailProxyMessage::CMailProxyMessage() { BuildIETable(); }

std::string CMailProxyMessage::IEMessageType::Text(EMessageType value) {
  return Messaging::EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::Ng::Mail::_Private
