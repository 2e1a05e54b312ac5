/*
 * Derives a session key and salt from a master key and salt, then encrypts outgoing and decrypts
 * incoming media payloads with them. Both directions get the same derived values, so two ends
 * holding the same master can read each other. Init must succeed before packets are handled, and
 * Release ends that until the next Init. For sending, a record of the highest index used per SSRC
 * stands between the rollover counter and the cipher, and it outlives Release.
 */
#include "calls/AesMediaContext.h"

#include <cstring>
#include <memory>
#include <vector>

#include "calls/CallP2P.h"

namespace Zorv::Calls {

namespace {

// The label of the session salt, XORed into byte 7 of the key-derivation
// input (the session key's label is 0).
constexpr uint8_t kSaltLabel = 0x02;

// Any fixed value serves, as long as every side uses the same one.
constexpr uint8_t kMediaMasterSalt[CAesMediaContext::kSaltBytes] = {0x5A, 0x6F, 0x72, 0x76, 0x2D, 0x6D, 0x65,
                                                                    0x64, 0x69, 0x61, 0x2D, 0x6B, 0x65, 0x79};

}  // namespace

const uint8_t (&CAesMediaContext::MasterSalt())[kSaltBytes] { return kMediaMasterSalt; }

// Release keeps the master key, which Init compares against, so it is wiped here.
CAesMediaContext::~CAesMediaContext() {
  Release();
  Platform::WipeKeyBytes(masterKey_, sizeof masterKey_);
}

// Encrypting zeros yields the bare key stream, which becomes the key and then the salt. The cipher
// is fresh and sequence and SSRC are 0, so the counter block is `x` alone. On a setup failure
// neither output is written.
int CAesMediaContext::DeriveKeys(uint32_t index, uint8_t (&key)[kKeyBytes], uint8_t (&salt)[kSaltBytes]) const {
  uint8_t x[kSaltBytes];
  std::memcpy(x, masterSalt_, sizeof x);
  // The index as a 48-bit number into bytes 8 to 13; a 32-bit one leaves
  // bytes 8 and 9 as they are.
  for (int i = 0; i < 4; ++i) x[13 - i] ^= static_cast<uint8_t>(index >> (8 * i));

  CAesCounterCipher cipher;
  const int status = cipher.Init(masterKey_, true);
  if (status != 0) return status;
  uint8_t block[CAesCounterCipher::kBlockBytes] = {};
  cipher.EncryptPacket(block, sizeof block, 0, 0, x);
  std::memcpy(key, block, kKeyBytes);

  // Without the label the second counter block would equal the first, and the salt would be the
  // key's first 14 bytes.
  x[7] ^= kSaltLabel;
  std::memset(block, 0, sizeof block);
  cipher.EncryptPacket(block, sizeof block, 0, 0, x);
  std::memcpy(salt, block, kSaltBytes);
  Platform::WipeKeyBytes(block, sizeof block);
  return 0;
}

// The rollover counters restart at 0 even for an unchanged master, but the index record then
// stays. If sequence 100 was sent at rollover 0 before, sending it again after such an Init is
// refused.
int CAesMediaContext::Init(const uint8_t (&masterKey)[kKeyBytes], const uint8_t (&masterSalt)[kSaltBytes],
                           uint64_t rate) {
  // The record of used indices belongs to the keys: other keys start afresh.
  if (!haveMaster_ || std::memcmp(masterKey_, masterKey, kKeyBytes) != 0 ||
      std::memcmp(masterSalt_, masterSalt, kSaltBytes) != 0) {
    sentIndex_.clear();
  }
  std::memcpy(masterKey_, masterKey, kKeyBytes);
  std::memcpy(masterSalt_, masterSalt, kSaltBytes);
  haveMaster_ = true;
  rate_ = rate;

  int status = DeriveKeys(0, sendKey_, sendSalt_);
  std::memcpy(receiveKey_, sendKey_, kKeyBytes);
  std::memcpy(receiveSalt_, sendSalt_, kSaltBytes);
  if (status == 0) status = send_.Init(sendKey_, true);
  if (status == 0) status = receive_.Init(receiveKey_, true);
  lastSendDerivationIndex_ = lastReceiveDerivationIndex_ = 0;
  // Leaves both ciphers unready, so Protect and Unprotect report the failure instead of running
  // half set up.
  if (status != 0) Release();
  return status;
}

void CAesMediaContext::Release() {
  send_.Clear();
  receive_.Clear();
  WipeSessionKeys();
}

void CAesMediaContext::WipeSessionKeys() {
  Platform::WipeKeyBytes(sendKey_, sizeof sendKey_);
  Platform::WipeKeyBytes(sendSalt_, sizeof sendSalt_);
  Platform::WipeKeyBytes(receiveKey_, sizeof receiveKey_);
  Platform::WipeKeyBytes(receiveSalt_, sizeof receiveSalt_);
}

// Indices must rise strictly for each SSRC: after 500, 501 is taken, while 500 and 499 are
// refused. An SSRC's first index is accepted whatever it is. Using one twice under the same key
// would repeat the key stream.
bool CAesMediaContext::ClaimSendIndex(uint32_t ssrc, uint32_t index) {
  auto [it, inserted] = sentIndex_.try_emplace(ssrc, index);
  if (inserted) return true;
  if (index <= it->second) return false;
  it->second = index;
  return true;
}

// Each failure zeroes the payload, so a caller that ignores the status cannot send it in the
// clear.
int CAesMediaContext::Protect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) {
  if (!send_.IsReady()) {
    std::memset(payload, 0, length);
    return kNotInitialised;
  }
  // Comes first because the claim and the counter block must use the same index: rollover 1 and
  // sequence 2 make 65538.
  const uint32_t roc = send_.UpdateSendRoc(sequence);
  if (!ClaimSendIndex(ssrc, roc * 65536u + sequence)) {
    std::memset(payload, 0, length);
    return kIndexReused;
  }
  if (!send_.EncryptPacket(payload, length, sequence, ssrc, sendSalt_)) {
    std::memset(payload, 0, length);
    return kNotInitialised;
  }
  return 0;
}

int CAesMediaContext::Unprotect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) {
  if (!receive_.IsReady()) return kNotInitialised;
  // The estimate has to precede decryption, which reads it. No record of indices is kept here, so
  // a repeated packet is decrypted again.
  receive_.UpdateReceiveRoc(sequence);
  return receive_.DecryptPacket(payload, length, sequence, ssrc, receiveSalt_) ? 0 : kNotInitialised;
}

std::shared_ptr<IMediaEncryptionContext> MakeAesMediaContext(const std::vector<uint8_t>& masterKey) {
  if (masterKey.size() != CAesMediaContext::kKeyBytes) return nullptr;
  uint8_t key[CAesMediaContext::kKeyBytes];
  std::memcpy(key, masterKey.data(), sizeof key);
  auto context = std::make_shared<CAesMediaContext>();
  const int status = context->Init(key, CAesMediaContext::MasterSalt(), 0);
  // Wiped before the status is looked at, so the copy is gone on both paths.
  Platform::WipeKeyBytes(key, sizeof key);
  if (status != 0) return nullptr;
  return context;
}

std::vector<uint8_t> AesMediaMasterSalt() {
  const auto& salt = CAesMediaContext::MasterSalt();
  return {salt, salt + CAesMediaContext::kSaltBytes};
}

}  // namespace Zorv::Calls
