/*
 * Gives the portal message its construction and its readable side: the constructor prepares the
 * message for decoding, and the tables turn enumeration numbers into names. The element classes in
 * the header hand these Text functions to their enumeration fields, and a dump shows the names
 * found here next to the numbers.
 */
#include "framework/services/PortalMsg.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::PortalV2::_Private {
namespace {

// 7 has no entry: such a value still decodes unchanged and dumps as "Unknown (7)".
constexpr Messaging::SEnumText kMessageTypeTexts[] = {
    {1, "Identification"},        {2, "StateChange"},       {3, "NotificationForServer"},
    {4, "MessageFromClient"},     {5, "SessionFailedAtServer"}, {6, "MessageFromServer"},
    {8, "NotificationForClient"}, {9, "SessionFailedAtClient"},
};
constexpr Messaging::SEnumText kMessageTypeV2Texts[] = {
    {1, "Identification"}, {2, "StateChange"}, {3, "StartSession"},
    {4, "StopSession"},    {5, "FailSession"}, {6, "SessionMessage"},
};
constexpr Messaging::SEnumText kLanguageTexts[] = {{1, "C++"}, {2, "C#"}};
constexpr Messaging::SEnumText kStateTexts[] = {{1, "Up"}, {2, "Down"}, {3, "RequestDown"}, {4, "AckDown"}};

}  // namespace

// Session payloads are handed on after the link's bytes are gone: the
// payload keeps its own copy.
CPortalMsg::CPortalMsg() {
  SetCopyBinaryOnDecode(true);
  // The element members are constructed before this body runs, so all of them exist by now.
  BuildIETable();
}

std::string CPortalMsg::CIEMessageType::Text(EMessageType value) { return Messaging::EnumText(kMessageTypeTexts, value); }
std::string CPortalMsg::CIEMessageTypeV2::Text(EMessageType value) {
  return Messaging::EnumText(kMessageTypeV2Texts, value);
}
std::string CPortalMsg::CIEPortalVersion::Text(ELanguage value) { return Messaging::EnumText(kLanguageTexts, value); }
std::string CPortalMsg::CIEState::Text(EState value) { return Messaging::EnumText(kStateTexts, value); }

}  // namespace Zorv::Ng::PortalV2::_Private
