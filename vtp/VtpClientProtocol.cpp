/*
 * Speaks the client side of the VTP protocol over a byte stream: control messages on channel 0,
 * sessions on channels 1 to 254. A session start claims a channel record, sends its request and
 * marks the record active; data and stops then go by that record. Received bytes collect in
 * rxBuffer_, are cut into frames by the kind of their channel and end in callbacks to the
 * session's owner, echo_ or report_. Callbacks may call back in, so much of the order below
 * protects the shared message objects and the buffer. Init comes before any session.
 */
#include "vtp/VtpClientProtocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include "messaging/CodecContext.h"
#include "messaging/MessageBuffer.h"
#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "vtp/OsAdaptors.h"
#include "vtp/VtpSettings.h"
#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

using EClientType = CVTPClientMessage::CMessageType::EMessageType;
using ESessionType = CVTPSessionMessage::CMessageType::EMessageType;

// The receive handlers report under this one name, whichever of them raises the report.
constexpr const char* kRxPrivate = "Vtp::CVtpClientProtocol::Rx_DecodeFromProxyPrivate";
constexpr const char* kLostReason = "Lost connection to VtpProxy";

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

}  // namespace

CVtpClientProtocol::CVtpClientProtocol() {
  // A channel number is one above its index and is set here once; Init resets the states but not
  // the numbers. Number 0 on the wire is the control channel and has no record.
  for (uint32_t i = 0; i < kChannelCount; ++i) channels_[i].channelNumber = i + 1;
}

// One object serves all instances and both directions: sending session data clears and refills the
// same message that received session frames are decoded into. Whatever is needed from a decoded
// message has to be read before a callback or a data send can overwrite it.
CVTPSessionMessage& CVtpClientProtocol::GetSessionMessage() {
  static CVTPSessionMessage message;
  return message;
}

// The three interfaces are kept as plain pointers and must stay valid while the protocol is in
// use; each may be null, as their uses are guarded. Channels are freed without telling their
// owners, so open sessions have to be ended by Exit before a second Init.
void CVtpClientProtocol::Init(IVtpClientProtocolTx* tx, IVtpClientProtocolReport* report, IOs_UtcTime* utcTime) {
  tx_ = tx;
  report_ = report;
  utcTime_ = utcTime;
  initialised_ = true;
  cursor_ = 0;
  unusableHandle_ = 0;
  // No capability is used; what a frame of up to the frame limit could
  // build of them is bounded.
  message_.m_aCapability.SetDecodeLimit(CapabilityLimit());
  ResetRxBuffer();
  for (CVtpChannel& channel : channels_) channel.state = CVtpChannel::kFree;
}

void CVtpClientProtocol::Exit() {
  // Handle 0 stands for every link, so the owners of all active sessions still get their Stopped
  // callback. The flag is cleared afterwards, which makes Tx_SendIdentify do nothing until the
  // next Init.
  VtpProxyConnectionLost(0);
  initialised_ = false;
}

// ---------------------------------------------------------------------------
// Sending

bool CVtpClientProtocol::AllocateChannel(const char* operation, CVtpChannel*& channel) {
  // The cursor runs over records 0 to 253 only: channel 255 is never handed
  // out (the proxy keeps it).
  uint32_t steps = kChannelCount;
  // The cursor stays on the record handed out last. After channel 1 was claimed it is 0, so the
  // next call finds that record active, steps to 1 and gives channel 2; from record 253 it goes
  // back to 0.
  while (channels_[cursor_].state != CVtpChannel::kFree && steps > 0) {
    --steps;
    if (++cursor_ == kChannelCount - 1) cursor_ = 0;
  }
  // The loop also ends when its steps run out, so the state has to be tested again to tell a free
  // record from a full table.
  if (channels_[cursor_].state != CVtpChannel::kFree) {
    ReportError("%s All channels in use", operation);
    return false;
  }
  // CountSessionEnded takes this down again. The record itself is still marked free on return; the
  // caller sets it active together with its kind, handle and callback.
  ++sessionCount_;
  channel = &channels_[cursor_];
  // Sizes held back for an earlier session on this channel must not be acknowledged in the new
  // one.
  channel->holdAcks = false;
  channel->heldAcks.clear();
  return true;
}

// Frames any message for a link: one channel byte, the body length in four big-endian bytes, then
// the encoded body. A 300-byte body on channel 7 starts with 07 00 00 01 2C and makes 305 bytes in
// total.
void CVtpClientProtocol::SendMessageA(Zorv::Ng::Messaging::CMessage& message, uint32_t channelNumber,
                                      uint32_t handle) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::SendMessageA");
  // Leaves room for the header in front of the body, so that it can be written in place and the
  // frame sent as one block.
  message.SetEncodeOffset(kFrameHeaderSize);
  message.Encode();
  uint8_t* frame = Zorv::Ng::Messaging::GetSharedEncodeBuffer().GetData();
  const uint32_t length = message.GetEncodedLength();
  frame[0] = uint8_t(channelNumber);
  Zorv::Platform::PutBigEndian32(frame + 1, length);
  const uint32_t total = kFrameHeaderSize + length;
  if (!tx_) return;
  if (total <= kMaxWriteSize) {
    tx_->IVtpProtocolTx_Send(handle, frame, total);
    return;
  }
  // A write may lead to events that encode again on this thread: the
  // pieces go out of a copy of their own.
  const std::vector<uint8_t> copy(frame, frame + total);
  // A total of two and a half times kMaxWriteSize makes three writes, the last one half as long;
  // std::min keeps that one from reading past the copy.
  for (uint32_t offset = 0; offset < total; offset += kMaxWriteSize) {
    tx_->IVtpProtocolTx_Send(handle, copy.data() + offset, std::min(kMaxWriteSize, total - offset));
  }
}

