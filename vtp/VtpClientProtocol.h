// CVtpClientProtocol: turns the one TLS byte stream to a VTP proxy into
// many channels.
//
// Channel 0 carries control messages (CVTPClientMessage) both ways.
// Channels 1 to 254 are opened by the client, one per session: a TCP-kind
// channel (a TCP session through the proxy, or the PAS server session)
// carries CVTPSessionMessage frames; an RTP channel carries bare media
// payloads. The stream is nothing but frames, the first byte of each its
// channel number, all integers big-endian:
//
//   control / TCP-kind   channel, length L (4 bytes), L message bytes
//   RTP to the proxy     channel, P payload bytes (P fixed per channel)
//   RTP from the proxy   channel, sequence byte, P payload bytes
//   RTP, variable        channel, sequence byte, length M (2 bytes), M bytes
//
// The protocol never touches a socket: its owner (connection control)
// gives it every byte that arrives (Rx_DecodeFromProxy) and every loss of a
// link (VtpProxyConnectionLost), and it writes through
// IVtpClientProtocolTx. What arrives goes to each channel's owner through
// the callback interfaces below; errors go to IVtpClientProtocolReport as
// texts and the stream stays in step by the frames' lengths. A frame that
// announces more than kMaxFrameLength bytes cannot be waited for: the
// stream is given up and the owner told to end the link.
//
//   protocol.Init(&tx, &report, utcTime);
//   protocol.Tx_SendIdentify(link, 1, 2, 3, "client");
//   CVtpChannel* session = nullptr;
//   if (protocol.Tx_VtpTcpSessionStart(link, context, "10.0.0.1", 80, &owner, session)) ...
//   protocol.Tx_VtpTcpSendData(session, bytes, length, false);
//   protocol.Tx_CancelSession(session);   // the owner hears Stopped when the proxy confirms
//
// Threads: no thread and no lock of its own. Every entry runs with the
// framework lock held (the owner's calls, the TLS link's events, the VTP
// timers), and callbacks are made from within the entry that caused them.
// The session messages of all protocol objects share one instance, so no
// two protocol operations may run at the same time anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vtp/VtpClientMessage.h"
#include "vtp/VtpRxBuffer.h"
#include "vtp/VtpSessionMessage.h"

namespace Vtp {

class IOs_UtcTime;
class IVtpClientProtocolRxVtp;
class IVtpClientProtocolRxRtp;
using Zorv::Ng::Connections::Vtp::_Private::CVTPSessionMessage;

// One channel's record. A session reference, as handed to the layers
// above, is a pointer to it; it stays valid as long as the protocol object.
// Freeing a channel changes only its state: frames still arriving for it
// are delimited by its last kind and size.
struct CVtpChannel {
  enum EState : int32_t { kFree = 0, kActive = 1, kCancelled = 3 };
  enum EKind : int32_t { kTcp = 0, kRtpFixed = 1, kRtpVariable = 2 };

