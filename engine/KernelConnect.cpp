// How the engine reaches the service for each attempt: the protocol (UDP,
// TCP or VTP), the web configuration fetched first, the connection server's
// address (command line or DNS) and the connection-server session over VTP.
#include "engine/Kernel.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/udp/AsyncUdp.h"
#include "platform/Clock.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using Ng::CFrameworkUnlock;

namespace {

// The DNS interface's query flags: a lookup on its worker, with the port
// taken as an offset of the alias's base ports (UDP) or as given (TCP).
constexpr uint32_t kDnsFlagsUdp = 0x10000001;
constexpr uint32_t kDnsFlagsTcp = 0x10000000;
// A failed lookup is told a second later, so the reconnect starts later too.
constexpr uint32_t kDnsFailurePauseMs = 1000;

}  // namespace

void CKernel::SelectConnectionProtocol() {
  ZORV_TRACE("CKernel::SelectConnectionProtocol");
  ZORV_TRACE_SCOPE();
  IKernelP2P& p2p = *services_.p2p;
  // The counter read as unsigned: -1 gives UDP.
  switch (static_cast<uint32_t>(reconnectCounter_) % 3) {
    case 1: p2p.SetConnectionType(kConnectionTcp); break;
    case 2: p2p.SetConnectionType(kConnectionVtp); break;
    default: p2p.SetConnectionType(kConnectionUdp); break;
  }
  if (services_.settings->GetNextTimeConnectViaVtp()) p2p.SetConnectionType(kConnectionVtp);
  if (services_.webConfig->IsVtpForced()) p2p.SetConnectionType(kConnectionVtp);
  if (switchToVtp_) p2p.SetConnectionType(kConnectionVtp);
  const CCommandLine& line = services_.host->CommandLine();
  if (line.HasSwitch("tcp") || line.HasSwitch("https")) {
    p2p.SetConnectionType(kConnectionTcp);
  } else if (line.HasSwitch("udp")) {
    p2p.SetConnectionType(kConnectionUdp);
  } else if (line.HasSwitch("vtp")) {
    p2p.SetConnectionType(kConnectionVtp);
  }
  if (services_.host->IsControlKeyDown()) p2p.SetConnectionType(kConnectionTcp);
  ZORV_TRACE("* connection type %u", p2p.GetConnectionType());
}

void CKernel::TryToGetTheWebconfig() {
  ZORV_TRACE("CKernel::TryToGetTheWebconfig");
  ZORV_TRACE_SCOPE();
  SelectConnectionProtocol();
  if (IsVtp()) {
    StartVtpAttempt();
    return;
  }
  if (!services_.webConfig->Start(UserName())) {
    SetState(NULL_STATE);
    StartTimer(kTimerReConnect);
    return;
  }
  services_.p2p->SetConnectionServerEncryption(nullptr);
  ++serverIndex_;
  SetState(CONNECTING);
}

void CKernel::StartVtpAttempt() {
  services_.p2p->IncreaseConnectSequenceNumber();
  if (manualGatewayAllowed_ && !manualGateway_.empty()) {
    services_.vtp->SetEmergencyVtpProxyAddress(manualGateway_, GetProductName());
  }
  if (!vtpTransportUp_) {
    services_.vtp->Start();
    SetState(CONNECTING_VTP_STEP1);
    return;
  }
  if (!services_.webConfig->Start(UserName())) {
    SetState(NULL_STATE);
    StartTimer(kTimerReConnect);
    return;
  }
  SetState(CONNECTING_VTP_STEP2);
  SendUIMessage(msgCONNECTING);
}

// CONFIG_LOADED or CONFIG_FAILED in CONNECTING: the attempt goes on either way.
void CKernel::ConnectToChosenServer() {
  ZORV_TRACE("CKernel::ConnectToChosenServer");
  ZORV_TRACE_SCOPE();
  SelectConnectionProtocol();
  if (IsVtp()) {
    StartVtpAttempt();
    return;
  }
  const CCommandLine& line = services_.host->CommandLine();
  std::string server;
  if (!line.GetSwitchValue("server", server)) server = ReadEngineText(kConnectionServerAddressValue, "");
  serverEntries_ = {server, server};
  const bool tcp = services_.p2p->GetConnectionType() == kConnectionTcp;
  int32_t port = 0;
  if (!line.GetSwitchInt("port", port)) {
    const int32_t configured =
        ReadEngineInt(tcp ? kConnectionServerTcpPortValue : kConnectionServerUdpPortValue, 0);
    port = configured > 0 && configured <= 65535 ? configured : (tcp ? kDefaultTcpPort : kDefaultUdpPort);
  }
  serverPort_ = port;
  const std::string& entry = serverEntries_[static_cast<uint32_t>(serverIndex_) % 2];
  if (entry.empty()) {
    GetConnectionServerAddress();
    return;
  }
  // The outcome of the resolution is not checked: a bad entry fails at the
  // connection.
  serverAddress_ = sockaddr_in{};
  ::ResolveHostToSockAddr(entry.c_str(), static_cast<uint16_t>(serverPort_), serverAddress_, nullptr,
                                         nullptr);
  SetState(CONNECTING);
  StateMachine(ADDRESS_OK, nullptr, nullptr);
}

void CKernel::GetConnectionServerAddress() {
  ZORV_TRACE("CKernel::GetConnectionServerAddress");
  ZORV_TRACE_SCOPE();
  if (services_.p2p->GetConnectionType() == kConnectionUdp) {
    const std::string name = ReadEngineText(kConnectionServerUdpNameValue, kDefaultConnectionServerUdpName);
    services_.dns->GetRandomAddress(name, kDnsFlagsUdp, static_cast<uint32_t>(serverPort_), &serverAddress_, false,
                                    false);
  } else {
    const std::string name = ReadEngineText(kConnectionServerTcpNameValue, kDefaultConnectionServerTcpName);
    services_.dns->GetRandomAddress(name, kDnsFlagsTcp, kDefaultTcpPort, &serverAddress_, true, false);
  }
}

void CKernel::DnsAddressCallBack(void* self, const std::string& name, int32_t result, const sockaddr_in* address) {
  auto* kernel = static_cast<CKernel*>(self);
  ZORV_TRACE("CKernel::DnsAddressCallBack - %s %d", name.c_str(), result);
  if (result == 0 && address != nullptr) {
    CFrameworkLock lock;
    kernel->serverAddress_ = *address;
    kernel->StateMachine(ADDRESS_OK, nullptr, nullptr);
  } else if (result == 1) {
    {
      CFrameworkUnlock unlock;  // the worker may hold the lock; the pause must not
      Platform::IClock& clock = kernel->services_.clock != nullptr ? *kernel->services_.clock : Platform::Clock();
      clock.Sleep(kDnsFailurePauseMs);
    }
    CFrameworkLock lock;
    kernel->StateMachine(ADDRESS_FAIL, nullptr, nullptr);
  }
}

bool CKernel::ConnectToVtpConnectionServerAndSendKeyExchange() {
  ZORV_TRACE("CKernel::ConnectToVtpConnectionServerAndSendKeyExchange");
  ZORV_TRACE_SCOPE();
  std::string reason;
  if (services_.vtp->StartConnectionServerSession(this, reason)) {
    SendKeyExchange();
    return true;
  }
  ZORV_TRACE("* %s", reason.c_str());
  services_.vtp->CancelConnectionServerSession();
  return false;
}

}  // namespace Zorv::Engine
