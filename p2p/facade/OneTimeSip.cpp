/*
 * Builds the text of one SIP INVITE with an SDP body from the values in a struct, and leaves the
 * sending to the caller. The body is put together first, because the header needs its byte count.
 * The same local address and port go into the SDP, Via and Contact, so the request is consistent
 * in itself.
 */
#include "p2p/facade/OneTimeSip.h"

namespace {

std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

}  // namespace

std::string BuildOneTimeSipInvite(const SOneTimeSip& sip) {
  const std::string a = Dotted(sip.localAddress);
  const std::string p = std::to_string(static_cast<int32_t>(sip.localPort));
  const std::string r = Dotted(sip.peerAddress);
  const std::string body = "v=0\r\n"
                           "o=- 495564224 495564279 IN IP4 " + a + "\r\n"
                           "s=session\r\n"
                           "c=IN IP4 " + a + "\r\n"
                           "t=0 0\r\n"
                           "m=audio " + p + " RTP/AVP 0 8\r\n"
                           "a=rtpmap:0 pcmu/8000\r\n"
                           "a=rtpmap:8 pcma/8000\r\n";
  // The From tag is the local address as one number, first octet most significant.
  return "INVITE sip:callednumber@" + r + " SIP/2.0\r\n"
         "To: <sip:callednumber@" + r + ">\r\n"
         "From: User<sip:username@" + r + ">;tag=" + std::to_string(sip.localAddress) + "\r\n"
         "Via: SIP/2.0/UDP " + a + ":" + p + ";branch=z9hG4bK-d87543-520093765-1--d87543-;rport\r\n"
         "Call-ID: " + std::to_string(sip.transactionId) + "\r\n"
         "CSeq: " + std::to_string(sip.callId) + " INVITE\r\n"
         "Contact: <sip:username@" + a + ":" + p + ">\r\n"
         "Max-Forwards: 70\r\n"
         "Content-Type: application/sdp\r\n"
         "User-Agent: " + sip.userAgent + "\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "\r\n" + body;
}
