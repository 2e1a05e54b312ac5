// What the views take of a text the user typed or pasted into a field whose
// value goes to the service or the profile (a user name, a password, a
// telephone number): the text up to its first byte that is not sound
// UTF-8, without control characters (a pasted line break, a tab), and at
// most a number of characters (code points, never a cut inside one).
//
//   CleanTypedText(pasted, 39)    // "anna" from "an\r\nna", "ab" from "ab\xFF..."
//
// Threads: plain functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zorv::Views {

// No limit on the number of characters.
inline constexpr size_t kNoCharacterLimit = static_cast<size_t>(-1);

std::string CleanTypedText(std::string_view text, size_t maxCharacters = kNoCharacterLimit);
// The number of characters (code points) of sound UTF-8 text.
size_t CountCharacters(std::string_view text);

}  // namespace Zorv::Views