void CVtpClientProtocol::Tx_SendIdentify(uint32_t handle, int32_t majorVersion, int32_t minorVersion, int32_t build,
                                         const std::string& description) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::Tx_SendIdentify");
  // Before Init and after Exit the call is dropped without a report.
  if (!initialised_) return;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kClientIdentification);
  auto& identification = message_.m_cClientIdentification;
  identification.SetPresent(true);
  identification.iMajorVersion.Set(majorVersion);
  identification.iMinorVersion.Set(minorVersion);
  identification.iBuild.Set(build);
  identification.sDescription.Set(description);
  SendMessageA(message_, 0, handle);
}

void CVtpClientProtocol::Tx_EchoRequest(uint32_t handle, const uint8_t* bytes, uint32_t length,
                                        IVtpClientProtocolEcho* echo) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::Tx_EchoRequest");
  // Nothing ties an answer to its request: Rx_HandleControlMessage passes each echo answer to the
  // callback stored last, including answers to earlier requests that are still on their way.
  echo_ = echo;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kEchoDataRequest);
  message_.m_cEchoData.SetPresent(true);
  message_.m_cEchoData.btData.Set(bytes, length, false);
  SendMessageA(message_, 0, handle);
}

// Opens a media session with frames of a fixed size. The session is active at once, without
// waiting for an answer; a refusal comes later as IVtpProtocolRxRtp_Stopped. The record handed
// back belongs to the protocol and is reused after the session ends, so the owner must drop the
// pointer then.
bool CVtpClientProtocol::Tx_UdpRtpSessionStart(uint32_t handle, uintptr_t context, const std::string& address,
                                               int32_t port, uint8_t payloadType, int32_t frameSize,
                                               int32_t payloadSize, IVtpClientProtocolRxRtp* callback,
                                               CVtpChannel*& session) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_UdpRtpSessionStart";
  CVtpTraceOperation operation(kName);
  // The proxy's frames of the channel are delimited by this size: one the
  // stream's frame limit would not allow is refused here.
  if (payloadSize < 0 || uint32_t(payloadSize) > kMaxFrameLength) {
    ReportError("%s Payload size %d is not supported", kName, payloadSize);
    return false;
  }
  CVtpChannel* channel = nullptr;
  // The payload check stands before this call because a claimed channel is already counted as a
  // session, and a return after it would leave the count too high.
  if (!AllocateChannel(kName, channel)) return false;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kUdpRtpSessionRequest);
  message_.m_cSessionNumber.SetPresent(true);
  message_.m_cSessionNumber.iSessionNumber.Set(int32_t(channel->channelNumber));
  message_.m_cDestinationAddress.SetPresent(true);
  message_.m_cDestinationAddress.sAddress.Set(address);
  message_.m_cDestinationAddress.iPort.Set(port);
  message_.m_cRtpSessionInfo.SetPresent(true);
  message_.m_cRtpSessionInfo.btPayloadType.Set(payloadType);
  message_.m_cRtpSessionInfo.iFrameSize.Set(frameSize);
  message_.m_cRtpSessionInfo.iPayloadSize.Set(payloadSize);
  SendMessageA(message_, 0, handle);

  channel->state = CVtpChannel::kActive;
  channel->kind = CVtpChannel::kRtpFixed;
  channel->handle = handle;
  channel->context = context;
  channel->rxVtp = nullptr;
  channel->rxRtp = callback;
  // Stays in the record after the session ends, as Rx_RtpFrame needs it to step over frames that
  // were still on their way.
  channel->payloadSize = uint32_t(payloadSize);
  channel->frameSize = frameSize;
  // The record may hold the values of an earlier session. From zero, a first frame with sequence
  // byte 1 and a frame size of 160 gives sequence number 1 and timestamp 160.
  channel->sequenceNumber = 0;
  channel->lastSequenceByte = 0;
  channel->previousSequenceNumber = 0;
  channel->timestamp = 0;
  // Done for RTP sessions only; IOs_UtcTime_TimeQueryOn follows when a cancel or a message from
  // the proxy ends the session.
  if (utcTime_) utcTime_->IOs_UtcTime_TimeQueryOff();
  session = channel;
  return true;
}

// Sends one media frame, the channel byte and then the payload. No length is passed or sent, so
// payload must hold at least the payloadSize bytes agreed at the start of the session.
void CVtpClientProtocol::Tx_UdpRtpSendData(CVtpChannel* session, const uint8_t* payload) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_UdpRtpSendData";
  if (!session || session->state != CVtpChannel::kActive) {
    ReportError("%s Not excecuted, session is not active", kName);
    return;
  }
  if (session->kind != CVtpChannel::kRtpFixed) {
    ReportError("%s channel %d is not registered as a VtpRtp channel", kName, int(session->channelNumber));
    return;
  }
  if (!tx_) return;
  const uint32_t size = session->payloadSize;
  // Strictly smaller, because the channel byte needs a place too: a buffer of 200 bytes would take
  // payloads of up to 199 and send 200 in one write.
  if (size < session->sendBuffer.size()) {
    session->sendBuffer[0] = uint8_t(session->channelNumber);
    std::copy(payload, payload + size, session->sendBuffer.begin() + 1);
    tx_->IVtpProtocolTx_Send(session->handle, session->sendBuffer.data(), size + 1);
  } else {
    // A payload that does not fit goes out uncopied in two writes. They have to follow each other
    // directly, since bytes between them would be taken for the payload.
    const uint8_t channelByte = uint8_t(session->channelNumber);
    tx_->IVtpProtocolTx_Send(session->handle, &channelByte, 1);
    tx_->IVtpProtocolTx_Send(session->handle, payload, size);
  }
}

