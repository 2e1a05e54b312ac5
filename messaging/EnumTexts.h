// Value-to-text tables for the enumerations of the client-server messages.
//
// Each enumeration has one name function, which the IEs that declare a
// field of the type register (CEnumField); the functions below are the
// pieces they are made of:
//
//   constexpr SEnumText kStatusTexts[] = {{0, "Offline"}, {1, "Online"}};
//   std::string CUserInfo::GetStatusText(EStatus status) {
//     return EnumText(kStatusTexts, status);        // "Unknown" for the rest
//   }
//
// Name functions return a new string: nothing is kept in a shared buffer
// that a second caller could overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zorv::Ng::Messaging {

struct SEnumText {
  int32_t value;
  const char* text;
};

// The text the table gives the value, or `unknown`.
template <size_t N>
std::string EnumText(const SEnumText (&table)[N], int32_t value, const char* unknown = "Unknown") {
  for (const SEnumText& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return unknown;
}

// A text function over 32-bit values as the name function of the
// enumeration E: &EnumTextOf<E, &GetGenderText>.
template <class E, std::string (*Text)(int32_t)>
std::string EnumTextOf(E value) {
  return Text(static_cast<int32_t>(value));
}

}  // namespace Zorv::Ng::Messaging
