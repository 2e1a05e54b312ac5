// English country names by ISO 3166-1 numeric code, for message dumps and
// traces (and, later, the phone-number subsystem's country lists).
#pragma once

#include <cstdint>
#include <string>

// The English name of the country with the ISO 3166-1 numeric code (4
// "Afghanistan", 276 "Germany"), or `defaultText` for a code without a name
// (0, negative codes and the gaps between codes among them). The service's
// codes 530 (Netherlands Antilles) and 736 (Sudan, beside 729) have names
// too.
std::string GetCountryName(int32_t code, const char* defaultText);
