/*
 * Turns command-line arguments into a hand-over, and a hand-over into a wire message and back.
 * Both ways in, HandOverFromCommandLine and DecodeHandOver, pass numbers and SMS texts through
 * CleanHandOverNumber and CheckHandOverText, so the same limits hold for what is typed and for
 * what is received. DialTextFromLink comes last, when the number is to be dialled. Nothing here
 * keeps state between calls.
 */
#include "app/HandOver.h"

#include "engine/brand/CommandLine.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    // The leading bits of the first byte give the sequence's length and its first payload bits. A
    // continuation byte in this place, or a byte from 0xF8 up, matches no pattern and is refused.
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below could read
    // past it.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool IsControl(char c, bool lineBreaksAllowed) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
  // as control characters, so any non-ASCII text would be refused.
  const auto byte = static_cast<unsigned char>(c);
  if (lineBreaksAllowed && (c == '\t' || c == '\r' || c == '\n')) return false;
  return byte < 0x20 || byte == 0x7F;
}

bool HasControl(std::string_view text, bool lineBreaksAllowed) {
  for (char c : text) {
    if (IsControl(c, lineBreaksAllowed)) return true;
  }
  return false;
}

// A text shorter than the prefix compares as unequal, so no length check is needed.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A link the desktop hands over as an argument of its own ("callto:..."),
// the scheme in any letters.
bool LinkArgument(const Engine::CCommandLine& line, std::string& value) {
  constexpr std::string_view kScheme = "callto:";
  for (const std::string& argument : line.Arguments()) {
    // The value keeps its scheme, so "CALLTO:123" is returned whole. The first matching argument
    // wins.
    if (argument.size() >= kScheme.size() && Platform::EqualsNoCase(argument.substr(0, kScheme.size()), kScheme)) {
      value = argument;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> CleanHandOverNumber(std::string_view value) {
  size_t start = 0, end = value.size();
  while (start < end && value[start] == '/') ++start;
  while (end > start && value[end - 1] == '/') --end;
  const std::string_view number = value.substr(start, end - start);
  if (number.empty() || number.size() > kMaxHandOverNumber || HasControl(number, false) || !IsUtf8(number)) {
    return std::nullopt;
  }
  return std::string(number);
}

std::optional<std::string> CheckHandOverText(std::string_view text) {
  if (text.empty() || text.size() > kMaxHandOverText || HasControl(text, true) || !IsUtf8(text)) return std::nullopt;
  return std::string(text);
}

// The sources are tried in order and the first one found decides: a refused number ends the
// search, even if a valid SMS was given as well. The traces name sizes and not the contents.
std::optional<SHandOver> HandOverFromCommandLine(const Engine::CCommandLine& line) {
  std::string value;
  if (line.GetSwitchValue("callto", value) || line.GetSwitchValue("call", value) || LinkArgument(line, value)) {
    std::optional<std::string> number = CleanHandOverNumber(value);
    if (!number) {
      ZORV_TRACE("HandOverFromCommandLine - the number to call (%zu bytes) is refused", value.size());
      return std::nullopt;
    }
    return SHandOver{EHandOver::kNumber, std::move(*number), {}};
  }
  std::string recipient, text;
  // A recipient without "smstext" is no SMS; it falls through to the final nullopt.
  if ((line.GetSwitchValue("sms", recipient) || line.GetSwitchValue("smsnumber", recipient)) &&
      line.GetSwitchValue("smstext", text)) {
    std::optional<std::string> number = CleanHandOverNumber(recipient);
    std::optional<std::string> message = CheckHandOverText(text);
    if (!number || !message) {
      ZORV_TRACE("HandOverFromCommandLine - the SMS (%zu and %zu bytes) is refused", recipient.size(), text.size());
      return std::nullopt;
    }
    return SHandOver{EHandOver::kSms, std::move(*number), std::move(*message)};
  }
  return std::nullopt;
}

std::string DialTextFromLink(const std::string& number) {
  if (StartsWith(number, "callto:\\\\") || StartsWith(number, "callto://")) return number.substr(9);
  if (StartsWith(number, "callto:")) return number.substr(7);
  return number;
}

// "<kind>\n<number>\n<text>": the number never holds a line break; the
// text may.
std::string EncodeHandOver(const SHandOver& handOver) {
  std::string message;
  // The enumerator's own letter is the first byte, so the values of EHandOver are part of the wire
  // format. A call to 123 becomes "N\n123\n", its text being empty.
  message += static_cast<char>(handOver.kind);
  message += '\n';
  message += handOver.number;
  message += '\n';
  message += handOver.text;
  return message;
}

std::optional<SHandOver> DecodeHandOver(std::string_view message) {
  // Three bytes are the least possible: the kind and two line breaks, with number and text empty.
  if (message.size() < 3 || message.size() > kMaxHandOverMessage || message[1] != '\n') return std::nullopt;
  // The first line break after the kind's own ends the number; later ones belong to the text. In
  // "S\n123\nhi\nyou" it is at 5, which gives "123" and "hi\nyou".
  const size_t split = message.find('\n', 2);
  if (split == std::string_view::npos) return std::nullopt;
  SHandOver handOver;
  // Any byte can be held here, as the enum's underlying type is char; an unknown kind matches no
  // case and ends at the final nullopt.
  handOver.kind = static_cast<EHandOver>(message[0]);
  const std::string_view number = message.substr(2, split - 2);
  const std::string_view text = message.substr(split + 1);
  switch (handOver.kind) {
    case EHandOver::kNumber: {
      std::optional<std::string> clean = CleanHandOverNumber(number);
      // The number must already be clean: one that still has '/' at an end is refused, not
      // trimmed. A number to call carries no text.
      if (!clean || *clean != number || !text.empty()) return std::nullopt;
      handOver.number = std::move(*clean);
      return handOver;
    }
    case EHandOver::kSms: {
      std::optional<std::string> clean = CleanHandOverNumber(number);
      std::optional<std::string> checked = CheckHandOverText(text);
      if (!clean || *clean != number || !checked) return std::nullopt;
      handOver.number = std::move(*clean);
      handOver.text = std::move(*checked);
      return handOver;
    }
    case EHandOver::kSecondStart:
      // The name may be empty, but it keeps to the number's length limit and may hold no line
      // breaks.
      if (!number.empty() || text.size() > kMaxHandOverNumber || HasControl(text, false) || !IsUtf8(text)) {
        return std::nullopt;
      }
      handOver.text = std::string(text);
      return handOver;
  }
  return std::nullopt;
}

}  // namespace Zorv::App