  EState state = kFree;
  EKind kind = kTcp;
  uint32_t channelNumber = 0;  // 1..255, fixed at construction
  uint32_t handle = 0;         // the TLS link every frame of the channel goes to
  uintptr_t context = 0;       // the owner's value, given back with every callback
  IVtpClientProtocolRxVtp* rxVtp = nullptr;  // TCP kind
  IVtpClientProtocolRxRtp* rxRtp = nullptr;  // RTP kinds
  // RTP: payload bytes of every frame, both ways (fixed kind).
  uint32_t payloadSize = 0;
  // RTP: the channel byte and up to 255 payload bytes, for one write.
  std::array<uint8_t, 256> sendBuffer{};
  // RTP: the timestamp increment per sequence step.
  int32_t frameSize = 0;
  // RTP: rebuilt from the one sequence byte the proxy sends.
  uint16_t sequenceNumber = 0;
  uint8_t lastSequenceByte = 0;
  uint16_t previousSequenceNumber = 0;
  uint32_t timestamp = 0;
  // TCP kind: while set, the data frames' acknowledgements wait (their
  // sizes in heldAcks, in order) until the owner lets them go. The proxy
  // sends a channel only so much unacknowledged data, so an owner that is
  // slow to pass the data on slows the far end down instead of piling the
  // data up here.
  bool holdAcks = false;
  std::vector<uint32_t> heldAcks;
};

// Writes on a link (connection control hands them to the SSL connector).
class IVtpClientProtocolTx {
 public:
  virtual ~IVtpClientProtocolTx() = default;
  virtual void IVtpProtocolTx_Send(uint32_t handle, const uint8_t* bytes, uint32_t length) = 0;
};

class IVtpClientProtocolReport {
 public:
  virtual void IVtpProtocolReport_Error(const std::string& text) = 0;
  virtual void IVtpProtocolReport_NewPreferredWan(int32_t preferredWan) = 0;
  virtual void IVtpProtocolReport_ShutdownRequested() = 0;
  virtual void IVtpProtocolReport_AllSessionsEnded() = 0;
  // The stream of the link can no longer be followed (a frame announced
  // more than the limit): the owner must end the link. Bytes that still
  // arrive on it are dropped until VtpProxyConnectionLost.
  virtual void IVtpProtocolReport_StreamUnusable(uint32_t handle, const std::string& reason) = 0;
  virtual ~IVtpClientProtocolReport() = default;
};

class IVtpClientProtocolEcho {
 public:
  virtual ~IVtpClientProtocolEcho() = default;
  virtual void IVtpProtocolEcho_Data(uint32_t handle, const uint8_t* bytes, uint32_t length) = 0;
};

// The owner of a TCP-kind channel. Data bytes are valid during the call.
class IVtpClientProtocolRxVtp {
 public:
  virtual void IVtpProtocolRxVtp_Stopped(CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                                         const std::string& reason) = 0;
  virtual void IVtpProtocolRxVtp_Data(CVtpChannel* session, uintptr_t context, const uint8_t* bytes,
                                      uint32_t length) = 0;
  virtual void IVtpProtocolRxVtp_Connected(CVtpChannel* session, uintptr_t context) = 0;
  virtual void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                                               const std::string& reason) = 0;
  virtual void IVtpProtocolRxVtp_Refused(CVtpChannel* session, uintptr_t context) = 0;
  virtual void IVtpProtocolRxVtp_StopRequest(CVtpChannel* session, uintptr_t context) = 0;
  virtual ~IVtpClientProtocolRxVtp() = default;
};

// The owner of an RTP channel.
class IVtpClientProtocolRxRtp {
 public:
  virtual void IVtpProtocolRxRtp_Stopped(CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                                         const std::string& reason) = 0;
  virtual void IVtpProtocolRxRtp_Data(CVtpChannel* session, uintptr_t context, uint16_t sequenceNumber,
                                      uint32_t timestamp, const uint8_t* payload, uint32_t length) = 0;
  virtual ~IVtpClientProtocolRxRtp() = default;
};

class CVtpClientProtocol {
 public:
  static constexpr uint32_t kChannelCount = 255;
  static constexpr uint32_t kFrameHeaderSize = 5;
  // One TLS record's plaintext: the most one write may carry.
  static constexpr uint32_t kMaxWriteSize = 16384;
  // The largest message length a control or session frame may announce.
  static constexpr uint32_t kMaxFrameLength = 1024 * 1024;

  CVtpClientProtocol();
  CVtpClientProtocol(const CVtpClientProtocol&) = delete;
  CVtpClientProtocol& operator=(const CVtpClientProtocol&) = delete;

  // The session message every protocol object's session frames use.
  static CVTPSessionMessage& GetSessionMessage();

  // Keeps the interfaces (the time queries may be null), marks every
  // channel free and empties the receive buffer; the session count stays.
  void Init(IVtpClientProtocolTx* tx, IVtpClientProtocolReport* report, IOs_UtcTime* utcTime);
  // Every session ends as lost; no further identification is sent.
  void Exit();

  void Rx_DecodeFromProxy(uint32_t handle, const uint8_t* bytes, uint32_t length);
  // Ends the channels of the link (0: of every link) with "Lost connection
  // to VtpProxy", sets the session count to 0 and empties the receive buffer.
  void VtpProxyConnectionLost(uint32_t handle);

