/*
 * Turns a packet's sequence number, SSRC and salt into a counter block and runs the payload
 * through AES in counter mode, in place. Encryption and decryption are the same operation and
 * differ only in the half whose rollover state they use. A caller updates that half's rollover
 * counter with the packet's sequence number first and crypts second, because the block is built
 * from the counter the update left behind. Both halves share one key.
 */
#include "calls/AesCounterCipher.h"

#include <cstring>

namespace Zorv::Calls {

namespace {

// A drop of the sequence number by this much or more is a wrap; the
// receiver's estimate takes the same distance as half the number space.
constexpr uint16_t kWrapDistance = 32768;

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

}  // namespace

void CAesCounterCipher::SHalf::Reset() {
  first = true;
  roc = 0;
  lastSequence = 0;
  packetRoc = 0;
}

// From 65535 to 0 the drop is 65535, so the counter rises; from 100 to 99 it is 1 and the counter
// stays. The last number is replaced either way.
uint32_t CAesCounterCipher::SHalf::UpdateRoc(uint16_t sequence) {
  if (first) {
    first = false;
  } else if (sequence < lastSequence && lastSequence - sequence >= kWrapDistance) {
    ++roc;
  }
  lastSequence = sequence;
  packetRoc = roc;
  return roc;
}

// With counter 1 and highest 5, sequence 65530 is estimated at 0. With highest 65530, sequence 3
// gets counter 2.
uint32_t CAesCounterCipher::SHalf::EstimateRoc(uint16_t sequence) {
  if (first) {
    first = false;
    lastSequence = sequence;
    packetRoc = roc;
    return roc;
  }
  const int highest = lastSequence;
  const int now = sequence;
  uint32_t estimate = roc;
  if (highest < kWrapDistance) {
    // Far ahead of the highest: a late packet from before the last wrap;
    // before the first wrap there is none, and the sender jumped forward.
    if (now - highest > kWrapDistance && roc > 0) estimate = roc - 1;
  } else if (highest - kWrapDistance > now) {
    estimate = roc + 1;
  }
  // A late packet, estimated at roc - 1, matches neither branch and so leaves the stored state
  // alone.
  if (estimate == roc + 1) {
    roc = estimate;
    lastSequence = sequence;
  } else if (estimate == roc && now > highest) {
    lastSequence = sequence;
  }
  packetRoc = estimate;
  return estimate;
}

void CAesCounterCipher::SHalf::BuildBlock(uint16_t sequence, uint32_t ssrc, const uint8_t* salt) {
  const uint32_t index = packetRoc * 65536u + sequence;  // modulo 2^32 by design
  std::memset(block, 0, sizeof block);
  PutU32(block + 4, ssrc);
  PutU32(block + 10, index);
  if (salt != nullptr) {
    // The salt ends at byte 13, so bytes 14 and 15 stay zero for counting blocks.
    for (uint32_t i = 0; i < kSaltBytes; ++i) block[i] ^= salt[i];
  }
}

// Without `reset` a new key carries on with the rollover counters as they stand.
int CAesCounterCipher::Init(const uint8_t (&key)[kKeyBytes], bool reset) {
  if (reset) {
    send_.Reset();
    receive_.Reset();
  }
  return aes_.SetKey(key) ? 0 : kSetupFailed;
}

void CAesCounterCipher::Release() { aes_.Clear(); }

void CAesCounterCipher::Clear() {
  Release();
  // Unlike Reset, this also empties the stored counter block.
  send_ = SHalf{};
  receive_ = SHalf{};
}

uint32_t CAesCounterCipher::UpdateSendRoc(uint16_t sequence) { return send_.UpdateRoc(sequence); }

uint32_t CAesCounterCipher::UpdateReceiveRoc(uint16_t sequence) { return receive_.EstimateRoc(sequence); }

bool CAesCounterCipher::EncryptPacket(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc,
                                      const uint8_t* salt) {
  return CryptPacket(send_, payload, length, sequence, ssrc, salt);
}

bool CAesCounterCipher::DecryptPacket(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc,
                                      const uint8_t* salt) {
  return CryptPacket(receive_, payload, length, sequence, ssrc, salt);
}

bool CAesCounterCipher::CryptPacket(SHalf& half, uint8_t* payload, uint32_t length, uint16_t sequence,
                                    uint32_t ssrc, const uint8_t* salt) {
  if (!aes_.IsReady()) return false;
  half.BuildBlock(sequence, ssrc, salt);
  return aes_.Crypt(half.block, payload, length);
}

}  // namespace Zorv::Calls
