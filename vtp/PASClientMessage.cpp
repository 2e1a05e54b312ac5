/*
 * Supplies the parts of the PAS message that are not plain field declarations: the texts shown for
 * enum values, the starting values of the UDP test fields, the decode limit for DNS addresses and
 * an IPv4 parser. Each text function looks its value up in the table for its enum, so a new enum
 * value in the header needs an entry here too.
 */
#include "vtp/PASClientMessage.h"

#include <arpa/inet.h>

#include <atomic>
#include <limits>

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Connections::Vtp {
namespace {

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

constexpr SEnumText kMessageTypeTexts[] = {{1, "PasInfoRequest"}, {2, "PasInfoResponse"}, {3, "PasReject"}};
constexpr SEnumText kUdpTestTexts[] = {{-2, "NotTested"}, {1, "UdpTestFailed"}, {2, "UdpTestSucceeded"}};
constexpr SEnumText kFailedStatusTexts[] = {
    {0, "NeverUsed"},           {1, "ProbedAndConnected"},      {2, "ProbeFailed"},
    {3, "DisconnectedWhileProbing"}, {4, "DisconnectedInPasSession"}, {5, "DisconnectedByClient"},
    {6, "CouldNotConnect"},     {7, "PasSessionFailedRepeatedly"}, {8, "EmergencyConnect"},
};
// Kept apart from the failed-proxy table because the two enums differ: 6 reads "ConnectError" here
// but "CouldNotConnect" there, and 9 to 11 exist only here.
constexpr SEnumText kStatisticsStatusTexts[] = {
    {0, "NeverUsed"},        {1, "ProbedAndConnected"},       {2, "ProbeFailed"},
    {3, "DisconnectedWhileProbing"}, {4, "DisconnectedInPasSession"}, {5, "DisconnectedByClient"},
    {6, "ConnectError"},     {7, "PasSessionFailedRepeatedly"}, {8, "EmergencyConnect"},
    {9, "CannotConnect"},    {10, "Connected"},               {11, "PasResponseTimeout"},
};
constexpr SEnumText kTypeTexts[] = {{0, "Unknown"}, {1, "Unspecified"}, {2, "Fixed"},
                                    {3, "Dns"},     {4, "Google"},      {5, "Dropbox"}};
// The enumerator for 0 is StatusUnspecified, since EType already uses Unspecified in the same
// class; the text stays "Unspecified".
constexpr SEnumText kStatusTexts[] = {{0, "Unspecified"}, {1, "Success"}, {2, "Failed"}};

// The UDP test fields of a record that was never filled: "not tested".
template <class Record>
void SetUdpFieldsNotTested(Record& record) {
  // Both record classes get these fields from one macro but share no base class that declares
  // them, hence the template.
  record.UdpPortTestResult.Set(CPASClientMessage::NotTested);
  record.UdpPortUsed.Set(-2);
  record.UdpRateTestPacketsSent.Set(-2);
  record.UdpRateTestPacketsLost.Set(-2);
  record.UdpRateTestPacketsOutOfSeq.Set(-2);
  record.UdpRateTestAvgRttMs.Set(-2);
}

}  // namespace

// The body runs after the member initialisers, so every field of the message exists by the time
// the table is built.
CPASClientMessage::CPASClientMessage() { BuildIETable(); }

CPASClientMessage::CProxyFailedInfoDetails::CProxyFailedInfoDetails() : CIEArrayElement("CProxyFailedInfoDetails") {
  SetUdpFieldsNotTested(*this);
}

CPASClientMessage::CProxyStatisticsRecord::CProxyStatisticsRecord() : CIEArrayElement("ProxyStatisticsRecord") {
  SetUdpFieldsNotTested(*this);
}

std::string CPASClientMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}
std::string CPASClientMessage::GetUdpPortTestResultText(EUdpPortTestResult value) {
  return EnumText(kUdpTestTexts, value);
}
std::string CPASClientMessage::CProxyFailedInfoDetails::GetConnectStatusText(EConnectStatus value) {
  return EnumText(kFailedStatusTexts, value);
}
std::string CPASClientMessage::CProxyStatisticsRecord::GetConnectStatusText(EConnectStatus value) {
  return EnumText(kStatisticsStatusTexts, value);
}
std::string CPASClientMessage::CAddressRetrieverStatisticsRecord::GetTypeText(EType value) {
  return EnumText(kTypeTexts, value);
}
std::string CPASClientMessage::CAddressRetrieverStatisticsRecord::GetStatusText(EStatus value) {
  return EnumText(kStatusTexts, value);
}

namespace {
// Starts at the largest uint32_t. It is atomic so that one thread may set it while another creates
// records, which read it in their constructor.
std::atomic<uint32_t> gAddressDecodeLimit{std::numeric_limits<uint32_t>::max()};
}  // namespace

void CPASClientMessage::CDnsResponse::SetAddressDecodeLimit(uint32_t limit) { gAddressDecodeLimit = limit; }
uint32_t CPASClientMessage::CDnsResponse::AddressDecodeLimit() { return gAddressDecodeLimit; }

bool ParseIPv4Address(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  // inet_aton takes the same forms; it stops at white space, which an
  // address of the list never holds, so such a text is refused here.
  if (text.empty() || text.find_first_of(" \t\r\n\v\f") != std::string::npos) return false;
  if (inet_aton(text.c_str(), &parsed) == 0) return false;
  address = ntohl(parsed.s_addr);
  return address != 0xFFFFFFFFu;
}

}  // namespace Zorv::Ng::Connections::Vtp
