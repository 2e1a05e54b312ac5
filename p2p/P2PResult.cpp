/*
 * Builds the multi-line trace text of a result record. P2PResultToString writes the code and type
 * names, then switches on the type, so that just the fields belonging to that kind are printed;
 * call set-up has a longer body, put together line by line in CallSetupBody. The name functions
 * turn raw numbers into static strings and answer a fallback text for a number outside their
 * table. Nothing here keeps state between calls.
 */
#include "p2p/P2PResult.h"

#include <arpa/inet.h>

#include "net/udp/DatagramSocket.h"
#include "net/udp/SarLayer.h"
#include "platform/Text.h"

using Zorv::Platform::Format;

namespace {



const char* YesNo(uint8_t flag) { return flag ? "yes" : "no"; }

// "    Label                  = value": labels aligned under the media record.
std::string MediaLine(int indent, const std::string& label, const std::string& value) {
  // The empty string padded to `indent` makes the left margin, and the label is padded to the rest
  // of 27 columns, so the equals signs line up at either depth. With indent 4, "PublicAddress" (13
  // characters) is padded to 23, and 4 + 23 = 27; with indent 6 the label field is 21 wide.
  return Format("%*s%-*s= %s\n", indent, "", 27 - indent, label.c_str(), value.c_str());
}

std::string CallSetupBody(const P2PResult& result) {
  const IEMediaInfoV2& m = result.mediaInfo;
  std::string body = Format("  CallId      = %d\n  MediaInfo:\n", static_cast<int>(result.callId));
  body += MediaLine(4, "InternetConnectionType", NatTypeName(m.eInternetConnectionType));
  // The media record holds host order, so nothing is swapped here, unlike the sockaddr_in fields
  // below: 0xC6336407 prints as 198.51.100.7.
  body += MediaLine(4, "PrivateAddress", Format("%s:%d", Zorv::Net::Udp::DottedIPv4(m.privateAddress).c_str(),
                                                          static_cast<int>(m.privatePort)));
  body += MediaLine(4, "PublicAddress", Format("%s:%d", Zorv::Net::Udp::DottedIPv4(m.publicAddress).c_str(),
                                                         static_cast<int>(m.publicPort)));
  body += MediaLine(4, "PublicPortInfoType", PublicPortInfoTypeName(m.ePublicPortInfoType));
  body += MediaLine(4, "NrOfPublicPorts", std::to_string(m.uiNrOfPublicPorts));
  body += MediaLine(4, "PublicPortStep", std::to_string(m.iPublicPortStep));
  body += MediaLine(4, "StreamId", std::to_string(m.uiStreamId));
  body += MediaLine(4, "NumberOfCodecs", std::to_string(m.validCodecs));
  // All five slots are printed whatever validCodecs says, so unused ones show as 0. The bound must
  // follow the size of the codecs array.
  for (int i = 0; i < 5; ++i) body += MediaLine(6, "Codec " + std::to_string(i + 1), std::to_string(m.codecs[i]));
  body += MediaLine(4, "EncryptionEnabled", YesNo(m.encryption));
  body += "    MediaEncapsulation:\n";
  body += MediaLine(6, "Rtp", YesNo(m.bRtp));
  body += MediaLine(6, "ZorvCustom1", YesNo(m.bZorvCustom1));
  body += MediaLine(6, "ZorvCustom2", YesNo(m.bZorvCustom2));
  body += MediaLine(6, "ZorvCustom3", YesNo(m.bZorvCustom3));
  return body;
}

}  // namespace

const char* ResultCodeName(uint32_t code) {
  // Indexed by the EP2PResultCode value, so the order must match the enum. The bound follows the
  // table's length; a code such as 42 gives the fallback.
  static const char* const kNames[] = {"OK",   "OK_SWITCH_SOCKET", "WAIT_FOR_RESULT", "ERROR",  "INFO",    "INFO_DONE",
                                       "HEARTBEAT_TIME", "HEARTBEAT_RESULT", "CLOSED", "NO_FREE_CALLID", "TIMEOUT"};
  return code < sizeof kNames / sizeof *kNames ? kNames[code] : "<UNDEFINED>";
}

const char* ResultTypeName(uint32_t type) {
  static const char* const kNames[] = {"RT_CONNECTION", "RT_SAR", "RT_CALLSETUP", "RT_NAT", "RT_HEARTBEAT"};
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "<UNDEFINED>";
}

const char* NatTypeName(uint32_t type) {
  // The second "Unknown" fills position 5, which keeps 6 to 11 at their own numbers; removing it
  // would shift the names after it.
  static const char* const kNames[] = {
      "Unknown",
      "Open internet",
      "Full or address restricted cone NAT",
      "Port restricted cone NAT",
      "Symmetric NAT, SIP aware, full or address restricted cone",
      "Unknown",
      "Symmetric NAT, SIP aware, port restricted cone",
      "Symmetric NAT, SIP aware, no cone",
      "Symmetric NAT, SIP unaware, predictable",
      "Symmetric NAT, SIP unaware, unpredictable",
      "Symmetric NAT, Multi-IP, unpredictable",
      "Symmetric NAT, SIP unaware, port preservation",
  };
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "Unknown";
}

const char* PublicPortInfoTypeName(uint32_t type) {
  // The enum starts at 1, so a record left at its default 0 prints as undefined, not as "Unknown".
  switch (type) {
    case PublicPortKnown: return "Known";
    case PublicPortUnknown: return "Unknown";
    case PublicPortRange: return "Range";
    default: return "<UNDEFINED>";
  }
}

const char* ConnectionMethodName(uint32_t method) {
  static const char* const kNames[] = {"UDP", "TCP", "VTP"};
  // The limit is written out here, so a new transport needs both a name and a higher limit.
  return method < 3 ? kNames[method] : "<UNDEFINED>";
}

std::string P2PResultToString(const P2PResult& result) {
  std::string text = std::string(ResultCodeName(result.code)) + "\n" + ResultTypeName(result.type) + "\n";
  switch (result.type) {
    case RT_NAT: {
      // inet_ntop takes the address in network order, as sockaddr_in stores it; the port needs
      // ntohs. The buffer starts zeroed, so it is a valid empty string before the call.
      char address[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &result.publicAddress.sin_addr, address, sizeof address);
      text += Format("  tPublicAddress     = %s:%u\n  DetectedNatType    = %s\n  PortProphecyFactor = %d\n"
                     "  Description        = %s",
                     address, ntohs(result.publicAddress.sin_port), NatTypeName(result.natType), result.prophecy,
                     result.description.c_str());
      break;
    }
    case RT_CONNECTION:
      text += Format("  ConnectionMethod = %s\n  SessionId        = %d\n  Description      = %s",
                     ConnectionMethodName(result.connectionMethod), result.sessionId, result.description.c_str());
      break;
    case RT_SAR: {
      char address[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &result.address.sin_addr, address, sizeof address);
      text += Format("  Socket      = %u\n  Address     = %s:%u\n  SessionId   = %d\n  CloseReason = %s",
                     static_cast<uint32_t>(result.socket), address, ntohs(result.address.sin_port), result.sessionId,
                     CSarLayer::CloseReasonName(result.closeReason));
      break;
    }
    case RT_HEARTBEAT: text += Format("  Heartbeattime = %u", result.heartbeatTime); break;
    // This body ends with a newline, which the loop after the switch removes.
    case RT_CALLSETUP: text += CallSetupBody(result); break;
    // A type outside the enum gets no body: code 0 with type 9 gives "OK\n<UNDEFINED>".
    default: break;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
