// CCryptKeyContainer: the client's RSA key-exchange pair and the RC4
// session keys that encipher its traffic with the service and with other
// users, as those peers expect them.
//
// A named container is one key pair kept in a file of the user's key folder
// (mode 0600, the private key as DER; never traced or logged). Every object
// opened on the same name uses the same pair, and the pair survives restarts.
// The public half goes out as the 84-byte public-key blob of a 512-bit key
// (CryptoApiBlob.h); the other side answers with an RC4 session key wrapped
// in a simple blob, which ImportSessionKey unwraps with the private key.
//
//   CCryptKeyContainer keys(folder);
//   keys.Open("P2P Calvanet", 1);
//   keys.GetKeyBlob(blob, sizeof blob, length);         // to the service
//   keys.ImportSessionKey(answer, answerLength);        // its reply
//   keys.Encrypt(message, n, true, 0);                  // a whole message
//   keys.Decrypt(payload, n, false, timestamp);         // a stream at a position
//   keys.DecryptRtp(payload, n, sequence, timestamp);   // a media packet
//
// RC4 as the service speaks it: a whole message is enciphered from the start
// of the session key's key stream, every time; a stream continues its key
// stream and skips ahead, in blocks of the current payload's length, to the
// position a payload names (a lost payload never desynchronises the sides).
//
// Threads: no lock of its own; its users hold the framework lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/keys/KernelKeyContainer.h"
#include "engine/keys/Rc4.h"
#include "platform/RsaKey.h"

namespace Zorv::Engine {

class CCryptKeyContainer final : public IKernelKeyContainer {
 public:
  static constexpr uint32_t kExchangeKeyBits = 512;
  static constexpr uint32_t kSessionKeyBytes = 16;
  // How far ahead of its stream position a stream decryption may go.
  static constexpr uint32_t kMaxStreamSkipBytes = 4799999;
  // Sequenced decryption refuses packets further ahead than this.
  static constexpr uint16_t kMaxSequenceAhead = 0x8000;
  // Errors GetLastErrorCode gives (the platform's codes for them).
  static constexpr uint32_t kErrorBadKeyset = 0x80090016;
  static constexpr uint32_t kErrorBadData = 0x80090005;
  static constexpr uint32_t kErrorNoKey = 0x8009000D;
  static constexpr uint32_t kErrorBadLength = 0x80090004;

  // `folder`: where the key pairs live; empty: the engine's key folder
  // (setting "KeyFolder", else "keys" in the product's configuration folder).
  explicit CCryptKeyContainer(std::string folder = {});
  ~CCryptKeyContainer() override;
  CCryptKeyContainer(const CCryptKeyContainer&) = delete;
  CCryptKeyContainer& operator=(const CCryptKeyContainer&) = delete;

  static std::string DefaultFolder();

  // ICryptKeyContainer
  bool Open(const char* containerName, uint32_t providerType) override;
  bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) override;
  bool CreateSessionKeyForPeer(const uint8_t* peerBlob, uint32_t peerLength, uint8_t* out, uint32_t size,
                               uint32_t& length) override;
  bool ImportSessionKey(const uint8_t* blob, uint32_t length) override;
  bool Encrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) override;
  int Decrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) override;
  void ResetStreams() override;
  // IKernelKeyContainer
  uint32_t GetLastErrorCode() override { return lastError_; }
  void Release() override;

  // One media payload placed in the key stream by its RTP sequence number
  // and timestamp; false when it cannot be (it stays enciphered).
  bool DecryptRtp(uint8_t* bytes, uint32_t length, uint16_t sequence, uint32_t timestamp);
  // Moves the decrypt stream's key on by `count` blocks of `blockLength`
  // bytes; the stream position stays.
  void SkipDecryptStream(uint64_t count, uint32_t blockLength);

  bool IsOpen() const { return open_; }
  // The stream positions (bytes of each key stream used since the reset).
  uint32_t DecryptPosition() const { return decryptPosition_; }
  uint32_t EncryptPosition() const { return encryptPosition_; }
  // Bytes of decrypt key stream skipped so far (for tests and the fuzzer).
  uint64_t SkippedDecryptBytes() const { return skippedDecrypt_; }

 private:
  bool ExportPublicKey();
  // The pair of the open container: read from its file, else made and stored.
  bool LoadOrCreatePair();
  std::string PairPath() const;
  void SetSessionKey(const uint8_t* key, size_t length, bool streamsToo);
  bool Fail(uint32_t error);

  std::string folder_;
  std::string name_;
  bool open_ = false;
  std::optional<Platform::CRsaKey> pair_;
  std::vector<uint8_t> blob_;
  uint32_t lastError_ = 0;

  CRc4 oneShot_;
  CRc4 decryptStream_;
  CRc4 encryptStream_;
  uint32_t decryptPosition_ = 0;
  uint32_t encryptPosition_ = 0;
  bool synchronised_ = false;
  bool firstPacketSeen_ = false;
  uint16_t lastSequence_ = 0;
  uint32_t lastTimestamp_ = 0;
  uint64_t skippedDecrypt_ = 0;
};

}  // namespace Zorv::Engine
