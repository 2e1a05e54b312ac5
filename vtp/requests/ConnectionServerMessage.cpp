#include "vtp/requests/ConnectionServerMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {
    {1, "RelayToUserServer"},     {2, "RelayToLocalAccessServer"},    {3, "Test"},
    {4, "RelayToResearchServer"}, {5, "RelayToClientSettingsServer"}, {6, "RelayToErrorServer"},
    {7, "RelayToClient"},
};

}  // namespace

// The request list keeps replies after the legacy message that carried them
// is gone: the payload must own its bytes.
CConnectionServerMessage::CConnectionServerMessage() {
  SetCopyBinaryOnDecode(true);
  BuildIETable();
}

std::string CConnectionServerMessage::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::Ng::Messaging
