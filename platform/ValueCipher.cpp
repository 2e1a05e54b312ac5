/*
 * Encrypts short texts with keys derived from a secret and turns names into keyed tags. The
 * constructor derives two keys by HKDF, one for Seal and Open and one for NameTag; without a
 * usable secret valid_ is not set to true and these methods give nothing. A sealed value is the
 * Base64 form of nonce, ciphertext and tag, in that order, so Open needs the same secret, purpose
 * and context as Seal. MachineSecret supplies a secret tied to the machine, which tests can
 * replace.
 */
#include "platform/ValueCipher.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "platform/SecureRandom.h"

namespace Zorv::Platform {

namespace {

// 12 bytes is the nonce length OpenSSL assumes for GCM, so neither Seal nor Open sets it. Both
// sizes are part of the sealed format: changing one makes values sealed before unreadable.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

std::mutex gSecretMutex;
std::optional<std::string> gSecretForTest;  // guarded by gSecretMutex

struct SCipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, SCipherContextFree>;

struct SKdfContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Derives a 32-byte key from the secret; a different `info` gives an unrelated key from the same
// secret. The steps are chained so that the first failure ends the derivation, and the result
// counts only if the full length was produced.
bool Hkdf(std::string_view secret, std::string_view info, std::array<uint8_t, 32>& key) {
  std::unique_ptr<EVP_PKEY_CTX, SKdfContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  size_t length = key.size();
  // The salt goes into every key, so changing it would make earlier sealed values and name tags
  // useless. The terminating zero is left out by the `- 1` below.
  static constexpr unsigned char kSalt[] = "zorv value cipher";
  return context && EVP_PKEY_derive_init(context.get()) > 0 &&
         EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) > 0 &&
         EVP_PKEY_CTX_set1_hkdf_salt(context.get(), kSalt, sizeof kSalt - 1) > 0 &&
         EVP_PKEY_CTX_set1_hkdf_key(context.get(), reinterpret_cast<const unsigned char*>(secret.data()),
                                    static_cast<int>(secret.size())) > 0 &&
         EVP_PKEY_CTX_add1_hkdf_info(context.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                     static_cast<int>(info.size())) > 0 &&
         EVP_PKEY_derive(context.get(), key.data(), &length) > 0 && length == key.size();
}

// HMAC-SHA-256 as 64 lower-case hex digits, or an empty string when OpenSSL fails.
std::string HexHmac(const void* key, size_t keyLength, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(text.data()),
            text.size(), digest, &length)) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xA7 becomes "a7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// A file that is missing or unreadable gives an empty line, which the caller takes as "try the
// next source".
std::string FirstLine(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The position of the character in the standard Base64 alphabet: 'a' is 26, '0' is 52. Anything
// else is -1, including '=', which the decoder handles before asking here.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

CValueCipher::CValueCipher(std::string_view purpose, std::string_view secret) {
  if (secret.empty()) return;
  // The two suffixes keep the encryption key and the name key apart, even though both come from
  // one secret and purpose. If either derivation fails, the whole object is unusable.
  valid_ = Hkdf(secret, std::string(purpose) + ".cipher", cipherKey_) &&
           Hkdf(secret, std::string(purpose) + ".names", nameKey_);
}

CValueCipher::~CValueCipher() {
  // OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
  // away.
  OPENSSL_cleanse(cipherKey_.data(), cipherKey_.size());
  OPENSSL_cleanse(nameKey_.data(), nameKey_.size());
}

// The result has room for nonce, ciphertext and tag: a text of 5 bytes takes 12 + 5 + 16 = 33
// bytes, or 44 Base64 characters. `sealed` is assigned only after every step has worked.
bool CValueCipher::Seal(std::string_view text, std::string& sealed, std::string_view context) const {
  if (!valid_) return false;
  std::string bytes(kNonceBytes + text.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  // Each call draws a new nonce, so sealing one text twice gives different results. Using a nonce
  // again with the same key would break GCM's protection.
  if (!SecureRandomBytes(out, kNonceBytes)) return false;
  CipherContext cipher(EVP_CIPHER_CTX_new());
  int length = 0, final = 0, bound = 0;
  // The order is fixed: key and nonce, then the context, then the text, and the tag last, since it
  // exists only after the final step. The null output makes `context` authenticated data: it is
  // covered by the tag but not stored in the result.
  if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, cipherKey_.data(), out) != 1 ||
      (!context.empty() &&
       EVP_EncryptUpdate(cipher.get(), nullptr, &bound, reinterpret_cast<const unsigned char*>(context.data()),
                         static_cast<int>(context.size())) != 1) ||
      EVP_EncryptUpdate(cipher.get(), out + kNonceBytes, &length,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), out + kNonceBytes + length, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + kNonceBytes + text.size()) != 1) {
    return false;
  }
  sealed = Base64Encode(bytes);
  return true;
}

