// CAesMediaContext: the media encryption of a call whose encryption method
// is 1 ("AesMasterKey"). Every call embeds one; the peer-to-peer facade
// protects each outgoing RTP payload with it and unprotects each incoming
// one (IMediaEncryptionContext).
//
//   CAesMediaContext context;                     // empty
//   if (context.Init(engineMasterKey, CAesMediaContext::MasterSalt(), 0) != 0)
//     ... method 0: no encryption
//   context.Protect(payload, length, sequence, ssrc);      // in place
//   context.Unprotect(payload, length, sequence, ssrc);    // in place
//   context.Release();                            // before a new Init
//
// The scheme is RFC 3711's AES-128 counter mode as the gateway speaks it: a
// session key (label 0) and a session salt (label 2) derived once from the
// master key and salt, one key for both directions, RTP payloads only, no
// authentication tag. What it sends counts a wrap at each drop of the
// sequence number; what it receives has its index estimated as RFC 3711
// does (CAesCounterCipher), so a packet that comes late, out of order or
// twice around a wrap still deciphers.
//
// Key stream reuse: the gateway's format leaves the keys the same for every
// call of a logon, so a key stream repeats whenever an (SSRC, packet index)
// pair repeats. The context never protects two payloads with one pair: it
// keeps, per SSRC, the highest index it protected under this master key
// and salt, also across Release and Init; a payload whose index is not
// above it is wiped and refused (kIndexReused), so no key stream goes out
// twice. Across calls only the SSRC can keep the pairs apart; that is the
// sender's choice.
//
// Threads: Protect runs on the thread that sends the call's media and
// Unprotect on the one that receives it; they share no mutable field (one
// cipher per direction). Init and Release run under the framework lock in
// the call's state machine while no media flows.
#pragma once

#include <cstdint>
#include <map>

#include "calls/AesCounterCipher.h"
#include "p2p/facade/P2PEngine.h"

namespace Zorv::Calls {

class CAesMediaContext final : public IMediaEncryptionContext {
 public:
  static constexpr uint32_t kKeyBytes = CAesCounterCipher::kKeyBytes;
  static constexpr uint32_t kSaltBytes = CAesCounterCipher::kSaltBytes;
  // Protect's and Unprotect's results beside 0.
  static constexpr int kNotInitialised = -1;
  static constexpr int kIndexReused = -2;

  // The master salt of every call, the same on every side of it.
  static const uint8_t (&MasterSalt())[kSaltBytes];

  CAesMediaContext() = default;
  ~CAesMediaContext();
  CAesMediaContext(const CAesMediaContext&) = delete;
  CAesMediaContext& operator=(const CAesMediaContext&) = delete;

  // Derives the session key and salt (index 0) and sets up both
  // directions with reset rollover counters. 0 on success; non-zero leaves
  // the context empty. `rate` is kept; every caller passes 0.
  int Init(const uint8_t (&masterKey)[kKeyBytes], const uint8_t (&masterSalt)[kSaltBytes], uint64_t rate);
  // Frees both directions' key schedules and wipes the session keys; Init
  // may follow.
  void Release();
  bool IsInitialised() const { return send_.IsReady() && receive_.IsReady(); }

  // In place, same length. 0; kNotInitialised or kIndexReused with the
  // payload wiped (Protect) or left as it is (Unprotect).
  int Protect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) override;
  int Unprotect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) override;

  // The session key and salt for derivation index `index` (labels 0 and 2
  // of RFC 3711's key derivation). 0, or the cipher's set-up failure.
  int DeriveKeys(uint32_t index, uint8_t (&key)[kKeyBytes], uint8_t (&salt)[kSaltBytes]) const;

 private:
  // True when this (SSRC, index) pair was not protected before; records it.
  bool ClaimSendIndex(uint32_t ssrc, uint32_t index);
  void WipeSessionKeys();

  uint64_t rate_ = 0;
  uint8_t masterKey_[kKeyBytes] = {};
  uint8_t masterSalt_[kSaltBytes] = {};
  bool haveMaster_ = false;
  uint8_t sendKey_[kKeyBytes] = {};
  uint8_t sendSalt_[kSaltBytes] = {};
  uint8_t receiveKey_[kKeyBytes] = {};
  uint8_t receiveSalt_[kSaltBytes] = {};
  uint32_t lastSendDerivationIndex_ = 0;
  uint32_t lastReceiveDerivationIndex_ = 0;
  CAesCounterCipher send_;
  CAesCounterCipher receive_;
  // Highest index protected per SSRC under masterKey_ and masterSalt_.
  std::map<uint32_t, uint32_t> sentIndex_;
};

}  // namespace Zorv::Calls
