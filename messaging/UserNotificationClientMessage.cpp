/*
 * Supplies the constructor and the dump texts of the notification message, looking each number up
 * in a table and falling back to kUnknown.
 */
#include "messaging/UserNotificationClientMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr const char* kUnknown = "unknown";
constexpr SEnumText kMessageTypeTexts[] = {{1, "userNotification"}};
// The numbers skip 5, so a received 5 shows the fallback text, as 0 or 7 would.
constexpr SEnumText kResultTexts[] = {{1, "notificationDelivered"},
                                      {2, "incorrectClientVersion"},
                                      {3, "clientNotFoundOnServer"},
                                      {4, "serverError"},
                                      {6, "relayError"}};

}  // namespace

// The body runs after the IE members have been constructed, so BuildIETable finds them in place.
CUserNotificationClientMessage::CUserNotificationClientMessage() { BuildIETable(); }

std::string CUserNotificationClientMessage::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value, kUnknown);
}

std::string CUserNotificationClientMessage::IEResult::GetResultText(EResult value) {
  return EnumText(kResultTexts, value, kUnknown);
}

}  // namespace Zorv::Ng::Messaging
