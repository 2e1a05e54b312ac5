/*
 * Plays one client against a CServiceSessions in the same process: a message is stamped with user
 * and session, encoded, enciphered if wanted, and handed to Receive, whose replies are deciphered
 * and decoded. KeyExchange normally comes before Logon, since it fills key_ and session_, which
 * later messages use; until then they go out in the clear with session number 0.
 */
#include "tools/connserver/ServiceTestClient.h"

#include <algorithm>

#include "tools/connserver/ServiceSessions.h"

namespace Zorv::ConnServer {

namespace {
using M = CVoipSignalingMessageV2;
constexpr uint32_t kAnyMessage = 15;
}  // namespace

CServiceTestClient::CServiceTestClient(CServiceSessions& service, uint64_t id, std::string user)
    : service_(service), id_(id), user_(std::move(user)) {}

std::vector<M> CServiceTestClient::Send(M& message, bool encipher) {
  message.m_tHeader.username = user_;
  message.m_tHeader.sessionid = session_;
  const bool enciphered = encipher && !key_.empty();
  if (!message.Encode(kAnyMessage, 0, enciphered)) return {};
  std::vector<uint8_t> bytes(message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength);
  // Byte 0 stays in the clear, just as Open needs the first byte of a reply readable to see from
  // its lowest bit whether to decipher: of 10 bytes, 9 are enciphered.
  if (enciphered) Rc4Whole(key_, bytes.data() + 1, bytes.size() - 1);
  return Open(service_.Receive(id_, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

std::vector<M> CServiceTestClient::Open(const std::vector<std::vector<uint8_t>>& replies) {
  std::vector<M> opened;
  // Each reply is copied, since it is deciphered in place.
  for (auto bytes : replies) {
    if (bytes.empty()) {
      ++undecodable_;
      continue;
    }
    if ((bytes[0] & 1) != 0) Rc4Whole(key_, bytes.data() + 1, bytes.size() - 1);
    M reply;
    if (!reply.Decode(M::kCheckPeerToPeerReceived, bytes.data(), static_cast<uint32_t>(bytes.size()), true)) {
      ++undecodable_;
      continue;
    }
    opened.push_back(reply);
  }
  return opened;
}

bool CServiceTestClient::KeyExchange() {
  M message;
  message.m_tHeader.messagetype = M::mtKeyExchange;
  const auto blob = keys_.PublicBlob();
  message.SetPresent(M::ieCryptoKeyV1);
  message.m_tCryptoKeyV1.length = static_cast<uint8_t>(blob.size());
  std::copy(blob.begin(), blob.end(), message.m_tCryptoKeyV1.key.begin());
  // In the clear even if an earlier exchange left a key in key_.
  const auto replies = Send(message, false);
  if (replies.size() != 1 || replies[0].m_tHeader.messagetype != M::mtKeyExchange) return false;
  const M& reply = replies[0];
  if (!keys_.Unwrap(reply.m_tCryptoKeyV1.key.data(), reply.m_tCryptoKeyV1.length, key_)) return false;
  session_ = reply.m_tHeader.sessionid;
  return key_.size() == kSessionKeyBytes;
}

std::vector<M> CServiceTestClient::Logon(const std::string& password) {
  M message;
  message.m_tHeader.messagetype = M::mtLogon;
  message.SetPresent(M::iePasswordV1);
  message.m_tPasswordV1.password = password;
  message.SetPresent(M::ieQoxInfoV1);
  message.m_tQoxInfoV1.product = 7;
  return Send(message);
}

}  // namespace Zorv::ConnServer