// Requests a session to the given address and port. Active means only that the request was sent:
// the connection is announced later by IVtpProtocolRxVtp_Connected, or given up by
// IVtpProtocolRxVtp_ConnectFailed, after which the channel is freed. Data calls are accepted as
// soon as this returns.
bool CVtpClientProtocol::Tx_VtpTcpSessionStart(uint32_t handle, uintptr_t context, const std::string& address,
                                               int32_t port, IVtpClientProtocolRxVtp* callback,
                                               CVtpChannel*& session) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_VtpTcpSessionStart";
  CVtpTraceOperation operation(kName);
  CVtpChannel* channel = nullptr;
  if (!AllocateChannel(kName, channel)) return false;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kVtpTcpSessionRequest);
  message_.m_cSessionNumber.SetPresent(true);
  message_.m_cSessionNumber.iSessionNumber.Set(int32_t(channel->channelNumber));
  message_.m_cDestinationAddress.SetPresent(true);
  message_.m_cDestinationAddress.sAddress.Set(address);
  message_.m_cDestinationAddress.iPort.Set(port);
  SendMessageA(message_, 0, handle);

  channel->state = CVtpChannel::kActive;
  channel->kind = CVtpChannel::kTcp;
  channel->handle = handle;
  channel->context = context;
  channel->rxVtp = callback;
  channel->rxRtp = nullptr;
  session = channel;
  return true;
}

// Differs from Tx_VtpTcpSessionStart in the request, which names the channel but no destination.
// The record gets the same kind, so data, acknowledgements and stops take the same paths.
bool CVtpClientProtocol::Tx_PasServerSessionStart(uint32_t handle, uintptr_t context,
                                                  IVtpClientProtocolRxVtp* callback, CVtpChannel*& session) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_PasServerSessionStart";
  CVtpTraceOperation operation(kName);
  CVtpChannel* channel = nullptr;
  if (!AllocateChannel(kName, channel)) return false;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kPasServerSessionRequest);
  message_.m_cSessionNumber.SetPresent(true);
  message_.m_cSessionNumber.iSessionNumber.Set(int32_t(channel->channelNumber));
  SendMessageA(message_, 0, handle);

  channel->state = CVtpChannel::kActive;
  channel->kind = CVtpChannel::kTcp;
  channel->handle = handle;
  channel->context = context;
  channel->rxVtp = callback;
  channel->rxRtp = nullptr;
  session = channel;
  return true;
}

// Wraps the caller's message as the payload of a session message, which is framed for the
// session's own channel and not for channel 0. The encryption flag changes only the message type;
// nothing is encrypted here.
void CVtpClientProtocol::Tx_VtpTcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message,
                                           bool encryption) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_VtpTcpSendData";
  CVtpTraceOperation operation(kName);
  if (!session || session->state != CVtpChannel::kActive) {
    ReportError("%s Not excecuted, session is not active", kName);
    return;
  }
  if (session->kind != CVtpChannel::kTcp) {
    ReportError("%s channel %d is not registered as a VtpTcp channel", kName, int(session->channelNumber));
    return;
  }
  // Dump builds a text of the whole message, which is worth its cost only while tracing is on.
  if (Trace().IsSet()) {
    Trace().Trace("parameter:%s = %p", "pSessionRef", static_cast<void*>(session));
    Trace().Trace("parameter:%s = %s", "Encryption ", encryption ? "On" : "Off");
    Trace().Trace("parameter:%s = %s", "Message    ", message.Dump().c_str());
  }
  CVTPSessionMessage& sessionMessage = GetSessionMessage();
  sessionMessage.Clear();
  sessionMessage.m_cMessageType.SetPresent(true);
  sessionMessage.m_cMessageType.eMessageType.Set(encryption ? ESessionType::kEndPointDataEncryptionRequired
                                                            : ESessionType::kEndPointData);
  sessionMessage.m_cEndPointData.SetPresent(true);
  sessionMessage.m_cEndPointData.btData.SetFromMessage(message);
  SendMessageA(sessionMessage, session->channelNumber, session->handle);
}

