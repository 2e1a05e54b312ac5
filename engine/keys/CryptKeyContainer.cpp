/*
 * Keeps an RSA key pair per named container in a file, and runs RC4 with session keys exchanged
 * under such pairs. Open picks the container and must come before the public key is exported or a
 * session key imported; the pair is loaded or made at first need. An imported key feeds three
 * ciphers: one restarted for whole messages, and a running stream for each direction. The streams
 * follow a byte position or, for RTP, sequence numbers, and skip key stream for data that did not
 * arrive.
 */
#include "engine/keys/CryptKeyContainer.h"

#include <cstring>

#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "engine/keys/CryptoApiBlob.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/SecureRandom.h"

namespace Zorv::Engine {

namespace {

constexpr uint32_t kPublicExponent = 65537;
constexpr uint32_t kProvRsaFull = 1;
constexpr uint32_t kProvRsaAes = 24;

}  // namespace

CCryptKeyContainer::CCryptKeyContainer(std::string folder)
    : folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {}

CCryptKeyContainer::~CCryptKeyContainer() { Release(); }

std::string CCryptKeyContainer::DefaultFolder() {
  const std::string setting = ReadEngineText(kKeyFolderValue, "");
  if (!setting.empty()) return setting;
  return Platform::JoinPath(Platform::JoinPath(Platform::UserConfigFolder(), GetProductName()), "keys");
}

bool CCryptKeyContainer::Fail(uint32_t error) {
  lastError_ = error;
  return false;
}

std::string CCryptKeyContainer::PairPath() const {
  return Platform::JoinPath(folder_, Platform::SafeFileName(name_) + ".key");
}

// Both provider types lead to the same keys and cipher; the type is checked and not kept.
bool CCryptKeyContainer::Open(const char* containerName, uint32_t providerType) {
  if (containerName == nullptr || *containerName == '\0' ||
      (providerType != kProvRsaFull && providerType != kProvRsaAes)) {
    return Fail(Platform::kErrorInvalidParameter);
  }
  // The container's folder exists before it is used; only the user reaches it.
  if (!Platform::CreateFolders(folder_, 0700)) return Fail(Platform::GetLastError());
  // An open container stays as it is, under its old name and with lastError_ untouched; Release
  // has to come before another Open.
  if (open_) return false;
  name_ = containerName;
  open_ = true;
  ResetStreams();
  return true;
}

bool CCryptKeyContainer::LoadOrCreatePair() {
  if (pair_) return true;
  const std::string path = PairPath();
  std::string der;
  if (Platform::ReadWholeFile(path, der)) {
    pair_ = Platform::CRsaKey::FromPrivateDer(der);
    std::fill(der.begin(), der.end(), '\0');
    if (pair_) return true;
    // A file we cannot read as a key is kept aside, never overwritten.
    Platform::RenameFile(path, path + ".bad");
  }
  pair_ = Platform::CRsaKey::Generate(kExchangeKeyBits);
  if (!pair_) return Fail(kErrorNoKey);
  std::string fresh = pair_->PrivateDer();
  const bool stored = Platform::WriteFileAtomically(path, fresh, 0600);
  std::fill(fresh.begin(), fresh.end(), '\0');
  // A pair that was not stored would be lost on exit, and session keys wrapped for it could not be
  // opened again. It is given up, and the next call tries afresh.
  if (!stored) {
    pair_.reset();
    return Fail(Platform::GetLastError());
  }
  return true;
}

bool CCryptKeyContainer::ExportPublicKey() {
  // Emptied first, so that a failed export cannot leave an earlier blob behind.
  blob_.clear();
  if (!open_) return Fail(kErrorNoKey);
  if (!LoadOrCreatePair()) return false;
  SPublicKeyBlob blob;
  blob.bits = pair_->Bits();
  blob.exponent = pair_->PublicExponent();
  blob.modulus = pair_->Modulus();
  blob_ = EncodePublicKeyBlob(blob);
  return true;
}

bool CCryptKeyContainer::GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) {
  if (!ExportPublicKey() || blob_.empty() || size < blob_.size() || buffer == nullptr) return false;
  std::memcpy(buffer, blob_.data(), blob_.size());
  length = static_cast<uint32_t>(blob_.size());
  return true;
}

