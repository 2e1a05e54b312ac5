// For tests: a connection control that records what the session layers ask
// of the transport and hands out channel records of its own, and a
// configuration that holds well-known server lists.
#pragma once

#include <string>
#include <vector>

#include "vtp/OsAdaptors.h"
#include "vtp/VtpSslTransport.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {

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

}  // namespace Vtp::Test
