// The receive path of the VTP client protocol on outside bytes: the first
// byte chooses how the rest is cut into arrivals, the rest is the stream
// from the proxy. Channels of every kind are open, and their owners cancel,
// open and drop sessions from within their callbacks, as the layers above
// may. Nothing may crash or read out of bounds; the buffer never holds more
// than one frame's limit and one arrival; the session count stays within
// the channel table.
#include <cstddef>
#include <cstdint>

#include "support/fuzz/FuzzTarget.h"
#include "vtp/VtpClientProtocol.h"

namespace {

using namespace Vtp;

class CSink final : public IVtpClientProtocolTx, public IVtpClientProtocolReport, public IVtpClientProtocolEcho {
 public:
  void IVtpProtocolTx_Send(uint32_t, const uint8_t* bytes, uint32_t length) override {
    if (length) sum_ += bytes[0] + bytes[length - 1];
  }
  void IVtpProtocolReport_Error(const std::string& text) override { sum_ += text.size(); }
  void IVtpProtocolReport_NewPreferredWan(int32_t) override {}
  void IVtpProtocolReport_ShutdownRequested() override {}
  void IVtpProtocolReport_AllSessionsEnded() override {}
  void IVtpProtocolReport_StreamUnusable(uint32_t, const std::string&) override {}
  void IVtpProtocolEcho_Data(uint32_t, const uint8_t* bytes, uint32_t length) override {
    if (length) sum_ += bytes[length - 1];
  }
  size_t sum_ = 0;
};

// Reads every byte it is given and, by the first payload byte, cancels its
// session, opens another one or drops the link.
class COwner final : public IVtpClientProtocolRxVtp, public IVtpClientProtocolRxRtp {
 public:
  explicit COwner(CVtpClientProtocol& protocol) : protocol_(protocol) {}
  void IVtpProtocolRxVtp_Stopped(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxVtp_Data(CVtpChannel* session, uintptr_t, const uint8_t* bytes, uint32_t length) override {
    Act(session, bytes, length);
  }
  void IVtpProtocolRxVtp_Connected(CVtpChannel*, uintptr_t) override {}
  void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxVtp_Refused(CVtpChannel*, uintptr_t) override {}
  void IVtpProtocolRxVtp_StopRequest(CVtpChannel* session, uintptr_t) override { protocol_.Tx_CancelSession(session); }
  void IVtpProtocolRxRtp_Stopped(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxRtp_Data(CVtpChannel* session, uintptr_t, uint16_t, uint32_t, const uint8_t* bytes,
                              uint32_t length) override {
    Act(session, bytes, length);
  }

 private:
  void Act(CVtpChannel* session, const uint8_t* bytes, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
    if (length == 0 || ++depth_ > 4) {
      --depth_;
      return;
    }
    CVtpChannel* other = nullptr;
    switch (bytes[0] % 8) {
      case 1:
        protocol_.Tx_CancelSession(session);
        break;
      case 2:
        protocol_.Tx_VtpTcpSessionStart(1, 0, "h", 1, this, other);
        break;
      case 3:
        protocol_.Tx_UdpRtpSessionStart(1, 0, "h", 1, 8, 160, int32_t(sum % 300), this, other);
        break;
      case 4:
        protocol_.VtpProxyConnectionLost(1);
        break;
      default:
        break;
    }
    --depth_;
  }

  CVtpClientProtocol& protocol_;
  int depth_ = 0;
};

}  // namespace

ZORV_FUZZ_TARGET(VtpStream) {
  if (size == 0) return 0;
  static CVtpClientProtocol protocol;
  CSink sink;
  COwner owner(protocol);
  protocol.Init(&sink, &sink, nullptr);
  protocol.VtpProxyConnectionLost(0);
  CVtpChannel* session = nullptr;
  protocol.Tx_VtpTcpSessionStart(1, 0, "a", 80, &owner, session);
  protocol.Tx_UdpRtpSessionStart(1, 0, "a", 80, 8, 160, 20, &owner, session);
  protocol.Tx_UdpRtpSessionStart(1, 0, "a", 80, 8, 80, 0, &owner, session);
  session->kind = CVtpChannel::kRtpVariable;
  protocol.Tx_PasServerSessionStart(1, 0, &owner, session);
  protocol.Tx_VtpTcpSessionStart(1, 0, "a", 80, &owner, session);
  protocol.Tx_CancelSession(session);
  protocol.Tx_EchoRequest(1, data, 1, &sink);

  const size_t piece = 1 + data[0] * 7u;
  for (size_t at = 1; at < size; at += piece) {
    const size_t length = size - at < piece ? size - at : piece;
    protocol.Rx_DecodeFromProxy(1, data + at, uint32_t(length));
    ZORV_FUZZ_CHECK(protocol.GetRxBuffer().Used() <=
                    CVtpClientProtocol::kMaxFrameLength + CVtpClientProtocol::kFrameHeaderSize + piece);
    ZORV_FUZZ_CHECK(protocol.GetSessionCount() <= 254);
  }
  ZORV_FUZZ_CHECK(protocol.Channel(255).state == CVtpChannel::kFree);
  protocol.Exit();
  ZORV_FUZZ_CHECK(protocol.GetSessionCount() == 0);
  return 0;
}
