/*
 * Runs OpenSSL's AES-128 counter mode in pieces that end where the 16-bit block counter wraps.
 * SetKey prepares one context, and each Crypt call reuses it with its own counter block.
 */
#include "platform/AesCounterMode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace Zorv::Platform {

// Keeps the OpenSSL types out of the header.
struct CAes128Counter::SState {
  EVP_CIPHER_CTX* context = nullptr;
};

CAes128Counter::CAes128Counter() : state_(new SState) {}

CAes128Counter::~CAes128Counter() {
  Clear();
  delete state_;
}

bool CAes128Counter::SetKey(const uint8_t (&key)[kKeyBytes]) {
  Clear();
  state_->context = EVP_CIPHER_CTX_new();
  if (state_->context == nullptr) return false;
  if (EVP_EncryptInit_ex(state_->context, EVP_aes_128_ctr(), nullptr, key, nullptr) != 1) {
    Clear();
    return false;
  }
  ready_ = true;
  return true;
}

void CAes128Counter::Clear() {
  // Freeing the context wipes its key schedule.
  if (state_->context != nullptr) EVP_CIPHER_CTX_free(state_->context);
  state_->context = nullptr;
  ready_ = false;
}

bool CAes128Counter::Crypt(const uint8_t (&counterBlock)[kBlockBytes], uint8_t* data, size_t length) {
  if (!ready_) return false;
  uint8_t block[kBlockBytes];
  std::memcpy(block, counterBlock, kBlockBytes);
  while (length > 0) {
    // Blocks left before the 16-bit field wraps to 0.
    const size_t blocksToWrap = 65536 - ((size_t{block[14]} << 8) | block[15]);
    size_t chunk = blocksToWrap * kBlockBytes;
    if (chunk > length) chunk = length;
    int written = 0;
    // Null cipher and key keep the key schedule and set only the new counter block.
    if (EVP_EncryptInit_ex(state_->context, nullptr, nullptr, nullptr, block) != 1 ||
        EVP_EncryptUpdate(state_->context, data, &written, data, static_cast<int>(chunk)) != 1 ||
        static_cast<size_t>(written) != chunk) {
      return false;
    }
    data += chunk;
    length -= chunk;
    // Matters only when data is left, which means the chunk ended exactly at the wrap.
    block[14] = block[15] = 0;
  }
  return true;
}

void WipeKeyBytes(void* bytes, size_t length) { OPENSSL_cleanse(bytes, length); }

}  // namespace Zorv::Platform
