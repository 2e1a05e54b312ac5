// The secrets the client keeps in its settings (a remembered password, the
// proxy password), and the text form they are stored in.
//
// A secret is sealed with the platform's value cipher (AES-256-GCM under a
// key of this machine): what one machine stored another cannot read, and a
// value changed on the disk reads as absent. The older built-in pass phrases
// and their RC4 cipher are not used: nothing stored in that form exists on
// this platform.
//
//   std::string stored;
//   SealStoredSecret("s3cret", stored);                 // to the settings
//   std::optional<std::string> again = OpenStoredSecret(stored);
//
// EncodeBase64 and DecodeBase64 are the settings' text form of bytes:
// standard alphabet with "=" padding; the encoder breaks lines with CR LF
// every 76 characters unless asked for one line; the decoder skips every
// character outside the alphabet.
//
// Threads: plain functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Engine {

// `context` binds the value to what it belongs to (an account's name): it
// opens only with the same context.
bool SealStoredSecret(const std::string& secret, std::string& sealed, const std::string& context = {});
// Nothing for a value that was not sealed on this machine, was changed or
// belongs to another context.
std::optional<std::string> OpenStoredSecret(const std::string& sealed, const std::string& context = {});

std::string EncodeBase64(const uint8_t* data, size_t length, bool removeLineBreaks);
std::vector<uint8_t> DecodeBase64(const std::string& text);

// Makes sure the account's key pair exists in the key store (the start-up
// check); true when it does.
bool EnsureUserKeys(const std::string& keyFolder = {});

}  // namespace Zorv::Engine
