/*
 * Builds frame headers, control frames and whole frames for the connection types. AppendFrame sums
 * its pieces, lets WriteFrameHeader lay out the length and, on type 1, the message type, then
 * copies header and pieces behind what the buffer already holds. FrameHeaderSize answers the same
 * sizes without writing, so its switch and the one in WriteFrameHeader must change together.
 */
#include "net/tcp/LinkFraming.h"

namespace Zorv::Ng::Connections {

const char* ConnectionTypeName(uint32_t connectionType) {
  switch (connectionType) {
    case eUnknown: return "eUnknown";
    case eZorvAsyncSocket: return "eZorvAsyncSocket";
    case eSyncSocket: return "eSyncSocket";
    case eRawSocket: return "eRawSocket";
    case eLengthIncludedSocket: return "eLengthIncludedSocket";
    default: return "Unknown";
  }
}

const char* MessageTypeName(int32_t messageType) {
  switch (messageType) {
    case mtUnspecified: return "mtUnspecified";
    case mtWatchdog: return "mtWatchdog";
    case mtWatchdogResponse: return "mtWatchdogResponse";
    case mtData: return "mtData";
    case mtWatchdogDisableRequest: return "mtWatchdogDisableRequest";
    case mtOtherPartyCapableTest: return "mtOtherPartyCapableTest";
    case mtOtherPartyCapableTestResponse: return "mtOtherPartyCapableTestResponse";
    case mtOtherPartyInformation: return "mtOtherPartyInformation";
    default: return "mtUnknown";
  }
}

int FrameHeaderSize(uint32_t connectionType) {
  switch (connectionType) {
    // Four length bytes plus the message-type byte.
    case eZorvAsyncSocket: return 5;
    case eSyncSocket:
    case eLengthIncludedSocket: return 4;
    case eRawSocket: return 0;
    default: return -1;
  }
}

int WriteFrameHeader(uint32_t connectionType, uint32_t payloadLength, uint8_t* out, EMessageType messageType) {
  switch (connectionType) {
    case eZorvAsyncSocket:
      PutFrameLength(out, payloadLength);
      out[4] = static_cast<uint8_t>(messageType);
      return 5;
    case eSyncSocket:
      PutFrameLength(out, payloadLength);
      return 4;
    case eLengthIncludedSocket:
      // This length covers its own four bytes: a payload of 10 is announced as 14, written 00 00
      // 00 0e.
      PutFrameLength(out, payloadLength + 4);
      return 4;
    case eRawSocket:
      return 0;
    default:
      return -1;
  }
}

std::array<uint8_t, kControlFrameSize> ControlFrame(EMessageType messageType) {
  // The four zeros are the length field; mtWatchdogResponse gives 00 00 00 00 02.
  return {0, 0, 0, 0, static_cast<uint8_t>(messageType)};
}

bool AppendFrame(uint32_t connectionType, std::span<const std::span<const uint8_t>> pieces,
                 std::vector<uint8_t>& out, EMessageType messageType) {
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  uint8_t header[kMaxFrameHeaderSize];
  // The header is built in a local buffer before `out` is touched, which is what leaves `out`
  // unchanged for a type that cannot be written.
  const int headerSize = WriteFrameHeader(connectionType, static_cast<uint32_t>(total), header, messageType);
  if (headerSize < 0) return false;
  // Growing `out` may move its storage, so no piece may point into `out` itself.
  out.reserve(out.size() + static_cast<size_t>(headerSize) + total);
  // On type 3 the header size is 0 and this inserts nothing.
  out.insert(out.end(), header, header + headerSize);
  for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return true;
}

bool AppendFrame(uint32_t connectionType, std::span<const uint8_t> payload, std::vector<uint8_t>& out,
                 EMessageType messageType) {
  const std::span<const uint8_t> pieces[] = {payload};
  return AppendFrame(connectionType, pieces, out, messageType);
}

}  // namespace Zorv::Ng::Connections
