// Names and texts of the legacy signalling message that its codec needs.
// The full set of names and value texts, and the dumps, build on these.
#pragma once

#include <cstdint>
#include <string>

// The name of an element type ("HeaderV2", "EndOfMessage"...); "unknown" for
// a type without a name. The text lives as long as the program.
const char* GetIETypeName(uint32_t elementType);

// The text of a ConnectionTypeV1/V2 `eConnectionType`; "Unknown" for a
// value without a name.
std::string GetConnectionTypeText(int32_t connectionType);
