/*
 * Supplies the parts of the item-operator message defined outside the class: element table set-up
 * and the operation names used in dumps.
 */
#include "framework/services/ItemOperatorMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::ItemOperations {
namespace {

// An operation without a row here dumps as "Unknown" with its number.
constexpr Messaging::SEnumText kOperationTexts[] = {
    {CItemOperatorMessage::oLogon, "oLogon"},
    {CItemOperatorMessage::oLogonResponse, "oLogonResponse"},
    {CItemOperatorMessage::oAccumulate, "oAccumulate"},
    {CItemOperatorMessage::oGet, "oGet"},
    {CItemOperatorMessage::oAccumulateAndGet, "oAccumulateAndGet"},
    {CItemOperatorMessage::oGetResponse, "oGetResponse"},
    {CItemOperatorMessage::oSubscribe, "oSubscribe"},
    {CItemOperatorMessage::oUnSubscribe, "oUnSubscribe"},
    {CItemOperatorMessage::oSubscribeResponse, "oSubscribeResponse"},
};

}  // namespace

// Member initialisers run before this body, so all elements exist when the table is built.
CItemOperatorMessage::CItemOperatorMessage() { BuildIETable(); }

std::string CItemOperatorMessage::GetOperationText(EOperation value) {
  return Messaging::EnumText(kOperationTexts, value);
}

}  // namespace Zorv::Ng::ItemOperations