  void Tx_SendIdentify(uint32_t handle, int32_t majorVersion, int32_t minorVersion, int32_t build,
                       const std::string& description);
  // The bytes are referred to until the frame is written; the callback
  // replaces the previous one.
  void Tx_EchoRequest(uint32_t handle, const uint8_t* bytes, uint32_t length, IVtpClientProtocolEcho* echo);
  bool Tx_UdpRtpSessionStart(uint32_t handle, uintptr_t context, const std::string& address, int32_t port,
                             uint8_t payloadType, int32_t frameSize, int32_t payloadSize,
                             IVtpClientProtocolRxRtp* callback, CVtpChannel*& session);
  // `payload` holds exactly the channel's payload size.
  void Tx_UdpRtpSendData(CVtpChannel* session, const uint8_t* payload);
  bool Tx_VtpTcpSessionStart(uint32_t handle, uintptr_t context, const std::string& address, int32_t port,
                             IVtpClientProtocolRxVtp* callback, CVtpChannel*& session);
  bool Tx_PasServerSessionStart(uint32_t handle, uintptr_t context, IVtpClientProtocolRxVtp* callback,
                                CVtpChannel*& session);
  void Tx_VtpTcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  void Tx_VtpTcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool encryption);
  // The channel stays allocated (cancelled) until the proxy's EndSession.
  void Tx_CancelSession(CVtpChannel* session);
  // TCP kind: holds the acknowledgements of the data frames that arrive from
  // now on, or (hold false) sends the held ones, in order, and acknowledges
  // at once again. A channel starts out acknowledging at once.
  void Tx_HoldAcknowledgements(CVtpChannel* session, bool hold);

  // For tests and the trace.
  bool IsInitialised() const { return initialised_; }
  uint32_t GetSessionCount() const { return sessionCount_; }
  uint32_t GetAllocationCursor() const { return cursor_; }
  const CVtpRxBuffer& GetRxBuffer() const { return rxBuffer_; }
  CVtpChannel& Channel(uint32_t channelNumber) { return channels_[channelNumber - 1]; }
  const CVTPClientMessage& LastControlMessage() const { return message_; }

 private:
  bool AllocateChannel(const char* operation, CVtpChannel*& channel);
  void SendMessageA(Zorv::Ng::Messaging::CMessage& message, uint32_t channelNumber, uint32_t handle);
  void SendAck(CVtpChannel& channel, uint32_t size);
  void SendEndSession(CVtpChannel& channel, bool withReason, int32_t reasonCode, const std::string& reason);
  void Tx_StopSessionPrivate(CVtpChannel* session);
  // The bytes one frame used, or 0 when it is not complete yet.
  uint32_t Rx_DecodeFromProxyPrivate(uint32_t handle, const uint8_t* frame, uint32_t available);
  uint32_t Rx_ControlFrame(uint32_t handle, const uint8_t* frame, uint32_t available);
  uint32_t Rx_TcpKindFrame(uint32_t handle, CVtpChannel& channel, const uint8_t* frame, uint32_t available);
  uint32_t Rx_RtpFrame(CVtpChannel& channel, const uint8_t* frame, uint32_t available);
  void Rx_HandleControlMessage(uint32_t handle, uint32_t length);
  void Rx_EndSession(uint32_t length);
  void Rx_SessionRefused(uint32_t length);
  void Rx_StopRequest(uint32_t length);
  void Rx_ConnectionEstablished(uint32_t length);
  void Rx_ConnectionFailed(uint32_t length);
  void Rx_DecodeVtpSessionMessage(CVtpChannel& channel, const uint8_t* bytes, uint32_t length, uint32_t frameSize);
  // The record a SessionNumber IE names, or null (reported) when the IE is
  // missing or names no channel.
  CVtpChannel* SessionChannel(const char* missingFormat, uint32_t length);
  // The active VtpTcp channel a session message names, or null: a channel no
  // longer active is passed over, one of another kind is reported.
  CVtpChannel* ActiveTcpSessionChannel(const char* messageName, uint32_t length);
  void UpdateSequence(CVtpChannel& channel, uint8_t sequenceByte);
  // Gives up the stream of the link: a frame that long is never waited for.
  void StreamUnusable(uint32_t handle, uint32_t announcedLength);
  void CountSessionEnded();
  void ResetRxBuffer();
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::array<CVtpChannel, kChannelCount> channels_;
  bool initialised_ = false;
  IVtpClientProtocolTx* tx_ = nullptr;
  IVtpClientProtocolReport* report_ = nullptr;
  IVtpClientProtocolEcho* echo_ = nullptr;
  CVTPClientMessage message_;
  // Serves SendAck only, so that an acknowledgement never overwrites the
  // received session message it acknowledges.
  CVTPSessionMessage ackMessage_;
  uint32_t cursor_ = 0;
  CVtpRxBuffer rxBuffer_;
  IOs_UtcTime* utcTime_ = nullptr;
  uint32_t sessionCount_ = 0;
  // Frames are being delivered from the receive buffer: a reset asked for
  // by a callback waits until the delivery loop has let go of the bytes.
  bool delivering_ = false;
  bool resetPending_ = false;
  // The link whose stream announced a frame beyond the limit (0: none); its
  // bytes are dropped until it is reported lost.
  uint32_t unusableHandle_ = 0;
};

}  // namespace Vtp
