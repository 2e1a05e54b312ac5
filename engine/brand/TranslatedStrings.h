// The engine's texts for the user: each is a string resource (an id and its
// English text) that the active language may translate. Until the
// translation layer installs its translator, the English text stands.
//
//   LoadTranslatedString(687, "The SMS was successfully sent.")
//   FormatTranslatedString(622, "A technical problem ... (%d)", endCause)
//
// A translated format is used only when it asks for the same arguments, in
// the same order, as the English one: a language file cannot make a format
// read what was never passed. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

// Gives the translation of a resource, or the English text when it has none.
using TStringTranslator = std::string (*)(uint32_t id, const std::string& english);

// nullptr: English only.
void SetStringTranslator(TStringTranslator translator);
std::string LoadTranslatedString(uint32_t id, const char* english);
std::string FormatTranslatedString(uint32_t id, const char* englishFormat, ...) __attribute__((format(printf, 2, 3)));
