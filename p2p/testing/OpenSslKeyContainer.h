// For tests: a key container on OpenSSL. The key pair is X25519; a session
// key (16 random bytes) travels wrapped as the maker's public key followed by
// the key XORed with a hash of the two sides' shared secret. Messages and
// streams are enciphered with AES-128 in counter mode, a stream at byte
// position p using the key stream from byte p on, so that both sides stay
// in step whatever frames are lost.
//
//   COpenSslKeyContainer alice, bob;
//   alice.Open("P2P Calvanet", 1);
//   bob.Open("P2P Calvanet", 1);
//   ... alice's key blob to bob, bob's wrapped session key back to alice ...
//
// Threads: none of its own; one user at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "p2p/CryptKeyContainer.h"

class COpenSslKeyContainer final : public ICryptKeyContainer {
 public:
  static constexpr uint32_t kPublicKeySize = 32;
  static constexpr uint32_t kSessionKeySize = 16;

  COpenSslKeyContainer() = default;
  ~COpenSslKeyContainer() override;
  COpenSslKeyContainer(const COpenSslKeyContainer&) = delete;
  COpenSslKeyContainer& operator=(const COpenSslKeyContainer&) = delete;

  bool Open(const char* containerName, uint32_t providerType) override;
  bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) override;
  bool CreateSessionKeyForPeer(const uint8_t* peerBlob, uint32_t peerLength, uint8_t* out, uint32_t size,
                               uint32_t& length) override;
  bool ImportSessionKey(const uint8_t* blob, uint32_t length) override;
  bool Encrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) override;
  int Decrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) override;
  void ResetStreams() override { ++resets_; }

  // For tests: a session key of their own choosing, and how often the
  // streams were reset.
  void SetSessionKey(const std::vector<uint8_t>& key);
  bool HasSessionKey() const { return !sessionKey_.empty(); }
  uint32_t Resets() const { return resets_; }

 private:
  bool SharedSecretHash(const uint8_t* peerPublic, uint8_t (&hash)[32]);
  bool Apply(uint8_t* bytes, uint32_t length, uint32_t position);

  void* key_ = nullptr;  // EVP_PKEY
  std::vector<uint8_t> sessionKey_;
  uint32_t resets_ = 0;
};
