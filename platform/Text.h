// Text helpers: printf-style formatting that the compiler checks, and the
// ASCII-only case rules the system uses for names (text is UTF-8, so only
// ASCII letters fold).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace Zorv::Platform {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// Negative, 0 or positive as a sorts before, equal to or after b, ASCII
// letters compared without regard to case, other bytes by value.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The length of the longest beginning of the text that is well-formed UTF-8
// (no overlong forms, surrogates or code points past U+10FFFF) without a NUL
// byte: text.size() when all of it is.
size_t Utf8SoundLength(std::string_view text);

// The text without the ASCII white space (space, tab, CR, LF, VT, FF) at
// either end.
std::string TrimBlanks(std::string_view text);

}  // namespace Zorv::Platform
