// A new GUID in its usual text form: 36 characters, lower-case hexadecimal
// digits in groups of 8-4-4-4-12 separated by "-", no braces (a random,
// version 4 GUID). False, the text unchanged, when the system's random
// source fails. Any thread may call it.
#pragma once

#include <string>

bool CreateGuidString(std::string& text);
