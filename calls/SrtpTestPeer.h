// For tests and benchmarks: libsrtp2 as an independent peer of the media
// encryption, with its AES-CM-128 policy without authentication, so that
// its output is RFC 3711's counter mode and nothing else. Never linked into
// the program.
//
//   CSrtpTestPeer sender(masterKey, masterSalt, CSrtpTestPeer::kOutbound);
//   std::vector<uint8_t> packet = MakeRtpPacket(sequence, ssrc, payload);
//   sender.Protect(packet);      // the payload enciphered in place
#pragma once

#include <srtp2/srtp.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Zorv::Calls::Test {

inline constexpr size_t kRtpHeaderBytes = 12;

// A plain RTP packet (version 2, payload type 0, no CSRC) around `payload`.
inline std::vector<uint8_t> MakeRtpPacket(uint16_t sequence, uint32_t ssrc, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> packet(kRtpHeaderBytes + length);
  const uint32_t timestamp = sequence * 160u;
  packet[0] = 0x80;
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  if (length > 0) std::memcpy(packet.data() + kRtpHeaderBytes, payload, length);
  return packet;
}

class CSrtpTestPeer {
 public:
  enum EDirection { kOutbound, kInbound };

  CSrtpTestPeer(const uint8_t (&masterKey)[16], const uint8_t (&masterSalt)[14], EDirection direction) {
    static const bool initialised = srtp_init() == srtp_err_status_ok;
    if (!initialised) throw std::runtime_error("srtp_init failed");
    std::memcpy(key_, masterKey, 16);
    std::memcpy(key_ + 16, masterSalt, 14);
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
    policy.ssrc.type = direction == kOutbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key_;
    policy.window_size = 1024;
    if (srtp_create(&session_, &policy) != srtp_err_status_ok) throw std::runtime_error("srtp_create failed");
  }
  ~CSrtpTestPeer() { srtp_dealloc(session_); }
  CSrtpTestPeer(const CSrtpTestPeer&) = delete;
  CSrtpTestPeer& operator=(const CSrtpTestPeer&) = delete;

  // Null authentication adds no tag: the packet keeps its length.
  bool Protect(std::vector<uint8_t>& packet) { return Run(packet, true); }
  bool Unprotect(std::vector<uint8_t>& packet) { return Run(packet, false); }

  // The same on a buffer with SRTP_MAX_TRAILER_LEN bytes of room behind
  // `length` (the benchmark's form, without a vector).
  bool Protect(uint8_t* packet, int& length) { return srtp_protect(session_, packet, &length) == srtp_err_status_ok; }
  bool Unprotect(uint8_t* packet, int& length) {
    return srtp_unprotect(session_, packet, &length) == srtp_err_status_ok;
  }

 private:
  bool Run(std::vector<uint8_t>& packet, bool protect) {
    int length = static_cast<int>(packet.size());
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    const bool ok = protect ? Protect(packet.data(), length) : Unprotect(packet.data(), length);
    packet.resize(static_cast<size_t>(length));
    return ok;
  }

  uint8_t key_[30];
  srtp_t session_ = nullptr;
};

}  // namespace Zorv::Calls::Test
