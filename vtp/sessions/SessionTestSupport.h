// For tests: a connection control that records what the session layers ask
// of the transport and hands out channel records of its own, and TCP server
// sessions on it with the connection-control configuration fake.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vtp/ConnectionControlFakes.h"
#include "vtp/OsAdaptors.h"
#include "vtp/VtpSslTransport.h"
#include "vtp/VtpTestFakes.h"
#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp::Test {

// A transport owner that ignores every event: the session tests watch the
// sessions, not the link.
struct CQuietTransportOwner final : IVtpSslTransport {
  void IVtpSslTransport_Up(int32_t) override {}
  void IVtpSslTransport_Down() override {}
  void IVtpSslTransport_Failed(const std::string&) override {}
  void IVtpSslTransport_NewPreferredWan(int32_t) override {}
  void IVtpSllTransport_StopRequest() override {}
  void IVtpSslTransport_ProbeFailed() override {}
};

class CSessionControl final : public CSslConnectionControl {
 public:
  explicit CSessionControl(CEventLog& log) : log_(log) {}
  bool Init(const SClientIdentity&, const SOsAdaptors&, ISslConnectionControl*, ISslConnectionControlLog*) override {
    return true;
  }
  void Start(const bool*) override {}
  void Cancel() override {}
  void Exit() override {}
  bool TcpSessionStart(uintptr_t context, const std::string& address, int32_t port, IVtpClientProtocolRxVtp* callback,
                       CVtpChannel*& session, std::string& errorText) override {
    log_.Add("start " + address + ":" + std::to_string(port));
    if (!refusal.empty()) {
      errorText = refusal;
      return false;
    }
    CVtpChannel& channel = channels_[next_++ % channels_.size()];
    channel.channelNumber = next_;
    channel.context = context;
    channel.rxVtp = callback;
    session = &channel;
    last = &channel;
    return true;
  }
  void TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool) override {
    log_.Add("send ch" + std::to_string(session->channelNumber) + " " + Text(bytes, length));
  }
  void TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool) override {
    message.Encode();
    log_.Add("send message ch" + std::to_string(session->channelNumber) + " " +
             std::to_string(message.GetEncodedLength()));
  }
  void CancelSession(CVtpChannel* session) override {
    log_.Add("cancel ch" + std::to_string(session->channelNumber));
  }

  // The protocol's events for the last channel handed out.
  void Connected() { last->rxVtp->IVtpProtocolRxVtp_Connected(last, last->context); }
  void Refused() { last->rxVtp->IVtpProtocolRxVtp_Refused(last, last->context); }

  std::string refusal;  // not empty: TcpSessionStart fails with it
  CVtpChannel* last = nullptr;

 private:
  CEventLog& log_;
  std::array<CVtpChannel, 300> channels_{};
  uint32_t next_ = 0;
};

// TCP server sessions on the recording transport, for the tests of the
// sessions' users.
struct SRecordingSessions {
  SRecordingSessions() {
    EXPECT_TRUE(transport.Init(&owner, SClientIdentity{}, {}));
    sessions.SetConfiguration(&configuration);
    // The random pick of a well-known server counts from 0.
    configuration.SetMilliseconds(0);
  }
  // A data block from the server on the latest channel.
  void Receive(const std::string& bytes) {
    CVtpChannel* channel = control.last;
    channel->rxVtp->IVtpProtocolRxVtp_Data(channel, channel->context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                           uint32_t(bytes.size()));
  }
  // The latest channel's session ends.
  void Stop(int32_t code, const std::string& text) {
    CVtpChannel* channel = control.last;
    channel->rxVtp->IVtpProtocolRxVtp_Stopped(channel, channel->context, code, text);
  }

  CEventLog log;
  CQuietTransportOwner owner;
  CSessionControl control{log};
  CVtpSslTransport transport{&control};
  CFakeConfiguration configuration;
  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv sessions{&transport};
};

// A message's encoding, as the bytes of a data block.
inline std::string EncodedText(Zorv::Ng::Messaging::CMessage& message) {
  message.SetEncodeOffset(0);
  message.Encode();
  return std::string(reinterpret_cast<const char*>(message.GetEncodedData()), message.GetEncodedLength());
}

}  // namespace Vtp::Test
