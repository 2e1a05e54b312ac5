/*
 * Builds the chat message's IE table on construction and turns message type values into dump
 * texts; a value outside the table dumps as unknown.
 */
#include "messaging/ChatMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {
    {1, "Test"}, {2, "ChatText"}, {100, "MessageDelivering"}, {101, "MessageDelivered"}, {102, "MessageRead"}};

}  // namespace

CChatMessage::CChatMessage() { BuildIETable(); }

std::string CChatMessage::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::Ng::Messaging
