// The framework's text cipher: turns a text into lower-case hexadecimal
// AES-256-CBC cipher text and back. It is the cipher behind configuration
// values marked encrypted, which travel and are stored as its cipher text.
//
// The key is the deployment's own: 64 hexadecimal digits, given by the
// setting "\zorv.ng.framework\encryption" "aeskey", or in a key file that
// only its owner may read or write (mode 0600; named by the setting
// "aeskeyfile" of the same key, else "aes.key" in the user's data folder).
// There is no built-in key: without one every call answers false. Each text
// gets a random initialisation vector, written as the first 32 digits of its
// cipher text; the rest is the cipher of the text's bytes with PKCS #7
// padding, as `openssl enc -aes-256-cbc -K <key> -iv <iv>` gives it.
//
//   std::string hex;
//   if (AesImplementation::GetAesService()->Encrypt("secret", hex, true)) ...
//
// Threads: calls may overlap; each has its own cipher context.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace Zorv::Ng::Configuration {
class CConfigurationStore;
}

namespace Zorv::Ng::Encryption::AesV2 {

class AesV2 {
 public:
  // False for an empty text or without a key; `hex` is left alone then.
  // The text's bytes are enciphered as they are (texts are UTF-8 already;
  // `raw` is kept for callers that say so).
  virtual bool Encrypt(const std::string& text, std::string& hex, bool raw) = 0;
  // False for an empty input, one that is not hexadecimal, not a whole
  // number of blocks after its vector, or whose padding is wrong.
  virtual bool Decrypt(const std::string& hex, std::string& text) = 0;

 protected:
  ~AesV2() = default;
};

namespace _Private {

class AesImplementation final : public AesV2 {
 public:
  static constexpr const char* kSettingsKey = "\\zorv.ng.framework\\encryption";
  using TKey = std::array<uint8_t, 32>;

  // The process-wide service; its key is read at the first call that needs one.
  static AesImplementation* GetAesService();
  // Tests build their own: with a key, or reading it from `store` (null:
  // the process-wide one) and the default key file `defaultKeyFile`.
  explicit AesImplementation(std::optional<TKey> key = std::nullopt, Configuration::CConfigurationStore* store = nullptr,
                             std::string defaultKeyFile = {});

  bool Encrypt(const std::string& text, std::string& hex, bool raw) override;
  bool Decrypt(const std::string& hex, std::string& text) override;
  // Why the last look for the key found none (empty: a key is there).
  std::string GetKeyProblem();

  // 64 hexadecimal digits (surrounding white space ignored) as a key.
  static std::optional<TKey> ParseKey(const std::string& text);
  // The key in a file that only its owner may read or write.
  static std::optional<TKey> ReadKeyFile(const std::string& path, std::string& problem);

 private:
  std::optional<TKey> Key();

  Configuration::CConfigurationStore* store_;
  std::string defaultKeyFile_;
  std::mutex mutex_;  // guards the key
  std::optional<TKey> key_;
  std::string keyProblem_;
};

}  // namespace _Private
}  // namespace Zorv::Ng::Encryption::AesV2
