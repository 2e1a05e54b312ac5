/*
 * Builds the phone-to-phone message's IE table on construction and turns the numbers of its three
 * enums into texts. The header hands the text functions to the enum fields by pointer, and each
 * function looks the number up in its own table. The numbers themselves are set by the enums in
 * the header, so editing a text changes what a dump shows and not which value is meant.
 */
#include "messaging/Phone2PhoneMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {
    {1, "mtSessionStart"},   {2, "mtSessionStartResponse"}, {3, "mtSessionStop"},
    {4, "mtASideDialing"},   {5, "mtASideRinging"},         {6, "mtASideConnected"},
    {7, "mtBSideDialing"},   {8, "mtBSideRinging"},         {9, "mtBSideConnected"},
};

// The keys are plain numbers, not enumerators, so the compiler does not notice when EEndCause
// gains a value that has no entry here.
constexpr SEnumText kEndCauseTexts[] = {
    {1, "Normal"},   {2, "Busy"},          {3, "NoAnswer"},      {4, "SystemFailure"},
    {5, "ExternalProtocolCause"},          {6, "NotFound"},      {7, "BalanceTooLow"},
    {8, "InvalidNumber"},                  {9, "ServiceNotAllowdForThisLabel"},
};

constexpr SEnumText kEndLocationTexts[] = {
    {1, "Client"},         {2, "RemoteNetwork"},       {3, "LocalNetworkSP"},      {4, "LocalClient"},
    {5, "OtherClient"},    {6, "ASideRemoteNetwork"},  {7, "BSideRemoteNetwork"},  {8, "Initiator"},
    {9, "LocalNetworkCS"}, {10, "LocalNetworkUS"},     {11, "LocalNetworkSS"},
};

}  // namespace

// The body runs after the member initializers, so the IEs have already joined the message when the
// table is built.
CPhone2PhoneMessage::CPhone2PhoneMessage() { BuildIETable(); }

std::string CPhone2PhoneMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CPhone2PhoneMessage::CEndCause::GetEndCauseText(EEndCause value) {
  return EnumText(kEndCauseTexts, value);
}

std::string CPhone2PhoneMessage::CEndLocation::GetEndLocationText(EEndLocation value) {
  return EnumText(kEndLocationTexts, value);
}

}  // namespace Zorv::Ng::Messaging
