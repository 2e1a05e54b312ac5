// The frame reader and writer of the engine's links. The watchdog, the
// capability test, the identification exchange and flow control come with
// the link protocol's own work; until then their hooks do nothing, and
// links of type 1 answer watchdog requests and drop identification records.
#include "net/tcp/LinkProtocol.h"

#include <algorithm>

#include "net/tcp/AsyncTcp64Private.h"

namespace Zorv::Ng::Connections {

namespace {

void ResetReceiveState(SLinkProtocolState& state) {
  state.readState = 0;
  state.frameLength = 0;
  state.lengthCount = 0;
  state.frameType = 0;
}

}  // namespace

bool FrameHeaderSize(uint32_t type, uint32_t& headerSize) {
  switch (type) {
    case kConnectionTypeZorvAsync: headerSize = 5; return true;
    case kConnectionTypeSync: headerSize = 4; return true;
    case kConnectionTypeRaw: headerSize = 0; return true;
    default: return false;
  }
}

void WriteFrameHeader(uint32_t type, uint32_t length, uint8_t messageType, uint8_t* header) {
  if (type != kConnectionTypeZorvAsync && type != kConnectionTypeSync) return;
  header[0] = static_cast<uint8_t>(length >> 24);
  header[1] = static_cast<uint8_t>(length >> 16);
  header[2] = static_cast<uint8_t>(length >> 8);
  header[3] = static_cast<uint8_t>(length);
  if (type == kConnectionTypeZorvAsync) header[4] = messageType;
}

void CAsyncTcp64::CPrivate::ReadFrames(SLink& link, const uint8_t* data, size_t bytes) {
  const uint32_t reference = link.reference;
  size_t p = 0;
  while (p < bytes) {
    SLink* current = FindLink(reference);
    if (!current || current->closing) return;
    SLinkProtocolState& state = current->protocol;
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
            const uint8_t request[5] = {0, 0, 0, 0, mtWatchdog};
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
          case mtWatchdog: {
            ResetReceiveState(state);
            const uint8_t response[5] = {0, 0, 0, 0, mtWatchdogResponse};
            SendControl(reference, response, sizeof response);
            break;
          }
          case mtWatchdogResponse:
            ResetReceiveState(state);
            state.watchdogState = 2;
            state.lastReceiveTick = Now();
            break;
          case mtData:
            if (state.frameLength == 0) {  // an empty message: nothing follows
              ResetReceiveState(state);
              DeliverData(reference, data + p, 0);
            } else {
              state.readState = 2;
            }
            break;
          case mtWatchdogDisableRequest:
            ResetReceiveState(state);
            current->watchdogDisabled = true;
            StopWatchdogTimer(reference);
            break;
          case mtOtherPartyCapableTestResponse:
          case mtOtherPartyInformation:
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
        if (state.frameLength > kMaxFramePayload) {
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
        // Identification records are read by the link protocol's own work.
        if (!identification) DeliverData(reference, payload.data(), static_cast<uint32_t>(payload.size()));
        break;
      }
    }
  }
}

void CAsyncTcp64::CPrivate::OnOutboundConnected(SLink& link) {
  const uint8_t request[5] = {0, 0, 0, 0, mtWatchdog};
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

bool CAsyncTcp64::CPrivate::GetOtherPartyInformation(SLink& link, SOtherPartyInformation& information) {
  if (!link.protocol.otherPartyKnown) return false;
  information = link.protocol.otherParty;
  return true;
}

}  // namespace Zorv::Ng::Connections
