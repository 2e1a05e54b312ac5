/*
 * Makes an X25519 key pair, settles a session key with a peer through it, and applies that key to
 * bytes in place. Open must succeed before the blob exchange. The maker feeds the peer's public
 * key to CreateSessionKeyForPeer, and the peer hands the result to ImportSessionKey. Both then
 * hold the same sessionKey_, which Encrypt and Decrypt use through Apply; SetSessionKey reaches
 * that state without a key pair.
 */
#include "p2p/testing/OpenSslKeyContainer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>

namespace {

EVP_PKEY* Key(void* key) { return static_cast<EVP_PKEY*>(key); }

}  // namespace

COpenSslKeyContainer::~COpenSslKeyContainer() { EVP_PKEY_free(Key(key_)); }

// Both arguments are ignored. A second call keeps the existing pair, so a public key already
// handed out still matches.
bool COpenSslKeyContainer::Open(const char*, uint32_t) {
  if (key_) return true;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
  EVP_PKEY* key = nullptr;
  const bool ok = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
  EVP_PKEY_CTX_free(context);
  key_ = ok ? key : nullptr;
  return ok;
}

bool COpenSslKeyContainer::GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) {
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t have = size;
  if (!key_ || size < kPublicKeySize || EVP_PKEY_get_raw_public_key(Key(key_), buffer, &have) != 1) return false;
  length = static_cast<uint32_t>(have);
  return true;
}

// Callers check key_ and the peer key's length first. Each side combines its private key with the
// other's public key and reaches the same secret, hence the same hash.
bool COpenSslKeyContainer::SharedSecretHash(const uint8_t* peerPublic, uint8_t (&hash)[32]) {
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic, kPublicKeySize);
  EVP_PKEY_CTX* context = peer ? EVP_PKEY_CTX_new(Key(key_), nullptr) : nullptr;
  uint8_t secret[64];
  size_t secretLength = sizeof secret;
  const bool ok = context && EVP_PKEY_derive_init(context) == 1 && EVP_PKEY_derive_set_peer(context, peer) == 1 &&
                  EVP_PKEY_derive(context, secret, &secretLength) == 1;
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(peer);
  if (ok) SHA256(secret, secretLength, hash);
  return ok;
}

bool COpenSslKeyContainer::CreateSessionKeyForPeer(const uint8_t* peerBlob, uint32_t peerLength, uint8_t* out,
                                                   uint32_t size, uint32_t& length) {
  uint8_t hash[32];
  uint8_t key[kSessionKeySize];
  uint32_t ownLength = 0;
  if (!key_ || peerLength != kPublicKeySize || size < kPublicKeySize + kSessionKeySize) return false;
  if (!SharedSecretHash(peerBlob, hash) || RAND_bytes(key, sizeof key) != 1) return false;
  if (!GetKeyBlob(out, size, ownLength)) return false;
  for (uint32_t i = 0; i < kSessionKeySize; ++i) out[kPublicKeySize + i] = key[i] ^ hash[i];
  length = kPublicKeySize + kSessionKeySize;
  // Stored only after every step that can fail, so a failed call leaves the earlier session key in
  // place.
  sessionKey_.assign(key, key + sizeof key);
  return true;
}

// True says only that the unwrapping ran: a container with another key pair gets a different
// session key.
bool COpenSslKeyContainer::ImportSessionKey(const uint8_t* blob, uint32_t length) {
  uint8_t hash[32];
  if (!key_ || length != kPublicKeySize + kSessionKeySize || !SharedSecretHash(blob, hash)) return false;
  sessionKey_.resize(kSessionKeySize);
  for (uint32_t i = 0; i < kSessionKeySize; ++i) sessionKey_[i] = blob[kPublicKeySize + i] ^ hash[i];
  return true;
}

void COpenSslKeyContainer::SetSessionKey(const std::vector<uint8_t>& key) { sessionKey_ = key; }

bool COpenSslKeyContainer::Apply(uint8_t* bytes, uint32_t length, uint32_t position) {
  if (sessionKey_.size() != kSessionKeySize) return false;
  if (length == 0) return true;
  // The counter block of byte `position`, then the bytes before it in that
  // block are skipped.
  uint8_t iv[16] = {};
  // Position 37 gives block 2, written big-endian into the last four bytes of iv, and 5 key stream
  // bytes to discard.
  const uint32_t block = position / 16;
  for (int i = 0; i < 4; ++i) iv[15 - i] = static_cast<uint8_t>(block >> (8 * i));
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  bool ok = context && EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, sessionKey_.data(), iv) == 1;
  int written = 0;
  uint8_t skip[16];
  if (ok && position % 16) ok = EVP_EncryptUpdate(context, skip, &written, skip, static_cast<int>(position % 16)) == 1;
  if (ok) ok = EVP_EncryptUpdate(context, bytes, &written, bytes, static_cast<int>(length)) == 1;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

bool COpenSslKeyContainer::Encrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) {
  return Apply(bytes, length, whole ? 0 : position);
}

// Counter mode XORs with the key stream, so applying it again at the same position restores the
// bytes.
int COpenSslKeyContainer::Decrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) {
  return Apply(bytes, length, whole ? 0 : position) ? 1 : 0;
}
