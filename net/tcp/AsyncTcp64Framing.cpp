// The framing of the engine's links, in its simplest form: the frame writer,
// and a frame reader with type detection. Type-1 links answer watchdog
// requests and drop identification records; the watchdog, the capability
// test, the identification exchange and flow control are hooks that do
// nothing yet.
#include <algorithm>

#include "net/tcp/AsyncTcp64Private.h"

namespace Zorv::Ng::Connections {

namespace {

// Message types of type-1 links.
constexpr uint8_t kWatchdog = 1;
constexpr uint8_t kWatchdogResponse = 2;
constexpr uint8_t kData = 3;
constexpr uint8_t kWatchdogDisableRequest = 4;
constexpr uint8_t kCapableTestResponse = 6;
constexpr uint8_t kOtherPartyInformation = 7;
// The largest payload a frame may announce; more ends the link.
constexpr uint32_t kMaxPayload = 104857600;

void ResetReceiveState(SLinkFramingState& state) {
  state.readState = 0;
  state.frameLength = 0;
  state.lengthCount = 0;
  state.frameType = 0;
}

}  // namespace

int CAsyncTcp64::CPrivate::WriteFrameHeader(uint32_t type, uint32_t length, uint8_t* header) {
  if (type != kConnectionTypeZorvAsync && type != kConnectionTypeSync) return type == kConnectionTypeRaw ? 0 : -1;
  header[0] = static_cast<uint8_t>(length >> 24);
  header[1] = static_cast<uint8_t>(length >> 16);
  header[2] = static_cast<uint8_t>(length >> 8);
  header[3] = static_cast<uint8_t>(length);
  if (type == kConnectionTypeSync) return 4;
  header[4] = kData;
  return 5;
}

void CAsyncTcp64::CPrivate::ReadFrames(SLink& link, const uint8_t* data, size_t bytes) {
  const uint32_t reference = link.reference;
  size_t p = 0;
  while (p < bytes) {
    SLink* current = FindLink(reference);
    if (!current || current->closing) return;
    SLinkFramingState& state = current->framing;
    switch (state.readState) {
      case 0: {  // the length
        while (p < bytes && state.lengthCount < 4) state.lengthBytes[state.lengthCount++] = data[p++];
        if (state.lengthCount < 4) return;
        state.frameLength = (uint32_t{state.lengthBytes[0]} << 24) | (uint32_t{state.lengthBytes[1]} << 16) |
                            (uint32_t{state.lengthBytes[2]} << 8) | state.lengthBytes[3];
        state.lengthCount = 0;
        if (state.frameLength == 0) {
          if (current->connectionType == kConnectionTypeDetect) {
            current->connectionType = kConnectionTypeZorvAsync;
            StartWatchdogTimer(reference, kConnectionTypeZorvAsync);
            const uint8_t request[5] = {0, 0, 0, 0, kWatchdog};
            SendControl(reference, request, sizeof request);
          }
          state.readState = 1;
        } else if (current->connectionType == kConnectionTypeZorvAsync) {
          state.readState = 1;
        } else {
          state.readState = 2;
          current->connectionType = kConnectionTypeSync;
        }
        break;
      }
      case 1: {  // the message type
        state.frameType = static_cast<int8_t>(data[p++]);
        switch (state.frameType) {
          case kWatchdog: {
            ResetReceiveState(state);
            const uint8_t response[5] = {0, 0, 0, 0, kWatchdogResponse};
            SendControl(reference, response, sizeof response);
            break;
          }
          case kWatchdogResponse:
            ResetReceiveState(state);
            state.lastReceiveTick = Now();
            break;
          case kData:
            if (state.frameLength == 0) {  // an empty message: nothing follows
              ResetReceiveState(state);
              DeliverData(reference, data + p, 0);
            } else {
              state.readState = 2;
            }
            break;
          case kWatchdogDisableRequest:
            ResetReceiveState(state);
            current->watchdogDisabled = true;
            StopWatchdogTimer(reference);
            break;
          case kCapableTestResponse:
          case kOtherPartyInformation:
            if (state.frameLength == 0) {
              ResetReceiveState(state);
            } else {
              state.identificationPending = true;
              state.readState = 2;
            }
            break;
          default: ResetReceiveState(state); break;
        }
        break;
      }
      default: {  // the payload
        if (state.frameLength > kMaxPayload) {
          ResetReceiveState(state);
          state.payload = {};
          CloseConnection(reference, true, nullptr);
          return;
        }
        // The buffer grows as the bytes arrive (never past the announced
        // length), so an announced length alone costs nothing.
        const size_t wanted = state.frameLength - state.payload.size();
        const size_t take = std::min(wanted, bytes - p);
        // A frame wholly in this receive goes to the owner from here.
        if (state.payload.empty() && take == state.frameLength && !state.identificationPending) {
          ResetReceiveState(state);
          p += take;
          DeliverData(reference, data + p - take, static_cast<uint32_t>(take));
          break;
        }
        if (state.payload.capacity() < state.payload.size() + take) {
          const size_t doubled = std::max(state.payload.size() + take, state.payload.capacity() * 2);
          state.payload.reserve(std::min<size_t>(state.frameLength, doubled));
        }
        state.payload.insert(state.payload.end(), data + p, data + p + take);
        p += take;
        if (state.payload.size() < state.frameLength) return;
        std::vector<uint8_t> payload = std::move(state.payload);
        state.payload = {};
        const bool identification = state.identificationPending;
        state.identificationPending = false;
        ResetReceiveState(state);
        // Identification records are not read yet.
        if (!identification) DeliverData(reference, payload.data(), static_cast<uint32_t>(payload.size()));
        break;
      }
    }
  }
}

void CAsyncTcp64::CPrivate::OnOutboundConnected(SLink& link) {
  const uint8_t request[5] = {0, 0, 0, 0, kWatchdog};
  SendControl(link.reference, request, sizeof request);
}

void CAsyncTcp64::CPrivate::StartWatchdogTimer(uint32_t, uint32_t) {}
void CAsyncTcp64::CPrivate::StopWatchdogTimer(uint32_t) {}
void CAsyncTcp64::CPrivate::OnConnectionTypeChanged(SLink&, uint32_t) {}
void CAsyncTcp64::CPrivate::OnLinkRemoving(SLink&) {}
void CAsyncTcp64::CPrivate::RegisterFlowControl(SLink&) {}

int CAsyncTcp64::CPrivate::FlowControlWrite(SLink&, const void*, uint32_t, std::optional<uint32_t>,
                                            SConnectionError*) {
  return 0;
}

bool CAsyncTcp64::CPrivate::FlowControlReceive(SLink&, const uint8_t*&, uint32_t&) { return true; }

}  // namespace Zorv::Ng::Connections
