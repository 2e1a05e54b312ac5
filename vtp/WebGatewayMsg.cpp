/*
 * Gives the message its element table and its message types their texts, such as "WebRequestData"
 * for 2.
 */
#include "vtp/WebGatewayMsg.h"

#include "messaging/EnumTexts.h"

namespace Vtp {
namespace {

constexpr Zorv::Ng::Messaging::SEnumText kMessageTypeTexts[] = {
    {1, "WebRequestText"}, {2, "WebRequestData"}, {3, "WebRequestSize"}};

}  // namespace

// The elements are members: constructed by this body, but not yet in the base constructor.
CWebGatewayMsg::CWebGatewayMsg() { BuildIETable(); }

std::string CWebGatewayMsg::CIEMessageType::GetMessageTypeText(EMessageType value) {
  return Zorv::Ng::Messaging::EnumText(kMessageTypeTexts, value);
}

}  // namespace Vtp
