/*
 * Builds the portal message's IE table on construction and supplies the dump texts of its four
 * message types, from "SessionStart" (1) to "SessionEnd" (4).
 */
#include "messaging/RiraPortalMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::RIRA::Portal::_Private {
namespace {

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

constexpr SEnumText kMessageTypeTexts[] = {
    {1, "SessionStart"}, {2, "SessionFailed"}, {3, "SessionMessage"}, {4, "SessionEnd"}};

}  // namespace

CRiraPortalMessage::CRiraPortalMessage() { BuildIETable(); }

std::string CRiraPortalMessage::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::RIRA::Portal::_Private
