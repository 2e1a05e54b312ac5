// The proxy-information message: its wire identity, a request and a
// response through encode and decode, the record defaults, and the address
// check that every supplied address must pass.
#include "vtp/PASClientMessage.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Connections::Vtp {
namespace {

using EType = CPASClientMessage::CMessageType::EMessageType;

// Goes back to offset 0 before encoding, so the result starts at the first byte whatever was
// encoded before. The bytes are copied out and no longer depend on the message.
std::vector<uint8_t> Encoded(CPASClientMessage& message) {
  message.SetEncodeOffset(0);
  message.Encode();
  return std::vector<uint8_t>(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
}

// The identifiers are the first 8 bytes of the MD5 of the wire names (as
// Python's hashlib gives them), with and without the leading "C".
TEST(PASClientMessage, WireNames) {
  // The identifiers are read from a message just built: nothing has to be set, present or decoded
  // first. A new value pasted in from a failing run would prove nothing, as the expected ones are
  // worked out apart from this code.
  CPASClientMessage message;
  EXPECT_EQ(message.m_cProxyStatistics.GetIdentifier(), 0x5f743a53d943bb69u);
  EXPECT_EQ(message.m_aProxyFailedInfo.GetIdentifier(), 0xdc6cf68f542f7c5eu);
  EXPECT_EQ(message.m_aProxyConnectInfo.GetIdentifier(), 0x7d37c408198a41aeu);
  EXPECT_EQ(message.m_aOptions.GetIdentifier(), 0x9b00308fdf8d289fu);
  EXPECT_EQ(message.m_aDnsResponse.GetIdentifier(), 0xfb3df15d1e7e1558u);
  EXPECT_EQ(message.m_cApplicationInfo.GetIdentifier(), 0x98276efc144e504cu);
}

TEST(PASClientMessage, RequestAndResponseRoundTrip) {
  CPASClientMessage request;
  request.m_cMessageType.SetPresent(true);
  request.m_cMessageType.MessageType.Set(EType::PasInfoRequest);
  request.m_cClientInfo.SetPresent(true);
  request.m_cClientInfo.UniqueKey.Set("abc123");
  request.m_cProxyStatistics.SetPresent(true);
  request.m_cProxyStatistics.Truncated.Set(true);
  request.m_cProxyStatistics.UntruncatedSize.Set(40u);
  // Asking for element 0 of an empty list creates it; the count of 1 checked after decoding comes
  // from this call.
  auto& record = request.m_cProxyStatistics.Records.GetElement(0);
  record.Address.Set("10.0.0.1");
  record.ConnectStatus.Set(CPASClientMessage::CProxyStatisticsRecord::PasResponseTimeout);
  // 41.5 has an exact binary form, so the decoded value can be compared with plain equality.
  record.AverageDelay.Set(41.5);
  auto& retriever = request.m_cAddressRetrieverStatistics.Records.GetElement(0);
  retriever.Type.Set(CPASClientMessage::CAddressRetrieverStatisticsRecord::Dns);
  request.m_cAddressRetrieverStatistics.SetPresent(true);
  const std::vector<uint8_t> bytes = Encoded(request);

  CPASClientMessage decoded;
  // A second message does the decoding, so nothing checked below can be left over from the
  // request.
  ASSERT_TRUE(decoded.Decode(bytes.data(), uint32_t(bytes.size()))) << decoded.GetErrorText();
  EXPECT_EQ(decoded.m_cClientInfo.UniqueKey.Get(), "abc123");
  // Asserted before the element is read, since GetElement(0) on an empty list would make a fresh
  // record and hide the loss.
  ASSERT_EQ(decoded.m_cProxyStatistics.Records.GetCount(), 1u);
  EXPECT_EQ(decoded.m_cProxyStatistics.Records.GetElement(0).AverageDelay.Get(), 41.5);
  EXPECT_EQ(decoded.m_cProxyStatistics.UntruncatedSize.Get(), 40u);
  const std::string dump = decoded.Dump();
  // NotTested is not set anywhere in the request; it shows up through a record's default UDP
  // result.
  for (const char* text : {"PasInfoRequest", "PasResponseTimeout", "NotTested", "Dns"}) {
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
  EXPECT_FALSE(decoded.m_aProxyConnectInfo.IsPresent());
  EXPECT_FALSE(decoded.m_cRejectReason.IsPresent());
}

// A record built fresh reports its UDP tests as not done (-2): the client
// never runs them.
TEST(PASClientMessage, UdpFieldsOfARecord) {
  CPASClientMessage message;
  auto& fresh = message.m_cProxyStatistics.Records.GetElement(0);
  EXPECT_EQ(fresh.UdpPortTestResult.Get(), CPASClientMessage::NotTested);
  EXPECT_EQ(fresh.UdpRateTestAvgRttMs.Get(), -2);
  CPASClientMessage::CProxyFailedInfoDetails details;
  EXPECT_EQ(details.UdpRateTestPacketsLost.Get(), -2);
  EXPECT_EQ(CPASClientMessage::CProxyFailedInfoDetails::GetConnectStatusText(
                CPASClientMessage::CProxyFailedInfoDetails::CouldNotConnect),
            "CouldNotConnect");
  EXPECT_EQ(CPASClientMessage::CProxyStatisticsRecord::GetConnectStatusText(
                CPASClientMessage::CProxyStatisticsRecord::ConnectError),
            "ConnectError");
}

TEST(PASClientMessage, ParseIPv4Address) {
  const std::pair<const char*, int64_t> rows[] = {
      {"10.0.0.1", 0x0a000001},   {"0x0a.0.0.2", 0x0a000002}, {"012.0.0.3", 0x0a000003},
      {"167772164", 0x0a000004},  {"10.5", 0x0a000005},        {"255.255.255.254", 0xfffffffe},
      {"255.255.255.255", -1},    {"proxy.example", -1},       {"10.0.0.1 ", -1},
      {"", -1},                   {"10.0.0.256", -1},          {"1.2.3.4.5", -1},
  };
  for (const auto& [text, expected] : rows) {
    uint32_t address = 0;
    const bool parsed = ParseIPv4Address(text, address);
    EXPECT_EQ(parsed, expected >= 0) << text;
    if (parsed) {
      EXPECT_EQ(address, uint32_t(expected)) << text;
    }
  }
}

}  // namespace
}  // namespace Zorv::Ng::Connections::Vtp
