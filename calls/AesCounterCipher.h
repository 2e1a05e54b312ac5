// CAesCounterCipher: one AES-128 key in counter mode as the media
// encryption context uses it, with a send half and a receive half, each
// with its own rollover counter and counter block.
//
//   CAesCounterCipher cipher;
//   cipher.Init(sessionKey, true);                  // both halves reset
//   cipher.UpdateSendRoc(sequence);
//   cipher.EncryptPacket(payload, length, sequence, ssrc, sessionSalt);
//
// The counter block of a packet is 0000 | SSRC | 00 00 | index | 00 00,
// XORed with the 14-byte salt when one is given, where the 32-bit index is
// (ROC * 65536 + sequence) modulo 2^32; the key stream counts its blocks in
// the last two bytes. For every ROC below 65536 this is the counter-mode IV
// of RFC 3711.
//
// The send half's rollover counter grows when the sequence number drops by
// 32768 or more (a sender's numbers only go up, so that is each wrap); the
// first packet after a reset never changes it. The receive half estimates
// each packet's rollover counter from the highest sequence number seen, as
// RFC 3711 (3.3.1) does, so that a packet that arrives late, out of order
// or twice around a wrap is read with the index it was sent with: a
// sequence number more than 32768 behind the highest belongs after the
// next wrap, one more than 32768 ahead of it before the last one (never
// before the first). Only a packet of the next wrap, or a higher one of the
// same, moves the highest on.
//
// Threads: one thread at a time (owner serialises calls): both halves use
// the one key schedule and its stream state. The media context keeps one
// cipher per direction, so its send and receive threads never share one.
#pragma once

#include <cstdint>

#include "platform/AesCounterMode.h"

namespace Zorv::Calls {

class CAesCounterCipher {
 public:
  static constexpr uint32_t kKeyBytes = 16;
  static constexpr uint32_t kSaltBytes = 14;
  static constexpr uint32_t kBlockBytes = 16;
  // Init's status when the block cipher cannot be set up.
  static constexpr int kSetupFailed = -1;

  CAesCounterCipher() = default;
  ~CAesCounterCipher() { Release(); }
  CAesCounterCipher(const CAesCounterCipher&) = delete;
  CAesCounterCipher& operator=(const CAesCounterCipher&) = delete;

  // With `reset`: both first flags set, both rollover counters 0. Then the
  // key schedule from `key`. 0, or kSetupFailed.
  int Init(const uint8_t (&key)[kKeyBytes], bool reset);
  // Forgets the key schedule; the rollover state stays until a reset.
  void Release();
  // Release, and every field back to its empty value.
  void Clear();
  bool IsReady() const { return aes_.IsReady(); }

  // In place. `salt` may be null. False when not initialised (nothing
  // changed) or the block cipher fails.
  bool EncryptPacket(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc, const uint8_t* salt);
  bool DecryptPacket(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc, const uint8_t* salt);

  // Takes the packet's sequence number into the half's rollover rule and
  // returns the rollover counter that the half's next EncryptPacket or
  // DecryptPacket uses: the send half's own, the receive half's estimate
  // for this packet.
  uint32_t UpdateSendRoc(uint16_t sequence);
  uint32_t UpdateReceiveRoc(uint16_t sequence);

  // The counter blocks built for the last packet of each half (tests and
  // traces).
  const uint8_t* SendCounterBlock() const { return send_.block; }
  const uint8_t* ReceiveCounterBlock() const { return receive_.block; }

 private:
  struct SHalf {
    bool first = true;
    uint32_t roc = 0;
    // The send half's last sequence number; the receive half's highest.
    uint16_t lastSequence = 0;
    // The rollover counter of the packet in hand.
    uint32_t packetRoc = 0;
    uint8_t block[kBlockBytes] = {};

    void Reset();
    uint32_t UpdateRoc(uint16_t sequence);
    uint32_t EstimateRoc(uint16_t sequence);
    void BuildBlock(uint16_t sequence, uint32_t ssrc, const uint8_t* salt);
  };

  bool CryptPacket(SHalf& half, uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc,
                   const uint8_t* salt);

  Platform::CAes128Counter aes_;
  SHalf send_;
  SHalf receive_;
};

}  // namespace Zorv::Calls
