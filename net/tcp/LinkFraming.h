// How the bytes of a TCP link are cut into messages: the connection types,
// the message types of the control frames, and the frame writer.
//
// Both TCP engines speak these frames: the framework engine
// (CAsyncTcp64) in connection types 1 to 3, the client engine
// (CZorvAsyncSocket) in types 1 to 4, so a link of one understands a link of
// the other. A user of either engine never sees a frame header: it writes
// payloads and receives payloads.
//
//   type 1  length (32-bit big-endian), message type (8-bit), payload
//   type 2  length (32-bit big-endian), payload; a length of 0 announces a
//           control frame (one type byte, no payload)
//   type 3  raw bytes: each completed receive is one message
//   type 4  length (32-bit big-endian, counting its own four bytes), payload
//           (client engine only)
//
// A control frame without payload is always the five bytes 00 00 00 00 tt.
// The length counts the payload only (type 4 aside): not itself and not the
// message-type byte. The reader is LinkFrameReader.h.
//
// Pure functions, no state: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ByteOrder.h"

namespace Zorv::Ng::Connections {

// A link's connection type (32-bit on every interface).
enum EConnectionType : uint32_t {
  eUnknown = 0,          // the first four bytes received decide (type detection)
  eZorvAsyncSocket = 1,  // length, message type, payload; runs the watchdog
  eSyncSocket = 2,       // length, payload
  eRawSocket = 3,        // raw bytes
  eLengthIncludedSocket = 4,  // length including itself, payload (client engine)
};

// The type byte of a frame on a type-1 link (also the control types of
// type-2 links). Read as a signed byte.
enum EMessageType : int32_t {
  mtUnspecified = 0,
  mtWatchdog = 1,
  mtWatchdogResponse = 2,
  mtData = 3,
  mtWatchdogDisableRequest = 4,
  mtOtherPartyCapableTest = 5,
  mtOtherPartyCapableTestResponse = 6,  // carries the sender's identification record
  mtOtherPartyInformation = 7,          // carries the sender's identification record
};

// The largest payload a reader accepts; a frame announcing more ends the link.
inline constexpr uint32_t kMaxFramePayload = 104'857'600;
// Every receive asks for at most this many bytes; payloads up to this size
// are assembled without allocating.
inline constexpr size_t kReceiveChunkSize = 4096;
inline constexpr size_t kControlFrameSize = 5;
// The largest header of any type (type 1).
inline constexpr size_t kMaxFrameHeaderSize = 5;

// "eZorvAsyncSocket" and so on; "Unknown" for a value without a name.
const char* ConnectionTypeName(uint32_t connectionType);
// "mtWatchdog" and so on; "mtUnknown" for a value without a name.
const char* MessageTypeName(int32_t messageType);

// The header size of a payload frame of this connection type (0 for type 3),
// or -1 when the type cannot be written (0, or a value without framing).
int FrameHeaderSize(uint32_t connectionType);

// Writes the header of a frame carrying `payloadLength` bytes into `out`
// (room for kMaxFrameHeaderSize) and answers its size; -1, nothing written,
// for a type that cannot be written. On type 1 the header carries
// `messageType` (mtData for user data; 6 and 7 for identification records).
int WriteFrameHeader(uint32_t connectionType, uint32_t payloadLength, uint8_t* out,
                     EMessageType messageType = mtData);

// The five bytes 00 00 00 00 tt.
std::array<uint8_t, kControlFrameSize> ControlFrame(EMessageType messageType);

// Header and the pieces one after the other (the length is their sum) as one
// frame appended to `out`; false, `out` unchanged, for a type that cannot be
// written. For senders that build a whole frame at once (tests, peers).
bool AppendFrame(uint32_t connectionType, std::span<const std::span<const uint8_t>> pieces,
                 std::vector<uint8_t>& out, EMessageType messageType = mtData);
bool AppendFrame(uint32_t connectionType, std::span<const uint8_t> payload, std::vector<uint8_t>& out,
                 EMessageType messageType = mtData);

// Big-endian 32-bit reads and writes of the frame lengths.
inline void PutFrameLength(uint8_t* out, uint32_t value) { Platform::PutBigEndian32(out, value); }
inline uint32_t GetFrameLength(const uint8_t* in) {
  return Platform::GetBigEndian32(in);
}

}  // namespace Zorv::Ng::Connections
