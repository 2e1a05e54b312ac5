/*
 * Encrypts text to a hexadecimal string and back with AES-256-CBC, using one key per object. Both
 * directions fetch the key through Key, which looks for it on first use in the settings and then
 * in a key file, and keeps it once found. The encrypted form is the 16-byte initialisation vector
 * followed by the cipher blocks, so Decrypt needs nothing but the string and the same key.
 * Failures come back as false with the caller's output string untouched, and GetKeyProblem tells
 * why a key is missing.
 */
#include "framework/management/AesImplementation.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/SecureRandom.h"

namespace Zorv::Ng::Encryption::AesV2::_Private {
namespace {

constexpr size_t kBlock = 16;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts both letter cases, two digits to a byte: "1f" gives 1 * 16 + 15 = 31. After a false
// return bytes may be partly filled, so callers must drop it.
bool FromHex(const std::string& hex, std::vector<uint8_t>& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.resize(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

void AppendHex(const uint8_t* bytes, size_t length, std::string& hex) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
}

struct CContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// One pass of AES-256-CBC with PKCS #7 padding; false on any failure.
bool Run(bool encrypt, const AesImplementation::TKey& key, const uint8_t* iv, const uint8_t* in, size_t length,
         std::vector<uint8_t>& out) {
  std::unique_ptr<EVP_CIPHER_CTX, CContextFree> context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) {
    return false;
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 16 bytes of text become 32 bytes of
  // cipher.
  out.resize(length + kBlock);
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, in, static_cast<int>(length)) != 1) return false;
  // When decrypting, this step checks the padding, so a wrong key usually fails here, though not
  // with certainty.
  if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) return false;
  out.resize(static_cast<size_t>(written + last));
  return true;
}

}  // namespace

AesImplementation* AesImplementation::GetAesService() {
  static AesImplementation instance;
  return &instance;
}

AesImplementation::AesImplementation(std::optional<TKey> key, Configuration::CConfigurationStore* store,
                                     std::string defaultKeyFile)
    : store_(store), defaultKeyFile_(std::move(defaultKeyFile)), key_(key) {
  if (defaultKeyFile_.empty()) defaultKeyFile_ = Platform::UserDataFolder() + "/aes.key";
}

// White space around the digits is dropped, so a key file may end in a newline; white space
// between them makes the key invalid.
std::optional<AesImplementation::TKey> AesImplementation::ParseKey(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t end = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  std::vector<uint8_t> bytes;
  if (!FromHex(text.substr(first, end - first + 1), bytes) || bytes.size() != 32) return std::nullopt;
  TKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::optional<AesImplementation::TKey> AesImplementation::ReadKeyFile(const std::string& path, std::string& problem) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    problem = "No key file " + path;
    return std::nullopt;
  }
  // The mask covers the group and other bits: mode 0640 leaves 040 and is refused, mode 0600
  // leaves 0 and passes.
  if ((status.st_mode & 077) != 0) {
    problem = "The key file " + path + " may be read or written by others than its owner (mode 0600 is needed)";
    return std::nullopt;
  }
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents, 4096)) {
    problem = "The key file " + path + " could not be read";
    return std::nullopt;
  }
  std::optional<TKey> key = ParseKey(contents);
  if (!key) problem = "The key file " + path + " does not hold 64 hexadecimal digits";
  return key;
}

// A key given to the constructor or found earlier wins. Otherwise a string setting aeskey decides
// alone: if it is malformed, the key file is not tried. A failed search is not remembered, so the
// next call looks again and picks up a corrected setting or file.
std::optional<AesImplementation::TKey> AesImplementation::Key() {
  std::lock_guard lock(mutex_);
  if (key_) return key_;
  Configuration::CConfigurationStore& store = store_ ? *store_ : Configuration::CConfigurationStore::GetInstance();
  Configuration::CConfigurationValue value;
  if (store.GetValue(kSettingsKey, "aeskey", value) && value.GetType() == Configuration::CConfigurationValue::kTypeString) {
    key_ = ParseKey(value.GetString());
    keyProblem_ = key_ ? "" : "The setting aeskey does not hold 64 hexadecimal digits";
    return key_;
  }
  std::string path = defaultKeyFile_;
  if (store.GetValue(kSettingsKey, "aeskeyfile", value) && value.GetType() == Configuration::CConfigurationValue::kTypeString) {
    path = value.GetString();
  }
  keyProblem_.clear();
  key_ = ReadKeyFile(path, keyProblem_);
  return key_;
}

std::string AesImplementation::GetKeyProblem() {
  // Runs the search first so that the text is current; Key takes mutex_ itself, so this call stays
  // outside the lock below.
  Key();
  std::lock_guard lock(mutex_);
  return keyProblem_;
}

bool AesImplementation::Encrypt(const std::string& text, std::string& hex, bool) {
  if (text.empty()) return false;
  const std::optional<TKey> key = Key();
  if (!key) return false;
  uint8_t iv[kBlock];
  // A fresh vector for each call makes equal texts encrypt differently. It need not be secret and
  // goes in front of the cipher.
  if (!Platform::SecureRandomBytes(iv, sizeof iv)) return false;
  std::vector<uint8_t> cipher;
  if (!Run(true, *key, iv, reinterpret_cast<const uint8_t*>(text.data()), text.size(), cipher)) return false;
  std::string out;
  AppendHex(iv, sizeof iv, out);
  AppendHex(cipher.data(), cipher.size(), out);
  hex = std::move(out);
  return true;
}

bool AesImplementation::Decrypt(const std::string& hex, std::string& text) {
  if (hex.empty()) return false;
  std::vector<uint8_t> bytes;
  // The shortest valid input is the vector and one cipher block, 32 bytes or 64 digits, since
  // padding gives even short texts a full block.
  if (!FromHex(hex, bytes) || bytes.size() < 2 * kBlock || bytes.size() % kBlock != 0) return false;
  const std::optional<TKey> key = Key();
  if (!key) return false;
  std::vector<uint8_t> plain;
  if (!Run(false, *key, bytes.data(), bytes.data() + kBlock, bytes.size() - kBlock, plain)) return false;
  // If there is no zero byte, find answers npos, the largest size_t, and the minimum below keeps
  // the whole length.
  std::string out(plain.begin(), plain.end());
  // The text ends at its first zero byte.
  out.resize(std::min(out.size(), out.find('\0')));
  text = std::move(out);
  return true;
}

}  // namespace Zorv::Ng::Encryption::AesV2::_Private