// Takes a payload that is ready as bytes. The frame on the wire is longer than length, by the
// session message's own elements and the five header bytes. A call on an inactive or RTP channel
// is dropped, and only the report interface hears of it, as nothing is returned.
void CVtpClientProtocol::Tx_VtpTcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length,
                                           bool encryption) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_VtpTcpSendData";
  CVtpTraceOperation operation(kName);
  if (!session || session->state != CVtpChannel::kActive) {
    ReportError("%s Not excecuted, session is not active", kName);
    return;
  }
  if (session->kind != CVtpChannel::kTcp) {
    ReportError("%s channel %d is not registered as a VtpTcp channel", kName, int(session->channelNumber));
    return;
  }
  Trace().Trace("* pSessionRef = %p", static_cast<void*>(session));
  Trace().Trace("* uiLength    = %u", length);
  Trace().Trace("* Encryption  = %s", encryption ? "On" : "Off");
  CVTPSessionMessage& sessionMessage = GetSessionMessage();
  sessionMessage.Clear();
  sessionMessage.m_cMessageType.SetPresent(true);
  sessionMessage.m_cMessageType.eMessageType.Set(encryption ? ESessionType::kEndPointDataEncryptionRequired
                                                            : ESessionType::kEndPointData);
  sessionMessage.m_cEndPointData.SetPresent(true);
  sessionMessage.m_cEndPointData.btData.Set(bytes, length, false);
  SendMessageA(sessionMessage, session->channelNumber, session->handle);
}

// Ends a session at the owner's wish. The owner gets no Stopped callback for it, and the record
// stays occupied until the proxy answers or the link is lost.
void CVtpClientProtocol::Tx_CancelSession(CVtpChannel* session) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::Tx_CancelSession");
  Tx_StopSessionPrivate(session);
}

void CVtpClientProtocol::Tx_StopSessionPrivate(CVtpChannel* session) {
  static constexpr const char* kName = "Vtp::CVtpClientProtocol::Tx_StopSessionPrivate";
  CVtpTraceOperation operation(kName);
  if (!session || session->state != CVtpChannel::kActive) {
    ReportError("%s channel %d is not a registered channel", kName, session ? int(session->channelNumber) : 0);
    return;
  }
  // Has to happen here for an RTP session: the proxy's later answer finds the state cancelled and
  // does no more than lower the count.
  if (session->kind != CVtpChannel::kTcp && utcTime_) utcTime_->IOs_UtcTime_TimeQueryOn();
  // Set before the send, so that an answer handled during it already finds the session cancelled.
  // The channel is not freed yet, which keeps its number from going to a new session while frames
  // of the old one may still arrive.
  session->state = CVtpChannel::kCancelled;
  SendEndSession(*session, false, 0, {});
}

// Builds in message_, so reason must not refer to a string inside that object: Clear would wipe it
// before it is used. A cancel leaves the reason element out; a confirmation repeats the proxy's.
void CVtpClientProtocol::SendEndSession(CVtpChannel& channel, bool withReason, int32_t reasonCode,
                                        const std::string& reason) {
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(EClientType::kEndSession);
  message_.m_cSessionNumber.SetPresent(true);
  message_.m_cSessionNumber.iSessionNumber.Set(int32_t(channel.channelNumber));
  if (withReason) {
    message_.m_cEndSessionReason.SetPresent(true);
    message_.m_cEndSessionReason.iReasonCode.Set(reasonCode);
    message_.m_cEndSessionReason.sReason.Set(reason);
  }
  SendMessageA(message_, 0, channel.handle);
}

// While the hold is on, Rx_DecodeVtpSessionMessage stores frame sizes in heldAcks. Turning it off
// sends one acknowledgement for each, in order of arrival: sizes 105 and 1005 give two messages,
// not one of 1110.
void CVtpClientProtocol::Tx_HoldAcknowledgements(CVtpChannel* session, bool hold) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::Tx_HoldAcknowledgements");
  if (!session || session->kind != CVtpChannel::kTcp) return;
  session->holdAcks = hold;
  if (hold) return;
  std::vector<uint32_t> held;
  // Taken out first, because a send may lead to events that change heldAcks; the loop must not run
  // over a changing vector or send a size twice.
  held.swap(session->heldAcks);
  if (session->state != CVtpChannel::kActive) return;  // the proxy ends it anyway
  for (const uint32_t size : held) SendAck(*session, size);
}

// Uses a message object of its own, because a frame is acknowledged while its payload still sits
// decoded in the shared session message. The size is that of the whole frame: a 100-byte body is
// acknowledged as 105.
void CVtpClientProtocol::SendAck(CVtpChannel& channel, uint32_t size) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::SendAck");
  ackMessage_.Clear();
  ackMessage_.m_cMessageType.SetPresent(true);
  ackMessage_.m_cMessageType.eMessageType.Set(ESessionType::kEndPointDataAck);
  ackMessage_.m_cEndPointAckSize.SetPresent(true);
  ackMessage_.m_cEndPointAckSize.uiSize.Set(size);
  SendMessageA(ackMessage_, channel.channelNumber, channel.handle);
}

// ---------------------------------------------------------------------------
// Receiving

void CVtpClientProtocol::Rx_DecodeFromProxy(uint32_t handle, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return;
  // After StreamUnusable the rest of that link's bytes cannot be split into frames, so they are
  // dropped until VtpProxyConnectionLost clears the handle.
  if (unusableHandle_ != 0 && handle == unusableHandle_) return;
  rxBuffer_.Append(bytes, length);
  // Bytes that arrive from within a callback are delivered by the loop
  // that is running already.
  if (delivering_) return;
  delivering_ = true;
  // Frames are read where they lie and the tail is moved once, after the
  // last whole frame: moving it after every frame would copy an arrival of
  // many small frames over and over. Data() is read again for each frame,
  // as bytes appended from a callback may have moved the buffer.
  uint32_t delivered = 0;
  // With two whole frames of 105 bytes and 40 bytes of a third, delivered goes to 105 and then
  // 210, the third call returns 0, and Consume leaves the 40 bytes for the next arrival.
  while (rxBuffer_.Used() > delivered) {
    const uint32_t used =
        Rx_DecodeFromProxyPrivate(handle, rxBuffer_.Data() + delivered, rxBuffer_.Used() - delivered);
    // A pending reset means that the stream was given up during the frame, so the frames behind it
    // are not delivered; 0 means that the next frame is not whole yet.
    if (resetPending_ || used == 0) break;
    delivered += used;
  }
  delivering_ = false;
  if (resetPending_) {
    resetPending_ = false;
    rxBuffer_.Reset();
  } else if (delivered > 0) {
    rxBuffer_.Consume(delivered);
  }
}

