// Small string helpers: splitting and joining string arrays, a digit test,
// random letter strings and the UTF-8 test of texts from old files. No state; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Ng {

// Splits every element at every occurrence of the separator, in place: the
// rest after a separator becomes the next element and is split in turn. An
// empty separator splits nothing.
void SplitStrings(std::vector<std::string>& array, std::string_view separator);
// Appends the text to the array, then SplitStrings.
void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& array);
// The elements with the separator between neighbours.
void JoinStrings(const std::vector<std::string>& array, std::string_view separator, std::string& text);

// True when every character is a decimal digit, also for the empty text.
bool IsAllDigits(std::string_view text);

// `length` letters from 'A' to 'y' (character codes 65 to 121 without 91 to
// 96, so a small z never occurs) drawn from the system's secure random
// source, none of them in `excluded`. False, and `text` empty, when
// `excluded` leaves no letter or the random source fails.
bool RandomLetters(std::string& text, size_t length, std::string_view excluded = {});

// True when the bytes are well-formed UTF-8 (also for the empty text).
bool IsValidUtf8(std::string_view text);
// Text of a file of the Windows program: bytes that are no valid UTF-8
// are read as Windows-1252 (code page 1252) and turned into UTF-8; valid
// UTF-8 is kept as it is.
std::string LegacyTextToUtf8(std::string_view text);

}  // namespace Zorv::Ng