std::optional<std::string> CValueCipher::Open(std::string_view sealed, std::string_view context) const {
  if (!valid_) return std::nullopt;
  const std::optional<std::string> bytes = Base64Decode(sealed);
  // 28 bytes is the sealed form of an empty text. Anything shorter is refused here, which also
  // keeps the subtraction below from wrapping around.
  if (!bytes || bytes->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes->data());
  const size_t textLength = bytes->size() - kNonceBytes - kTagBytes;
  std::string text(textLength, '\0');
  std::array<unsigned char, kTagBytes> tag{};
  std::copy(in + kNonceBytes + textLength, in + bytes->size(), tag.begin());
  CipherContext cipher(EVP_CIPHER_CTX_new());
  int length = 0, final = 0, bound = 0;
  // Decryption writes into `text` before anything is proven; only the final step compares the tag.
  // A wrong key, another context or a changed byte fails there, and the decrypted bytes are
  // dropped with `text`.
  if (!cipher || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, cipherKey_.data(), in) != 1 ||
      (!context.empty() &&
       EVP_DecryptUpdate(cipher.get(), nullptr, &bound, reinterpret_cast<const unsigned char*>(context.data()),
                         static_cast<int>(context.size())) != 1) ||
      EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(text.data()), &length, in + kNonceBytes,
                        static_cast<int>(textLength)) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(text.data()) + length, &final) != 1) {
    return std::nullopt;
  }
  return text;
}

// Unlike Seal this uses no nonce, so the same name gives the same tag under the same keys and tags
// can be compared. The name cannot be read back from the tag.
std::string CValueCipher::NameTag(std::string_view name) const {
  return valid_ ? HexHmac(nameKey_.data(), nameKey_.size(), name) : std::string();
}

// Tries the test's secret, then the machine id, then the host name. If all fail the result is
// empty, and a CValueCipher built from it refuses to work. When the source's value changes, so do
// the derived keys, and earlier sealed values no longer open.
std::string MachineSecret() {
  {
    // The inner block releases the lock before the file is read.
    std::lock_guard lock(gSecretMutex);
    if (gSecretForTest) return *gSecretForTest;
  }
  std::string id = FirstLine("/etc/machine-id");
  if (!id.empty()) return id;
  // The array starts zeroed and gethostname gets one byte less than its size, so the name is
  // terminated even when it is cut off.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) return host;
  return {};
}

std::string AppSpecificHash(std::string_view application, std::string_view secret) {
  // The application is the HMAC key and the secret is the message; swapping them would change
  // every hash.
  return HexHmac(application.data(), application.size(), secret);
}

// Passing nullopt removes the override, and MachineSecret then asks the machine again.
void SetMachineSecretForTest(std::optional<std::string> secret) {
  std::lock_guard lock(gSecretMutex);
  gSecretForTest = std::move(secret);
}

std::string Base64Encode(std::string_view bytes) {
  // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
  // zero, hence the + 1. One byte needs 5 places and resize keeps 4.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Strict decoding: whitespace, a length that is not a multiple of 4, or a foreign character gives
// nullopt. An empty text is valid and decodes to an empty string.
std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding is accepted only in the last two places of the last group; elsewhere '=' falls
      // through and is refused as an unknown character.
      if (c == '=' && last && j >= 2) {
        values[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      values[j] = Base64Value(c);
      if (values[j] < 0) return std::nullopt;
    }
    // Four 6-bit values form 24 bits, which are cut into up to three bytes. "TWE=" gives 19, 22, 4
    // and 0, so the group is 0x4D6100; with one padding character two bytes are kept, "Ma".
    const uint32_t group = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) |
                           uint32_t(values[3]);
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>(group >> 8);
    if (padding < 1) bytes += static_cast<char>(group);
  }
  return bytes;
}

}  // namespace Zorv::Platform