// Reads one frame and returns its full size, or 0 when bytes are missing or the stream was given
// up. The kind of the channel decides how the frame is delimited; it is kept when a session ends,
// so that late frames can still be stepped over.
uint32_t CVtpClientProtocol::Rx_DecodeFromProxyPrivate(uint32_t handle, const uint8_t* frame, uint32_t available) {
  // Six bytes cover the fields that each header layout reads, and keep the later subtractions of a
  // header size, at most 5, from wrapping below zero.
  if (available < 6) return 0;
  const uint32_t channelNumber = frame[0];
  if (channelNumber == 0) {
    CVtpTraceOperation operation(kRxPrivate);
    return Rx_ControlFrame(handle, frame, available);
  }
  // The byte is 1 to 255 here and the array has a record for each of these, so the index needs no
  // further check.
  CVtpChannel& channel = channels_[channelNumber - 1];
  // Tested before the trace operation is created, so that none is made for each media frame of
  // this kind.
  if (channel.kind == CVtpChannel::kRtpFixed) return Rx_RtpFrame(channel, frame, available);
  CVtpTraceOperation operation(kRxPrivate);
  if (channel.kind == CVtpChannel::kTcp) return Rx_TcpKindFrame(handle, channel, frame, available);
  return Rx_RtpFrame(channel, frame, available);
}

uint32_t CVtpClientProtocol::Rx_ControlFrame(uint32_t handle, const uint8_t* frame, uint32_t available) {
  Trace().Trace("* MessageReceived raw size:%d", int(available));
  const uint32_t length = Zorv::Platform::GetBigEndian32(frame + 1);
  // Tested before waiting for the rest of the frame: otherwise the buffer would go on collecting
  // bytes for a frame that is never accepted.
  if (length > kMaxFrameLength) {
    StreamUnusable(handle, length);
    return 0;
  }
  if (available - kFrameHeaderSize < length) {
    Trace().Trace("Not enough data received (rxd=%d expected %d)", int(available), int(length + kFrameHeaderSize));
    return 0;
  }
  // A body that cannot be decoded or has no type is reported and stepped over. Its length is
  // known, so the next frame can still be found.
  if (!message_.Decode(frame + kFrameHeaderSize, length)) {
    ReportError("%s could not decode the message with length %u", kRxPrivate, length);
  } else if (!message_.m_cMessageType.IsPresent()) {
    ReportError("%s Message type is not present in message with length %u", kRxPrivate, length);
  } else {
    if (Trace().IsSet()) Trace().Trace("%s", message_.Dump().c_str());
    Rx_HandleControlMessage(handle, length);
  }
  return length + kFrameHeaderSize;
}

uint32_t CVtpClientProtocol::Rx_TcpKindFrame(uint32_t handle, CVtpChannel& channel, const uint8_t* frame,
                                             uint32_t available) {
  const uint32_t length = Zorv::Platform::GetBigEndian32(frame + 1);
  if (length > kMaxFrameLength) {
    // The link the bytes came on, not the channel's: a channel never opened
    // (or opened on an earlier link) names no link or the wrong one.
    StreamUnusable(handle, length);
    return 0;
  }
  if (available - kFrameHeaderSize < length) {
    Trace().Trace("VtpTcp data, not enough data received (rxd=%d expected %d)", int(available),
                  int(length + kFrameHeaderSize));
    return 0;
  }
  // A frame for a free or cancelled channel gets no acknowledgement, but its size is still
  // returned, which keeps the stream in step.
  if (channel.state == CVtpChannel::kActive) {
    Rx_DecodeVtpSessionMessage(channel, frame + kFrameHeaderSize, length, length + kFrameHeaderSize);
  } else {
    ReportError("%s Data received for session channel %u which is not in the active state", kRxPrivate,
                channel.channelNumber);
  }
  return length + kFrameHeaderSize;
}

// A fixed frame is the channel, a sequence byte and payloadSize bytes; a variable one has a 16-bit
// big-endian length after the sequence byte. Length bytes 01 2C mean 300 bytes of payload and a
// frame of 304, while a fixed payload of 160 makes a frame of 162.
uint32_t CVtpClientProtocol::Rx_RtpFrame(CVtpChannel& channel, const uint8_t* frame, uint32_t available) {
  const bool variable = channel.kind == CVtpChannel::kRtpVariable;
  const uint32_t header = variable ? 4 : 2;
  const uint32_t payload = variable ? (uint32_t{frame[2]} << 8 | frame[3]) : channel.payloadSize;
  if (available - header < payload) {
    if (variable) {
      Trace().Trace("VtpRtp variable payload data, not enough data received (rxd=%d expected %d)", int(available),
                    int(payload + header));
    }
    return 0;
  }
  UpdateSequence(channel, frame[1]);
  if (channel.state == CVtpChannel::kActive) {
    if (channel.rxRtp) {
      // The payload pointer leads into the receive buffer, so the owner has to copy what it needs
      // after the callback.
      channel.rxRtp->IVtpProtocolRxRtp_Data(&channel, channel.context, channel.sequenceNumber, channel.timestamp,
                                            frame + header, payload);
    }
  } else if (variable) {
    ReportError("%s Data received for RTP variable payload session channel %u which is not in the active state",
                kRxPrivate, channel.channelNumber);
  } else {
    ReportError("%s Data received for session channel %u which is not in the active state", kRxPrivate,
                channel.channelNumber);
  }
  return payload + header;
}

