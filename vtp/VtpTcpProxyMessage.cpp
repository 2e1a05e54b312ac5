/*
 * Supplies the texts for the message's two enum fields and the constructor that completes the
 * message by building its IE table.
 */
#include "vtp/VtpTcpProxyMessage.h"

#include "messaging/EnumTexts.h"

namespace Vtp {
namespace {

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

// Keyed by the numbers of EMessageType, so a new enumerator needs an entry here too, or its text
// is "Unknown".
constexpr SEnumText kMessageTypeTexts[] = {
    {1, "Cmd_CreateConnection"}, {2, "Cmd_CloseConnection"}, {3, "Cmd_WriteData"},
    {10, "Notify_ReceivedData"}, {11, "Notify_Connected"},   {12, "Notify_ConnectError"},
    {13, "Notify_Closed"},       {14, "Notify_DataWritten"},
};
constexpr SEnumText kConnectionTypeTexts[] = {{1, "ZorvAsyncSocket"}, {2, "SyncSocket"}, {3, "RawSocket"}};

}  // namespace

// The body runs after the member IEs have been constructed, so the table is built with all of them
// in place.
CVtpTcpProxyMessage::CVtpTcpProxyMessage() { BuildIETable(); }

std::string CVtpTcpProxyMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CVtpTcpProxyMessage::CCreateConnection::GetConnectionTypeText(EConnectionType value) {
  return EnumText(kConnectionTypeTexts, value);
}

}  // namespace Vtp
