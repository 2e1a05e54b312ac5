// For the facade's tests: legacy signalling messages as bytes, so that a test
// needs no legacy message headers of its own (their media description
// record is not the peer-to-peer layer's).
#pragma once

#include <cstdint>
#include <vector>

namespace P2PTest {

// A ConnectionServerSessionStart request with the query id, encoded behind
// 18 bytes of room.
std::vector<uint8_t> LegacyRequest(uint32_t queryId);
// Reads the type and query id of a legacy message (from its flags byte on).
bool ReadLegacy(const uint8_t* bytes, uint32_t length, int32_t& type, uint32_t& queryId);
// Reads the legacy message that a client-and-connection-server envelope carries.
bool ReadEnvelope(const uint8_t* bytes, uint32_t length, int32_t& type, uint32_t& queryId);
constexpr int32_t kSessionStart = 1000;
constexpr int32_t kSessionEnd = 1001;

}  // namespace P2PTest
