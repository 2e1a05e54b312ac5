// Enciphering of small stored values with a key of this machine: what one
// machine stored, another cannot read, and a value changed on the disk
// reads as absent rather than as something else.
//
//   CValueCipher cipher("application.purpose", MachineSecret());
//   std::string stored;
//   cipher.Seal("text", stored);           // Base64 of nonce, cipher text and tag
//   std::optional<std::string> text = cipher.Open(stored);
//   std::string name = cipher.NameTag("option");   // the same for the same name
//
// AES-256-GCM under a key derived with HKDF-SHA256 from the secret, with the
// purpose as its info; a random 12-byte nonce per value. A value may be bound
// to a context (its name, say) given as associated data: it opens only with
// the same context, so it cannot be moved to another name. NameTag is a hex
// HMAC-SHA256 under a second derived key, so equal names map to equal value
// names without showing the name.
//
// Threads: the object is immutable after construction; any thread may use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zorv::Platform {

class CValueCipher {
 public:
  CValueCipher(std::string_view purpose, std::string_view secret);
  ~CValueCipher();
  CValueCipher(const CValueCipher&) = delete;
  CValueCipher& operator=(const CValueCipher&) = delete;

  // False when the library fails (then `sealed` is untouched).
  bool Seal(std::string_view text, std::string& sealed, std::string_view context = {}) const;
  // Nothing for a value that is not Base64, too short, tampered with, sealed
  // under another key or bound to another context.
  std::optional<std::string> Open(std::string_view sealed, std::string_view context = {}) const;
  std::string NameTag(std::string_view name) const;

 private:
  bool valid_ = false;
  std::array<uint8_t, 32> cipherKey_{};
  std::array<uint8_t, 32> nameKey_{};
};

// The identity of this machine as the system gives it (/etc/machine-id,
// else the host name); empty when neither can be read. It is a secret of the
// machine: hand out only values derived from it (AppSpecificHash).
std::string MachineSecret();
// A hex HMAC-SHA256 of `secret` keyed by an application's own text, so that
// two applications never see the same value.
std::string AppSpecificHash(std::string_view application, std::string_view secret);
// For tests: the machine secret to use instead (nullopt: the system's).
void SetMachineSecretForTest(std::optional<std::string> secret);

std::string Base64Encode(std::string_view bytes);
// Strict standard Base64 with padding; nothing for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace Zorv::Platform
