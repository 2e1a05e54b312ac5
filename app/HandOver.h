// What a second start of the program hands to the one that runs: a number
// to call (a "callto:" link, or the switches "callto" and "call") or an SMS
// (the switches "sms" or "smsnumber", and "smstext"), and the plain notice
// that the program was started again. The same number or SMS given to the
// first start is handed over once it has logged on.
//
//   std::optional<SHandOver> handOver = HandOverFromCommandLine(CCommandLine::Process());
//   if (handOver) SendHandOver(path, *handOver);    // app/InstanceChannel.h
//   ...
//   std::string dial = DialTextFromLink(handOver->number);   // "callto://123" -> "123"
//
// A link is a number to dial and nothing else: it never names a file or a
// command, and it is refused (as if it had not been given) when it is
// longer than a number can be, holds control characters or is not UTF-8.
// The message on the wire is bounded and checked the same way when it is
// read.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Zorv::Engine {
class CCommandLine;
}

namespace Zorv::App {

enum class EHandOver : char {
  kNumber = 'N',
  kSms = 'S',
  kSecondStart = 'R',  // the program was started again; text: the name it was started under
};

struct SHandOver {
  EHandOver kind = EHandOver::kSecondStart;
  std::string number;  // kNumber, kSms: the number or link as given, '/' cut off both ends
  std::string text;    // kSms: the message; kSecondStart: the name
  bool operator==(const SHandOver&) const = default;
};

// The longest number or link handed over, and the longest SMS text.
inline constexpr size_t kMaxHandOverNumber = 512;
inline constexpr size_t kMaxHandOverText = 16 * 1024;
// The longest message on the wire.
inline constexpr size_t kMaxHandOverMessage = 2 + kMaxHandOverNumber + 1 + kMaxHandOverText;

// The number of "callto" (else "call", else a "callto:" link given as an
// argument of its own, as the desktop opens links), or else the SMS of
// "sms" (else "smsnumber") with "smstext"; nullopt when none is given whole
// or what is given is refused.
std::optional<SHandOver> HandOverFromCommandLine(const Engine::CCommandLine& line);

// '/' removed from both ends; nullopt when the result is empty, too long,
// not UTF-8 or holds a control character.
std::optional<std::string> CleanHandOverNumber(std::string_view value);
// The SMS text as given; nullopt when it is empty, too long, not UTF-8 or
// holds a control character other than tab, carriage return or line feed.
std::optional<std::string> CheckHandOverText(std::string_view text);

// The dial text of a handed-over number: "callto://" and "callto:\\" (nine
// characters) or else "callto:" (seven) taken off the front, in exactly
// these letters (the link's scheme in other letters stays part of it).
std::string DialTextFromLink(const std::string& number);

// The message on the wire, and back; nullopt for anything malformed.
std::string EncodeHandOver(const SHandOver& handOver);
std::optional<SHandOver> DecodeHandOver(std::string_view message);

}  // namespace Zorv::App
