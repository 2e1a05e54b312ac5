// CLinkFrameReader: cuts the received bytes of one link into messages and
// control frames (formats in LinkFraming.h).
//
// Each engine keeps one reader per link, beside the link's one receive in
// flight, and feeds it every completed receive; the reader keeps its state
// from one receive to the next, so a frame may arrive in any number of
// pieces. What it finds goes to the link's ILinkFrameSink:
//
//   CLinkFrameReader reader(CLinkFrameReader::EDialect::kFramework);
//   reader.Read(chunk, received, sink);   // one call per completed receive
//
// The two engines differ only in what they do with a control frame, and in
// one thing the reader itself does: the framework engine understands the
// identification exchange (message types 5 to 7; the payload of 6 and 7 is
// an identification record), the client engine ignores those types and
// takes the next byte as the next frame's length.
//
// The payload of a frame is handed on in place when it lies whole inside one
// chunk; otherwise it is gathered in a buffer that grows as the bytes arrive
// (never sized from the announced length up front), kept up to 4096 bytes
// from one frame to the next. A frame announcing more than kMaxFramePayload
// stops the reading: the rest of the chunk is dropped and the sink is told,
// and the engine then ends the link.
//
// Threading: one receive per link is in flight, so a link's reader never
// runs twice at once; it has no lock. The sink's calls come from inside Read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/tcp/LinkFraming.h"

namespace Zorv::Ng::Connections {

// What the reader finds on one link. Every call comes from inside Read.
class ILinkFrameSink {
 public:
  // The link's connection type now. Asked before each decision: the owner
  // may change the type from inside FrameData, and later bytes follow it.
  virtual uint32_t FrameConnectionType() = 0;
  // The first frame decided the type of a type-0 link: eZorvAsyncSocket
  // (it began with a control frame, the other party's watchdog request) or
  // eSyncSocket. The engine stores it; the framework engine also starts the
  // watchdog and sends a request on a link that became type 1.
  virtual void FrameTypeDetected(uint32_t connectionType) = 0;
  // One message: a frame's payload, or one received chunk on a type-3 link.
  // False stops the reading of this chunk (the link is gone).
  virtual bool FrameData(const uint8_t* data, size_t length) = 0;
  // The type byte of a frame that is not data: mtWatchdog,
  // mtWatchdogResponse, mtWatchdogDisableRequest, and with the framework
  // dialect mtOtherPartyCapableTest and mtOtherPartyCapableTestResponse
  // (whose identification record follows through FrameIdentification).
  virtual void FrameControl(EMessageType messageType) = 0;
  // The identification record of a frame of type 6 or 7 (framework dialect).
  virtual void FrameIdentification(const uint8_t* data, size_t length) = 0;
  // A frame announced `announced` payload bytes, more than kMaxFramePayload.
  // The rest of the chunk was dropped; the engine ends the link.
  virtual void FrameTooLarge(uint64_t announced) = 0;

 protected:
  ~ILinkFrameSink() = default;
};

class CLinkFrameReader {
 public:
  enum class EDialect {
    kFramework,  // understands message types 5 to 7
    kClient,     // ignores them
  };
  // Where the reader stands in the current frame.
  enum class EState : uint8_t {
    kLength = 0,   // gathering the four length bytes
    kType = 1,     // the message-type byte is next
    kPayload = 2,  // gathering the payload
  };

  explicit CLinkFrameReader(EDialect dialect) : dialect_(dialect) {}
  CLinkFrameReader(const CLinkFrameReader&) = delete;
  CLinkFrameReader& operator=(const CLinkFrameReader&) = delete;

  // Reads one received chunk of `size` bytes (size > 0: a zero-byte receive
  // is the other party's close, which the engine handles).
  void Read(const uint8_t* data, size_t size, ILinkFrameSink& sink);
  // Forgets the frame in progress (not from inside a sink call).
  void Reset() { ResetFrame(); }

  EState State() const { return state_; }
  // The announced payload length of the frame in progress.
  uint32_t FrameLength() const { return frameLength_; }
  // Bytes of the payload in progress gathered in the buffer so far.
  size_t Gathered() const { return payload_.size(); }
  // The gathering buffer's size now (kept up to kReceiveChunkSize).
  size_t BufferCapacity() const { return payload_.capacity(); }

 private:
  // Each answers the bytes it consumed of data[0..size), or kStop.
  size_t ReadLength(const uint8_t* data, size_t size, ILinkFrameSink& sink);
  size_t ReadType(const uint8_t* data, ILinkFrameSink& sink);
  size_t ReadPayload(const uint8_t* data, size_t size, ILinkFrameSink& sink);
  // The header is read; the payload of frameLength_ bytes starts. False
  // when the frame is over the limit (the reading stops).
  bool StartPayload(ILinkFrameSink& sink);
  // Hands on a complete payload; false when the sink stopped the reading.
  bool Deliver(const uint8_t* data, size_t length, ILinkFrameSink& sink);
  void Gather(const uint8_t* data, size_t length);
  // Back to reading a length; a buffer grown past kReceiveChunkSize goes.
  void ResetFrame();

  static constexpr size_t kStop = static_cast<size_t>(-1);

  const EDialect dialect_;
  EState state_ = EState::kLength;
  uint8_t lengthBytes_[4] = {};
  uint32_t lengthCount_ = 0;
  uint32_t frameLength_ = 0;
  int32_t frameType_ = 0;
  // The payload being read is an identification record (types 6 and 7).
  bool identificationPending_ = false;
  // The part of a payload that arrived over several chunks.
  std::vector<uint8_t> payload_;
};

}  // namespace Zorv::Ng::Connections
