/*
 * Filters typed text one code point at a time: a lead byte and the continuation bytes after it are
 * kept or dropped as a unit. The input is first cut to its sound UTF-8 part, so the loop can rely
 * on well-formed sequences.
 */
#include "ui/views/model/InputText.h"

#include "platform/Text.h"

namespace Zorv::Views {

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes C2 80..9F).
bool IsControlAt(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return true;
  // C2 also leads printable characters: C2 85 is a control, C2 A9 is not.
  return byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string CleanTypedText(std::string_view text, size_t maxCharacters) {
  const std::string_view sound = text.substr(0, Platform::Utf8SoundLength(text));
  std::string clean;
  clean.reserve(sound.size() < 256 ? sound.size() : 256);
  size_t characters = 0;
  for (size_t at = 0; at < sound.size();) {
    size_t next = at + 1;
    while (next < sound.size() && IsContinuationByte(static_cast<unsigned char>(sound[next]))) ++next;
    if (!IsControlAt(sound, at)) {
      // Tested after the control check, so dropped controls use up no room: "a\tbc" with a limit
      // of 2 gives "ab".
      if (characters == maxCharacters) break;
      clean.append(sound, at, next - at);
      ++characters;
    }
    at = next;
  }
  return clean;
}

size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if (!IsContinuationByte(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

}  // namespace Zorv::Views
