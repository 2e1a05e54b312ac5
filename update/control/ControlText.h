// The texts of the control interface: how user names travel in its command
// and answer lines, and which texts it takes as commands at all.
//
// Names go out in a blank-free form, every blank written as '&', so that
// a name stays one word of a line; a name that comes in has each '&' read
// as a blank again. The program's texts are UTF-8, as are the lines on the
// socket, so the accented letters that older peers exchanged in their own
// single-byte code page need no conversion here; what remains is the
// repair of letters from U+00C0 to U+00FF that a peer encoded to UTF-8
// twice (the bytes C3 83 C2 xx become C3 xx).
//
// A command is taken only as valid UTF-8 without control characters and
// no longer than kMaxCommandBytes: its arguments end up in answers and in
// notifications to every attached program, and in what the client dials.
//
// No state; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zorv::Control {

// The longest command text (after its message id) the interface reads.
inline constexpr size_t kMaxCommandBytes = 64 * 1024;

// Every C3 83 C2 becomes C3: a letter of U+00C0 to U+00FF encoded twice,
// once again encoded once.
void RepairDoubleEncoding(std::string& text);
// A name for an answer or notification: blanks become '&'.
std::string EncodeText(std::string text);
// A name from a command: the repair above, then '&' becomes a blank.
std::string DecodeText(std::string text);

// Valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Valid UTF-8 without control characters (U+0000 to U+001F, U+007F to
// U+009F) and at most kMaxCommandBytes long.
bool IsAcceptableCommand(std::string_view text);
// The first `characters` characters of a UTF-8 text (never a part of one).
std::string FirstCharacters(std::string_view text, size_t characters);

}  // namespace Zorv::Control
