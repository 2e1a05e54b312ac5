#include "net/tcp/LinkFrameReader.h"

#include <algorithm>

namespace Zorv::Ng::Connections {

namespace {
// What an empty payload points at: a sink never gets a null pointer.
constexpr uint8_t kNoBytes[1] = {0};
}  // namespace

void CLinkFrameReader::Read(const uint8_t* data, size_t size, ILinkFrameSink& sink) {
  size_t position = 0;
  while (position < size) {
    size_t used = kStop;
    switch (state_) {
      case EState::kLength: used = ReadLength(data + position, size - position, sink); break;
      case EState::kType: used = ReadType(data + position, sink); break;
      case EState::kPayload: used = ReadPayload(data + position, size - position, sink); break;
    }
    if (used == kStop) return;
    position += used;
  }
}

size_t CLinkFrameReader::ReadLength(const uint8_t* data, size_t size, ILinkFrameSink& sink) {
  const uint32_t type = sink.FrameConnectionType();
  if (type == eRawSocket) {
    // The rest of the chunk is one message (the type may have changed to raw
    // in the middle of a chunk; a length begun before that is forgotten).
    lengthCount_ = 0;
    return sink.FrameData(data, size) ? size : kStop;
  }
  size_t used = 0;
  while (lengthCount_ < 4 && used < size) lengthBytes_[lengthCount_++] = data[used++];
  if (lengthCount_ < 4) return used;
  frameLength_ = GetFrameLength(lengthBytes_);
  lengthCount_ = 0;

  if (type == eLengthIncludedSocket) {
    // A length below 4 wraps far above the limit and ends the link.
    frameLength_ -= 4;
    state_ = EState::kPayload;
    return StartPayload(sink) ? used : kStop;
  }
  if (frameLength_ == 0) {
    // A control frame; as the first frame of a type-0 link it is the other
    // party's watchdog request, so the link speaks type 1.
    if (type == eUnknown) sink.FrameTypeDetected(eZorvAsyncSocket);
    state_ = EState::kType;
    return used;
  }
  if (type == eZorvAsyncSocket) {
    state_ = EState::kType;
    return used;
  }
  if (type == eUnknown) sink.FrameTypeDetected(eSyncSocket);
  state_ = EState::kPayload;
  return StartPayload(sink) ? used : kStop;
}

size_t CLinkFrameReader::ReadType(const uint8_t* data, ILinkFrameSink& sink) {
  frameType_ = static_cast<int8_t>(data[0]);
  const bool framework = dialect_ == EDialect::kFramework;
  switch (frameType_) {
    case mtWatchdog:
    case mtWatchdogResponse:
    case mtWatchdogDisableRequest:
      ResetFrame();
      sink.FrameControl(static_cast<EMessageType>(static_cast<int8_t>(data[0])));
      return 1;
    case mtData:
      state_ = EState::kPayload;
      return StartPayload(sink) ? 1 : kStop;
    case mtOtherPartyCapableTest:
      ResetFrame();
      if (framework) sink.FrameControl(mtOtherPartyCapableTest);
      return 1;
    case mtOtherPartyCapableTestResponse:
    case mtOtherPartyInformation:
      if (!framework) break;
      if (frameType_ == mtOtherPartyCapableTestResponse) sink.FrameControl(mtOtherPartyCapableTestResponse);
      identificationPending_ = true;
      state_ = EState::kPayload;
      return StartPayload(sink) ? 1 : kStop;
    default:
      break;
  }
  // Unknown (and, to the client, the identification types): whatever length
  // was announced, the next byte begins the next frame.
  ResetFrame();
  return 1;
}

bool CLinkFrameReader::StartPayload(ILinkFrameSink& sink) {
  if (frameLength_ > kMaxFramePayload) {
    const uint32_t announced = frameLength_;
    ResetFrame();
    sink.FrameTooLarge(announced);
    return false;
  }
  if (frameLength_ > 0) return true;
  // An empty payload is complete at once, not when the next byte arrives.
  const bool goOn = Deliver(kNoBytes, 0, sink);
  ResetFrame();
  return goOn;
}

size_t CLinkFrameReader::ReadPayload(const uint8_t* data, size_t size, ILinkFrameSink& sink) {
  const size_t missing = frameLength_ - payload_.size();
  const size_t take = std::min(missing, size);
  bool goOn = true;
  if (payload_.empty() && take == missing) {
    // The whole payload lies in this chunk: hand it on in place.
    goOn = Deliver(data, take, sink);
    ResetFrame();
  } else {
    Gather(data, take);
    if (payload_.size() == frameLength_) {
      goOn = Deliver(payload_.data(), payload_.size(), sink);
      ResetFrame();
    }
  }
  return goOn ? take : kStop;
}

bool CLinkFrameReader::Deliver(const uint8_t* data, size_t length, ILinkFrameSink& sink) {
  if (identificationPending_) {
    identificationPending_ = false;
    sink.FrameIdentification(data, length);
    return true;
  }
  return sink.FrameData(data, length);
}

void CLinkFrameReader::Gather(const uint8_t* data, size_t length) {
  const size_t needed = payload_.size() + length;
  if (needed > payload_.capacity()) {
    // Grow by doubling as the bytes come, never past the announced length
    // (or the 4 KB kept for small frames): a peer that announces 100 MiB
    // and sends 10 bytes costs 4 KB.
    size_t capacity = std::max({payload_.capacity() * 2, needed, kReceiveChunkSize});
    capacity = std::min(capacity, std::max<size_t>(frameLength_, kReceiveChunkSize));
    payload_.reserve(capacity);
  }
  payload_.insert(payload_.end(), data, data + length);
}

void CLinkFrameReader::ResetFrame() {
  state_ = EState::kLength;
  lengthCount_ = 0;
  frameLength_ = 0;
  frameType_ = 0;
  identificationPending_ = false;
  payload_.clear();
  if (payload_.capacity() > kReceiveChunkSize) std::vector<uint8_t>().swap(payload_);
}

}  // namespace Zorv::Ng::Connections
