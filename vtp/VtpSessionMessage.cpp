/*
 * Supplies the type names that session message dumps show, and the constructor.
 */
#include "vtp/VtpSessionMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Connections::Vtp::_Private {
namespace {

constexpr Messaging::SEnumText kMessageTypeTexts[] = {
    {1, "EndPointData"}, {2, "EndPointDataAck"}, {3, "StopRequest"}, {4, "EndPointDataEncryptionRequired"}};

}  // namespace

// The body runs after the element members are constructed, so they exist when the table is built.
CVTPSessionMessage::CVTPSessionMessage() { BuildIETable(); }

std::string CVTPSessionMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return Messaging::EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::Ng::Connections::Vtp::_Private