// An imported key goes to all three ciphers; one made for a peer goes to the one-shot cipher
// alone, and the streams keep the key they had.
void CCryptKeyContainer::SetSessionKey(const uint8_t* key, size_t length, bool streamsToo) {
  oneShot_.SetKey(key, length);
  if (!streamsToo) return;
  decryptStream_.SetKey(key, length);
  encryptStream_.SetKey(key, length);
}

bool CCryptKeyContainer::ImportSessionKey(const uint8_t* blob, uint32_t length) {
  if (!open_) return Fail(kErrorNoKey);
  SSimpleBlob simple;
  if (!DecodeSimpleBlob(blob, length, simple)) return Fail(kErrorBadData);
  if (!LoadOrCreatePair()) return false;
  std::vector<uint8_t> key;
  // PKCS #1 output is as long as the modulus, for example 128 bytes for 1024 bits, so another size
  // is refused before decrypting. The unwrapped key must also have a length that the cipher
  // accepts.
  if (simple.wrapped.size() != pair_->Modulus().size() ||
      !pair_->DecryptPkcs1(simple.wrapped.data(), simple.wrapped.size(), key) || key.empty() ||
      key.size() > CRc4::kMaxKeyLength) {
    std::fill(key.begin(), key.end(), 0);
    return Fail(kErrorBadData);
  }
  SetSessionKey(key.data(), key.size(), true);
  std::fill(key.begin(), key.end(), 0);
  lastError_ = 0;
  return true;
}

// Needs no open container, as the peer's public key does the wrapping. length is set only on
// success.
bool CCryptKeyContainer::CreateSessionKeyForPeer(const uint8_t* peerBlob, uint32_t peerLength, uint8_t* out,
                                                 uint32_t size, uint32_t& length) {
  SPublicKeyBlob peer;
  if (!DecodePublicKeyBlob(peerBlob, peerLength, peer)) return Fail(kErrorBadData);
  std::optional<Platform::CRsaKey> peerKey = Platform::CRsaKey::FromPublic(peer.modulus, peer.exponent);
  if (!peerKey) return Fail(kErrorBadData);
  uint8_t key[kSessionKeyBytes];
  if (!Platform::SecureRandomBytes(key, sizeof key)) return Fail(Platform::GetLastError());
  SetSessionKey(key, sizeof key, false);
  SSimpleBlob simple;
  const bool wrapped = peerKey->EncryptPkcs1(key, sizeof key, simple.wrapped);
  std::memset(key, 0, sizeof key);
  if (!wrapped) return Fail(kErrorBadData);
  const std::vector<uint8_t> encoded = EncodeSimpleBlob(simple);
  if (out == nullptr || size < encoded.size()) return Fail(kErrorBadLength);
  std::memcpy(out, encoded.data(), encoded.size());
  length = static_cast<uint32_t>(encoded.size());
  return true;
}

bool CCryptKeyContainer::Encrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) {
  if (whole) {
    if (!oneShot_.HasKey()) return Fail(kErrorNoKey);
    oneShot_.Restart();
    oneShot_.Process(bytes, length);
    return true;
  }
  if (!encryptStream_.HasKey()) return Fail(kErrorNoKey);
  // An empty payload would skip nothing for ever.
  if (length == 0) return true;
  // Moves on in steps of this payload's length: from 160 to position 480 with length 160 takes two
  // skips, and after the payload the stream stands at 640.
  while (static_cast<int64_t>(position) > static_cast<int64_t>(encryptPosition_)) {
    encryptStream_.Skip(length);
    encryptPosition_ += length;
  }
  encryptPosition_ += length;
  encryptStream_.Process(bytes, length);
  return true;
}

int CCryptKeyContainer::Decrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) {
  if (whole) {
    if (!oneShot_.HasKey()) {
      Fail(kErrorNoKey);
      return 0;
    }
    oneShot_.Restart();
    oneShot_.Process(bytes, length);
    return 1;
  }
  if (!decryptStream_.HasKey()) {
    Fail(kErrorNoKey);
    return 0;
  }
  // Counted forward modulo 2^32: a position behind the stream is refused too.
  if (position - decryptPosition_ > kMaxStreamSkipBytes) return 0;
  if (length == 0) return 1;
  while (position > decryptPosition_) {
    decryptStream_.Skip(length);
    skippedDecrypt_ += length;
    decryptPosition_ += length;
  }
  decryptPosition_ += length;
  decryptStream_.Process(bytes, length);
  return 1;
}