void CVtpClientProtocol::UpdateSequence(CVtpChannel& channel, uint8_t sequenceByte) {
  // Only the low 8 bits travel: a lost or late byte is read as a step
  // forward of up to 255.
  const uint8_t step = uint8_t(sequenceByte - channel.lastSequenceByte);
  // Across a wrap: number 65530 has the low byte 250, so a sequence byte of 4 is a step of 10 and
  // the number becomes 4. The 16-bit difference below is again 10, and with a frame size of 160
  // the timestamp grows by 1600.
  channel.sequenceNumber = uint16_t(channel.sequenceNumber + step);
  channel.lastSequenceByte = sequenceByte;
  const int16_t delta = int16_t(uint16_t(channel.sequenceNumber - channel.previousSequenceNumber));
  channel.timestamp += uint32_t(int32_t(delta)) * uint32_t(channel.frameSize);
  channel.previousSequenceNumber = channel.sequenceNumber;
}

// Hands the decoded message_ to the handler for its type; length serves the error reports only.
// Types without a case are reported: an echo request from the proxy, for instance, is not
// answered.
void CVtpClientProtocol::Rx_HandleControlMessage(uint32_t handle, uint32_t length) {
  const EClientType type = message_.m_cMessageType.eMessageType.Get();
  switch (type) {
    case EClientType::kEndSession:
      Rx_EndSession(length);
      return;
    case EClientType::kEchoDataResponse:
      if (!message_.m_cEchoData.IsPresent()) {
        ReportError("%s Echodata payload is missing in message with length %u", kRxPrivate, length);
      } else if (echo_) {
        const auto& data = message_.m_cEchoData.btData;
        echo_->IVtpProtocolEcho_Data(handle, data.GetData(), data.GetLength());
      }
      return;
    case EClientType::kPreferredWanUpdate:
      if (!message_.m_cPreferredWan.IsPresent()) {
        ReportError("%s PreferredWan IE is missing in message with length %u", kRxPrivate, length);
      } else if (report_) {
        report_->IVtpProtocolReport_NewPreferredWan(message_.m_cPreferredWan.iPreferredWan.Get());
      }
      return;
    case EClientType::kShutdownRequested:
      if (report_) report_->IVtpProtocolReport_ShutdownRequested();
      return;
    case EClientType::kSessionRefused:
      Rx_SessionRefused(length);
      return;
    case EClientType::kStopRequest:
      Rx_StopRequest(length);
      return;
    case EClientType::kVtpTcpConnectionEstablished:
      Rx_ConnectionEstablished(length);
      return;
    case EClientType::kVtpTcpConnectionFailed:
      Rx_ConnectionFailed(length);
      return;
    default:
      ReportError("CVtpClientProtocol::Rx_DecodeFromProxyPrivate - Messagetype %s is not handled",
                  CVTPClientMessage::CMessageType::GetMessageTypeText(type).c_str());
      return;
  }
}

// Finds the record that the message in message_ names, or reports and returns nullptr. The number
// comes off the wire, so it is bounded before it becomes an index: 0 and 256 are refused, while
// 255 passes but its record is never handed out.
CVtpChannel* CVtpClientProtocol::SessionChannel(const char* messageName, uint32_t length) {
  if (!message_.m_cSessionNumber.IsPresent()) {
    ReportError("%s Session number is missing in %s message with length %u", kRxPrivate, messageName, length);
    return nullptr;
  }
  const int32_t number = message_.m_cSessionNumber.iSessionNumber.Get();
  if (number < 1 || number > int32_t(kChannelCount)) {
    ReportError("%s Session number %d in %s message is not a channel", kRxPrivate, number, messageName);
    return nullptr;
  }
  return &channels_[number - 1];
}

// For an active session this is the proxy's wish to end it: the owner is told and the end is
// confirmed. For a cancelled one it answers the client's own end session, so only the count goes
// down.
void CVtpClientProtocol::Rx_EndSession(uint32_t length) {
  CVtpChannel* channel = SessionChannel("end session", length);
  if (!channel) return;
  switch (channel->state) {
    case CVtpChannel::kFree:
      ReportError("Received end session for session %d which is marked as a free channel ???",
                  int(channel->channelNumber));
      break;
    case CVtpChannel::kActive: {
      if (channel->kind != CVtpChannel::kTcp && utcTime_) utcTime_->IOs_UtcTime_TimeQueryOn();
      // Copied out: the callback may build messages in the same object.
      int32_t code = 0;
      std::string reason = "Proxy issued or forwarded end session";
      if (message_.m_cEndSessionReason.IsPresent()) {
        code = message_.m_cEndSessionReason.iReasonCode.Get();
        reason = message_.m_cEndSessionReason.sReason.Get();
      }
      if (channel->kind == CVtpChannel::kTcp) {
        // The channel is still active during the callback. A session that the owner starts from
        // within it therefore gets another channel, and a cancel from within it changes the state
        // tested below.
        if (channel->rxVtp) channel->rxVtp->IVtpProtocolRxVtp_Stopped(channel, channel->context, code, reason);
      } else if (channel->rxRtp) {
        channel->rxRtp->IVtpProtocolRxRtp_Stopped(channel, channel->context, code, reason);
      }
      CountSessionEnded();
      // The proxy ended it and the owner did not cancel it meanwhile: the
      // client confirms with the same reason.
      if (channel->state == CVtpChannel::kActive) SendEndSession(*channel, true, code, reason);
      break;
    }
    case CVtpChannel::kCancelled:
      CountSessionEnded();
      break;
  }
  // Freed only after the confirmation has gone out, since a free record can be claimed and
  // overwritten by a new session.
  channel->state = CVtpChannel::kFree;
}

