// The names of the legacy signalling message's two numbering plans: message
// types (the header's `messagetype`) and element types (the 16-bit type in
// front of every element on the wire). They serve the trace and the dumps;
// nothing parses them back. The value texts of the elements' enumerations
// are in SignalingTexts.h.
//
// Pure functions over fixed tables; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include "signalling/SignalingTexts.h"

// The name of a message type ("Logon", "SessionStart", "mtSyncDataComplete"
// keeps its prefix); "Unknown" for every other number, negative ones too.
std::string GetMessageTypeText(int32_t messageType);

// The name of an element type ("HeaderV2", "EndOfMessage"...); "unknown" in
// lower case for a type without a name, 0 included. The text lives as long
// as the program.
const char* GetIETypeName(uint32_t elementType);
