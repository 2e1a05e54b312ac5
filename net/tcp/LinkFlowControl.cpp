/*
 * Limits how many data messages a link has in flight and holds later ones back until
 * acknowledgements arrive. Send either frames a payload for sending at once or puts the framed
 * copy in the link's queue; Receive answers a data message with an acknowledgement, and an
 * incoming acknowledgement releases the oldest queued frame. Nothing is transmitted here: the
 * caller gets the bytes and a verdict and does the sending.
 */
#include "net/tcp/LinkFlowControl.h"

namespace Zorv::Ng::Connections {

// Registering a link again starts it afresh: its count returns to zero and its waiting payloads
// are dropped.
void CLinkFlowControl::Register(uint32_t link) { links_[link] = SLinkFlow{}; }

void CLinkFlowControl::Unregister(uint32_t link) { links_.erase(link); }

void CLinkFlowControl::Frame(const uint8_t* data, size_t length, std::vector<uint8_t>& frame) {
  frame.clear();
  frame.reserve(length + 2);
  frame.push_back(kMarker);
  frame.push_back(kDataMessage);
  if (length) frame.insert(frame.end(), data, data + length);
}

CLinkFlowControl::ESend CLinkFlowControl::Send(uint32_t link, const uint8_t* data, size_t length,
                                               std::vector<uint8_t>& frame) {
  const auto found = links_.find(link);
  if (found == links_.end()) return ESend::kNotRegistered;
  SLinkFlow& flow = found->second;
  if (flow.unacknowledged < kMaxUnacknowledged) {
    ++flow.unacknowledged;
    Frame(data, length, frame);
    return ESend::kSendNow;
  }
  // With 1,048,575 bytes waiting an empty payload still fits, but one more byte brings the sum to
  // 1,048,576 and is refused.
  if (flow.queue.size() >= kMaxQueued || flow.queuedBytes + length >= kMaxQueuedBytes) return ESend::kRefused;
  std::vector<uint8_t> copy;
  Frame(data, length, copy);
  flow.queue.push_back(std::move(copy));
  flow.queuedBytes += length;
  return ESend::kQueued;
}

CLinkFlowControl::EReceive CLinkFlowControl::Receive(uint32_t link, const uint8_t* data, size_t length,
                                                     std::vector<uint8_t>& reply, size_t& offset) {
  const auto found = links_.find(link);
  // A payload too short for the header, or without the marker, is not ours: dropped.
  if (found == links_.end() || length < 2 || data[0] != kMarker) return EReceive::kNothing;
  SLinkFlow& flow = found->second;
  if (data[1] == kDataMessage) {
    reply = {kMarker, kAcknowledgement};
    offset = 2;
    return EReceive::kDeliver;
  }
  if (data[1] != kAcknowledgement) return EReceive::kNothing;
  if (flow.queue.empty()) {
    // The count falls only while nothing waits, so a new payload can't overtake queued ones. The
    // test keeps a surplus acknowledgement from wrapping the count below zero.
    if (flow.unacknowledged > 0) --flow.unacknowledged;
    return EReceive::kNothing;
  }
  // The oldest waiting payload goes out and stays counted as unacknowledged.
  reply = std::move(flow.queue.front());
  flow.queue.pop_front();
  // The frame's size less its two header bytes is the length Send added.
  flow.queuedBytes -= reply.size() - 2;
  return EReceive::kSendQueued;
}

uint32_t CLinkFlowControl::Unacknowledged(uint32_t link) const {
  const auto found = links_.find(link);
  return found == links_.end() ? 0 : found->second.unacknowledged;
}

size_t CLinkFlowControl::Queued(uint32_t link) const {
  const auto found = links_.find(link);
  return found == links_.end() ? 0 : found->second.queue.size();
}

size_t CLinkFlowControl::QueuedBytes(uint32_t link) const {
  const auto found = links_.find(link);
  return found == links_.end() ? 0 : found->second.queuedBytes;
}

}  // namespace Zorv::Ng::Connections