// A refusal is not confirmed with an end session. If the owner cancelled while the request was
// under way, it is not called and the session is only counted as ended.
void CVtpClientProtocol::Rx_SessionRefused(uint32_t length) {
  CVtpChannel* channel = SessionChannel("SessionRefused", length);
  if (!channel) return;
  switch (channel->state) {
    case CVtpChannel::kFree:
      ReportError("Received SessionRefused for session %d which is marked as a free channel ???",
                  int(channel->channelNumber));
      break;
    case CVtpChannel::kActive:
      if (channel->kind == CVtpChannel::kTcp) {
        if (channel->rxVtp) channel->rxVtp->IVtpProtocolRxVtp_Refused(channel, channel->context);
      } else {
        // An RTP owner knows only Stopped; its media end like an ended session.
        if (utcTime_) utcTime_->IOs_UtcTime_TimeQueryOn();
        if (channel->rxRtp) channel->rxRtp->IVtpProtocolRxRtp_Stopped(channel, channel->context, 0, "Session refused");
      }
      CountSessionEnded();
      break;
    case CVtpChannel::kCancelled:
      CountSessionEnded();
      break;
  }
  channel->state = CVtpChannel::kFree;
}

// Returns the record only for an active TCP-kind session. Free and cancelled channels give nullptr
// without a report, as a notice may cross with the owner's cancel; an RTP channel is reported.
CVtpChannel* CVtpClientProtocol::ActiveTcpSessionChannel(const char* messageName, uint32_t length) {
  CVtpChannel* channel = SessionChannel(messageName, length);
  if (!channel || channel->state != CVtpChannel::kActive) return nullptr;
  if (channel->kind != CVtpChannel::kTcp) {
    ReportError("%s channel %d is not registered as a VtpTcp channel", kRxPrivate, int(channel->channelNumber));
    return nullptr;
  }
  return channel;
}

// Passes on the wish alone: the session stays active until the owner cancels it or the proxy ends
// it. A stop request inside the session channel reaches the same callback.
void CVtpClientProtocol::Rx_StopRequest(uint32_t length) {
  CVtpChannel* channel = ActiveTcpSessionChannel("StopRequest", length);
  if (channel && channel->rxVtp) channel->rxVtp->IVtpProtocolRxVtp_StopRequest(channel, channel->context);
}

void CVtpClientProtocol::Rx_ConnectionEstablished(uint32_t length) {
  CVtpChannel* channel = ActiveTcpSessionChannel("VtpTcpConnectionEstablished", length);
  // The record needs no change, as it has been active since the request was sent.
  if (channel && channel->rxVtp) channel->rxVtp->IVtpProtocolRxVtp_Connected(channel, channel->context);
}

// Ends the session like a refusal, but with a code and a text from the end-session reason element.
// Without that element the owner gets code 0 and the default text.
void CVtpClientProtocol::Rx_ConnectionFailed(uint32_t length) {
  CVtpChannel* channel = SessionChannel("VtpTcpConnectionFailed", length);
  if (!channel) return;
  switch (channel->state) {
    case CVtpChannel::kFree:
      ReportError("Received VtpTcpConnectionFailed for session %d which is marked as a free channel ???",
                  int(channel->channelNumber));
      break;
    case CVtpChannel::kActive: {
      int32_t code = 0;
      std::string reason = "A connection could not be established";
      if (message_.m_cEndSessionReason.IsPresent()) {
        code = message_.m_cEndSessionReason.iReasonCode.Get();
        reason = message_.m_cEndSessionReason.sReason.Get();
      }
      if (channel->kind == CVtpChannel::kTcp) {
        if (channel->rxVtp) channel->rxVtp->IVtpProtocolRxVtp_ConnectFailed(channel, channel->context, code, reason);
      } else {
        if (utcTime_) utcTime_->IOs_UtcTime_TimeQueryOn();
        if (channel->rxRtp) channel->rxRtp->IVtpProtocolRxRtp_Stopped(channel, channel->context, code, reason);
      }
      CountSessionEnded();
      break;
    }
    case CVtpChannel::kCancelled:
      CountSessionEnded();
      break;
  }
  channel->state = CVtpChannel::kFree;
}

