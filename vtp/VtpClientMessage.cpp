/*
 * Supplies the texts for the control message's two enum fields and finishes its construction. Each
 * lookup function searches its own table, and the fields in the header take these functions by
 * address.
 */
#include "vtp/VtpClientMessage.h"

#include "messaging/EnumTexts.h"

namespace Vtp {
namespace {

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

// A type without a row here still works, but reports and dumps show it as "Unknown".
constexpr SEnumText kMessageTypeTexts[] = {
    {1, "ClientIdentification"},
    {2, "UdpRtpSessionRequest"},
    {3, "VtpTcpSessionRequest"},
    {4, "EndSession"},
    {5, "PasServerSessionRequest"},
    {6, "EchoDataRequest"},
    {7, "EchoDataResponse"},
    {8, "PreferredWanUpdate"},
    {9, "ShutdownRequested"},
    {10, "SessionRefused"},
    {11, "StopRequest"},
    {12, "VtpTcpConnectionEstablished"},
    {13, "VtpTcpConnectionFailed"},
    {14, "UdpRtpVarPayloadSessionRequest"},
    {15, "UdpRtpSessionRequestV2"},
    {16, "UdpRtpSessionResponseV2"},
    {17, "ProxyInformation"},
};
constexpr SEnumText kCapabilityTexts[] = {{1, "RtpDataOverUdp"}};

}  // namespace

// Runs in the body because the element members must exist before the table is built.
CVTPClientMessage::CVTPClientMessage() { BuildIETable(); }

std::string CVTPClientMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CVTPClientMessage::CCapability::GetCapabilityText(ECapability value) {
  return EnumText(kCapabilityTexts, value);
}

}  // namespace Vtp