// Leaves decryptPosition_ alone, because the RTP path finds its place by sequence number. The
// 64-bit count keeps the product from being cut to 32 bits.
void CCryptKeyContainer::SkipDecryptStream(uint64_t count, uint32_t blockLength) {
  const uint64_t bytes = count * blockLength;
  decryptStream_.Skip(bytes);
  skippedDecrypt_ += bytes;
}

// On false the packet's bytes are unchanged, since decryption is the last step.
bool CCryptKeyContainer::DecryptRtp(uint8_t* bytes, uint32_t length, uint16_t sequence, uint32_t timestamp) {
  if (!decryptStream_.HasKey()) return Fail(kErrorNoKey);
  // A signed 16-bit distance survives the wrap: 2 after 65535 is 3 ahead, 10 after 12 is -2.
  const int16_t ahead = static_cast<int16_t>(static_cast<uint16_t>(sequence - lastSequence_));
  if (firstPacketSeen_) {
    if (static_cast<uint16_t>(sequence - lastSequence_) > kMaxSequenceAhead) return false;
    // A late or repeated packet would count as a gap of nearly 65536
    // packets: dropped, the key stream untouched.
    if (ahead <= 0) return false;
  }
  if (!synchronised_) {
    if (!firstPacketSeen_) {
      firstPacketSeen_ = true;
      // A single packet with a later timestamp does not tell how many went before it. Its own
      // share of the key stream is skipped, and the next packet supplies the timestamp step.
      if (timestamp != 0) {
        lastSequence_ = sequence;
        lastTimestamp_ = timestamp;
        SkipDecryptStream(1, length);
        return false;
      }
      synchronised_ = true;
      // Acts as if the packet before had just been seen, so the gap below comes out as 0.
      lastSequence_ = static_cast<uint16_t>(sequence - 1);
    } else {
      // The sender started at timestamp 0: place the key stream as if every
      // packet before the first one that arrived had this one's length.
      const uint32_t step = (timestamp - lastTimestamp_) / static_cast<uint32_t>(ahead);
      // Without a step the next division would be by zero. The last sequence and timestamp stay
      // unchanged, so a later packet can try again.
      if (step == 0) return false;
      // With timestamps 800 and then 960 one packet later, step is 160 and earlier is 5; with the
      // packet already skipped, that makes the six before 960.
      const uint64_t earlier = lastTimestamp_ / step;
      // A start further back than a stream decryption may skip is refused
      // rather than run through.
      if (earlier * length > kMaxStreamSkipBytes) return false;
      SkipDecryptStream(earlier, length);
      synchronised_ = true;
    }
  }
  // Lost packets are taken to be as long as this one: 12 after 9 gives a gap of 2 and skips two
  // lengths.
  const uint16_t gap = static_cast<uint16_t>(sequence - lastSequence_ - 1);
  if (gap != 0) SkipDecryptStream(gap, length);
  lastSequence_ = sequence;
  lastTimestamp_ = timestamp;
  decryptStream_.Process(bytes, length);
  return true;
}

// Keeps the keys. With firstPacketSeen_ false, the old lastSequence_ no longer decides whether a
// packet is dropped.
void CCryptKeyContainer::ResetStreams() {
  decryptPosition_ = 0;
  encryptPosition_ = 0;
  if (decryptStream_.HasKey()) decryptStream_.Restart();
  if (encryptStream_.HasKey()) encryptStream_.Restart();
  synchronised_ = false;
  firstPacketSeen_ = false;
}

// The key file stays on disk, so opening the same name again can load the same pair.
void CCryptKeyContainer::Release() {
  oneShot_ = CRc4();
  decryptStream_ = CRc4();
  encryptStream_ = CRc4();
  pair_.reset();
  blob_.clear();
  open_ = false;
}

}  // namespace Zorv::Engine