// Handles the body of one TCP-kind frame; length is the body alone, while frameSize includes the
// header and is what gets acknowledged. Types without a case are ignored silently.
void CVtpClientProtocol::Rx_DecodeVtpSessionMessage(CVtpChannel& channel, const uint8_t* bytes, uint32_t length,
                                                    uint32_t frameSize) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::Rx_DecodeVtpSessionMessage");
  CVTPSessionMessage& message = GetSessionMessage();
  if (!message.Decode(bytes, length)) {
    Trace().Trace("Could not decode the VTPsession message received");
    ReportError("Could not decode the VTPsession message received");
    return;
  }
  if (!message.m_cMessageType.IsPresent()) {
    ReportError("VTPsession message does not contain a message type??");
    return;
  }
  const ESessionType type = message.m_cMessageType.eMessageType.Get();
  switch (type) {
    case ESessionType::kEndPointData: {
      if (!message.m_cEndPointData.IsPresent()) {
        ReportError("VTPsession messagetype Data does not contain payload ??");
        return;
      }
      // Flow control runs one way: every data frame is acknowledged with its
      // whole size before its data go up, unless the owner holds the
      // acknowledgements to slow the proxy down.
      if (channel.holdAcks) {
        channel.heldAcks.push_back(frameSize);
      } else {
        SendAck(channel, frameSize);
      }
      Trace().Trace("Process rx'd session data : %d", int(type));
      // Taken before the callback, which may use the shared message itself.
      const uint8_t* data = message.m_cEndPointData.btData.GetData();
      const uint32_t dataLength = message.m_cEndPointData.btData.GetLength();
      // Nothing of the message is read after this call, because the owner may send on the session
      // from within it and so refill the shared object.
      if (channel.rxVtp) channel.rxVtp->IVtpProtocolRxVtp_Data(&channel, channel.context, data, dataLength);
      return;
    }
    case ESessionType::kEndPointDataAck:
      ReportError("VTPsession message contains an unexpected messagetype DataAck ??");
      return;
    case ESessionType::kStopRequest:
      Trace().Trace("Server notifies a StopRequest = %d", int(type));
      if (channel.rxVtp) channel.rxVtp->IVtpProtocolRxVtp_StopRequest(&channel, channel.context);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Session ends and errors

void CVtpClientProtocol::VtpProxyConnectionLost(uint32_t handle) {
  CVtpTraceOperation operation("Vtp::CVtpClientProtocol::VtpProxyConnectionLost");
  for (CVtpChannel& channel : channels_) {
    // Handle 0 selects the channels of every link; any other value skips those opened on a
    // different one.
    if (handle != 0 && channel.handle != handle) continue;
    if (channel.state == CVtpChannel::kActive) {
      // Free before the callback, so that a session the owner starts from
      // within it is not ended with the lost link.
      channel.state = CVtpChannel::kFree;
      if (channel.kind == CVtpChannel::kTcp) {
        if (channel.rxVtp) channel.rxVtp->IVtpProtocolRxVtp_Stopped(&channel, channel.context, 0, kLostReason);
      } else if (channel.rxRtp) {
        channel.rxRtp->IVtpProtocolRxRtp_Stopped(&channel, channel.context, 0, kLostReason);
      }
    } else {
      // The owner of a cancelled session has already let go of it, so its record is freed without
      // a callback.
      channel.state = CVtpChannel::kFree;
    }
  }
  // Set directly and not through CountSessionEnded, so a lost link does not raise
  // IVtpProtocolReport_AllSessionsEnded.
  sessionCount_ = 0;
  // A later link may get the same handle value, and its bytes must not be dropped.
  if (handle == 0 || handle == unusableHandle_) unusableHandle_ = 0;
  // Part of a frame left from the lost stream would otherwise be read as the start of the next
  // link's first frame.
  ResetRxBuffer();
}

// Called once for each session that a message from the proxy ends, active or cancelled. Going from
// 2 to 1 is silent, going from 1 to 0 reports that all sessions ended, and a call at 0 is reported
// as an error and changes nothing.
void CVtpClientProtocol::CountSessionEnded() {
  if (sessionCount_ == 0) {
    ReportError("Something went wrong with counting the sessions???");
    return;
  }
  if (--sessionCount_ == 0 && report_) report_->IVtpProtocolReport_AllSessionsEnded();
}

// Gives up a stream whose frame borders are lost: the announced length is the only way to the next
// frame. Sessions are not ended here; that happens when VtpProxyConnectionLost is called for the
// link.
void CVtpClientProtocol::StreamUnusable(uint32_t handle, uint32_t announcedLength) {
  char reason[160];
  std::snprintf(reason, sizeof reason, "Frame of %u bytes announced, more than the %u allowed", announcedLength,
                kMaxFrameLength);
  ReportError("%s %s", kRxPrivate, reason);
  // Set before the report, so that bytes arriving while the callback runs are dropped already.
  unusableHandle_ = handle;
  ResetRxBuffer();
  if (report_) report_->IVtpProtocolReport_StreamUnusable(handle, reason);
}

void CVtpClientProtocol::ResetRxBuffer() {
  // During delivery the current frame, and the payload a callback may be reading, lie in the
  // buffer itself. Emptying it is therefore left to Rx_DecodeFromProxy, once its loop has ended.
  if (delivering_) {
    resetPending_ = true;
  } else {
    rxBuffer_.Reset();
  }
}

// Takes a printf-style format, so each argument must match its conversion. Without a report
// interface the text is discarded.
void CVtpClientProtocol::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Zorv::Platform::FormatV(format, args);
  va_end(args);
  if (report_) report_->IVtpProtocolReport_Error(text);
}

}  // namespace Vtp
