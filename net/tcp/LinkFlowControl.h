// CLinkFlowControl: the framework engine's flow control of links opened
// with it. Every payload such a link sends or hands to its owner begins
// with a two-byte header:
//
//   01 01  a data message; the user's data follows
//   01 02  the acknowledgement of one data message; nothing follows
//
// A link sends at most 200 data messages that are not acknowledged yet;
// later ones wait in its queue (at most 500 of them, and fewer than 1 MiB
// of payload), and each acknowledgement sends the oldest waiting one. A
// write that finds the queue full fails with error 37, detail 500.
//
//   CLinkFlowControl flow;
//   flow.Register(link);
//   switch (flow.Send(link, data, size, frame)) { case kSendNow: send frame ... }
//   switch (flow.Receive(link, payload, size, reply)) { case kDeliver: ... }
//
// Threading: guarded by the engine's lock (the framework lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace Zorv::Ng::Connections {

class CLinkFlowControl {
 public:
  static constexpr uint8_t kMarker = 0x01;
  static constexpr uint8_t kDataMessage = 0x01;
  static constexpr uint8_t kAcknowledgement = 0x02;
  static constexpr uint32_t kMaxUnacknowledged = 200;
  static constexpr size_t kMaxQueued = 500;
  static constexpr size_t kMaxQueuedBytes = 1'048'576;
  // The connection error of a full queue and its detail.
  static constexpr uint32_t kQueueFullError = 37;
  static constexpr uint32_t kQueueFullDetail = 500;

  enum class ESend {
    kNotRegistered,  // write as usual
    kSendNow,        // send `frame` (header and payload) as one payload
    kQueued,         // the write succeeds; the payload waits
    kRefused,        // the queue is full: error 37, detail 500
  };
  enum class EReceive {
    kNothing,     // nothing for the owner (not registered, not ours, or an acknowledgement)
    kSendQueued,  // an acknowledgement released `reply`, the oldest waiting payload: send it
    kDeliver,     // a data message: send `reply` (the acknowledgement), hand the payload
                  // from `offset` on to the owner
  };

  void Register(uint32_t link);
  void Unregister(uint32_t link);
  bool IsRegistered(uint32_t link) const { return links_.count(link) != 0; }

  ESend Send(uint32_t link, const uint8_t* data, size_t length, std::vector<uint8_t>& frame);
  EReceive Receive(uint32_t link, const uint8_t* data, size_t length, std::vector<uint8_t>& reply, size_t& offset);

  // For tests and traces.
  uint32_t Unacknowledged(uint32_t link) const;
  size_t Queued(uint32_t link) const;
  size_t QueuedBytes(uint32_t link) const;

 private:
  struct SLinkFlow {
    uint32_t unacknowledged = 0;
    size_t queuedBytes = 0;  // payload bytes, headers not counted
    std::deque<std::vector<uint8_t>> queue;  // header and payload each
  };
  static void Frame(const uint8_t* data, size_t length, std::vector<uint8_t>& frame);

  std::unordered_map<uint32_t, SLinkFlow> links_;
};

}  // namespace Zorv::Ng::Connections
