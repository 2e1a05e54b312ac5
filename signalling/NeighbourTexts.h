// Texts that the calls and the peer-to-peer subsystems own and that the
// legacy message's dumps show: the names of call types (CallStatsV3) and of
// NAT types (the media and statistics elements). They live here, with the
// tables those subsystems publish, until those subsystems are built; they
// then move there and this file goes.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

// The call type's name: 1 "PSTNIn", 2 "PSTNOut", 3 "P2PIn", 4 "P2POut" ...
// 65 "OnNet" (10 and 11 are both "Click2Call"); "Unknown" for a number
// without a name.
std::string CallTypeToString(uint32_t callType);

// The NAT type found by the peer-to-peer subsystem's detection:
// 1 "Open internet" ... 11 "Symmetric NAT, SIP unaware, port preservation";
// 5 and every other value "Unknown".
std::string GetNatTypeText(int32_t natType);
