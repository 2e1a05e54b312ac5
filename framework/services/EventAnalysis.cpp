/*
 * Sends business events as UDP datagrams from one socket and receives them on a second one, with
 * both ends driven by configuration. Start subscribes to the three settings, reads their current
 * values and opens the sockets; later changes arrive in OnValueChanged, which updates the
 * destination or reopens the server socket. An outgoing event is stamped with sequence number and
 * sender, encoded and sent to the destination, while an incoming datagram is decoded into one
 * reused message and handed to the receiver. The framework lock guards all this shared state.
 */
#include "framework/services/EventAnalysis.h"

#include <cstdlib>

#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Log.h"

namespace Zorv::Ng::EventAnalysis::_Private {
namespace {

using Configuration::CConfigurationValue;
namespace Udp = Connections::Udp;

// Passed to Udp::Open as the context and handed back in the callbacks, which use it to tell the
// two sockets apart.
constexpr uintptr_t kClientSocket = 1;
constexpr uintptr_t kServerSocket = 2;

// A port or number given as an integer or as the text of one; nullopt for
// anything else.
std::optional<uint32_t> NumberOf(const CConfigurationValue& value) {
  if (value.GetType() == CConfigurationValue::kTypeInt) return static_cast<uint32_t>(value.GetInt());
  if (value.GetType() == CConfigurationValue::kTypeString && !value.GetString().empty()) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.GetString().c_str(), &end, 10);
    // The whole text must be a number: "5060" gives 5060, while "5060x" leaves end at the x and
    // gives nullopt. There is no range check here; a port is cut to 16 bits where it is used, so
    // 70000 becomes 4464.
    if (*end == '\0') return static_cast<uint32_t>(number);
  }
  return std::nullopt;
}

}  // namespace

CEventAnalysis& CEventAnalysis::Instance() {
  static CEventAnalysis instance{SServices{}};
  return instance;
}

CEventAnalysis::CEventAnalysis(SServices services) : services_(std::move(services)) {}

// Stopped by its owner; a service still started at its end is stopped here.
CEventAnalysis::~CEventAnalysis() {
  if (started_) Stop();
}

Configuration::CConfigurationStore& CEventAnalysis::Store() {
  // Resolved at each use, so the process-wide store is not touched merely by constructing the
  // service.
  return services_.store != nullptr ? *services_.store : Configuration::CConfigurationStore::GetInstance();
}

Configuration::CPushService& CEventAnalysis::Push() {
  return services_.push != nullptr ? *services_.push : Configuration::CPushService::GetInstance();
}

bool CEventAnalysis::Start() {
  CFrameworkLock lock;
  if (started_) return true;
  started_ = true;
  Configuration::CPushService& push = Push();
  // Subscribing comes before reading the store, so a change made around the start is not lost
  // between the two. The last argument is the number OnValueChanged switches on, and Stop must
  // pass the same one to unregister.
  push.Register(kClientKey, kDestinationAddressValue, this, kDestinationAddress);
  push.Register(kClientKey, kDestinationPortValue, this, kDestinationPort);
  push.Register(kServerKey, kPortValue, this, kServerPort);

  Configuration::CConfigurationStore& store = Store();
  CConfigurationValue value;
  if (store.GetValue(kClientKey, kDestinationAddressValue, value)) destinationAddress_ = value.GetString();
  if (store.GetValue(kClientKey, kDestinationPortValue, value)) {
    if (const auto port = NumberOf(value)) destinationPort_ = *port;
  }
  if (store.GetValue(kServerKey, kPortValue, value)) {
    // Without a usable port no server socket is opened, and the process only sends. The client
    // socket below is opened in either case.
    if (const auto port = NumberOf(value)) {
      serverPort_ = *port;
      OpenServer();
    }
  }
  OpenClient();
  return true;
}

void CEventAnalysis::Stop() {
  CFrameworkLock lock;
  if (!started_) return;
  // Cleared before the sockets are closed, so that an IUdp_Down caused by closing does not open a
  // new client socket.
  started_ = false;
  Configuration::CPushService& push = Push();
  push.Unregister(kClientKey, kDestinationAddressValue, kDestinationAddress);
  push.Unregister(kClientKey, kDestinationPortValue, kDestinationPort);
  push.Unregister(kServerKey, kPortValue, kServerPort);
  Udp::Close(clientReference_);
  CloseServer();
}

void CEventAnalysis::OpenClient() {
  // Local port 0 lets the system pick a free one. A failure is logged only, and Start still
  // returns true.
  if (!Udp::Open(Udp::kProtocolUdp, kClientSocket, this, clientReference_, 0, 0, 0, false)) {
    LogTrace::CLog::GetInstance().Log("Event analysis: the client socket could not be opened");
  }
}

void CEventAnalysis::OpenServer() {
  // Reset before opening, because IUdp_Up fills it in; a reset after Open could wipe out a port
  // already reported.
  serverBoundPort_ = 0;
  if (!Udp::Open(Udp::kProtocolUdp, kServerSocket, this, serverReference_, static_cast<uint16_t>(serverPort_),
                 services_.serverAddress, 0, false)) {
    LogTrace::CLog::GetInstance().Log("Event analysis: the server socket on port %u could not be opened", serverPort_ & 0xffff);
  }
}

void CEventAnalysis::CloseServer() {
  if (serverReference_ != 0) Udp::Close(serverReference_);
  serverBoundPort_ = 0;
}

void CEventAnalysis::SendEvent(Messages::CEventAnalysisMessage& event) {
  CFrameworkLock lock;
  // Checked before a sequence number is taken. If two events are dropped here for lack of a
  // destination, the next one still gets the number it would have had without them.
  if (destinationAddress_.empty()) return;
  event.m_cSequenceNumber.SetPresent(true);
  event.m_cSequenceNumber.uiSequenceNumber.Set(sequence_++);
  CFrameworkApplication& application = CFrameworkApplication::GetInstance();
  event.m_cOriginator.SetPresent(true);
  event.m_cOriginator.sMachineName.Set(services_.computerName ? *services_.computerName
                                                              : application.GetComputerName());
  event.m_cOriginator.sApplicationName.Set(services_.applicationName ? *services_.applicationName
                                                                     : application.GetApplicationName());
  event.m_cOriginator.iApplicationInstance.Set(
      services_.instanceNumber ? *services_.instanceNumber : static_cast<int32_t>(application.GetInstanceNumber()));
  event.Encode();
  if (event.GetEncodedLength() == 0) return;
  // The encoded bytes end at the encode buffer's end mark.
  const uint8_t* start = event.GetEncodedData() + event.GetEncodedEnd() - event.GetEncodedLength();
  Udp::SendTo(clientReference_, destinationAddress_.c_str(), static_cast<uint16_t>(destinationPort_), start,
              event.GetEncodedLength(), nullptr);
}

void CEventAnalysis::SetReceiver(IEventAnalysisReceiver* receiver) {
  CFrameworkLock lock;
  receiver_ = receiver;
}

// Because OnEvent runs with the same lock held, no call on another thread is still using the
// receiver once this returns. The owner can destroy it after that.
void CEventAnalysis::ClearReceiver() {
  CFrameworkLock lock;
  receiver_ = nullptr;
}

uint32_t CEventAnalysis::GetSequence() {
  CFrameworkLock lock;
  return sequence_;
}

uint16_t CEventAnalysis::GetServerPort() {
  CFrameworkLock lock;
  return serverReference_ != 0 ? serverBoundPort_ : 0;
}

uint32_t CEventAnalysis::GetClientReference() {
  CFrameworkLock lock;
  return clientReference_;
}

uint32_t CEventAnalysis::GetDroppedCount() {
  CFrameworkLock lock;
  return dropped_;
}

void CEventAnalysis::OnValueChanged(uintptr_t clientReference, const std::string&, const std::string&,
                                    const CConfigurationValue& value, bool deleted) {
  CFrameworkLock lock;
  switch (clientReference) {
    case kDestinationAddress:
      // An empty address is what turns sending off in SendEvent.
      destinationAddress_ = deleted ? std::string() : value.GetString();
      break;
    case kDestinationPort:
      if (!deleted) {
        if (const auto port = NumberOf(value)) destinationPort_ = *port;
      }
      break;
    case kServerPort:
      if (deleted) {
        CloseServer();
        break;
      }
      // A value that is not a number leaves the running server socket as it is. Otherwise the old
      // socket is closed first, since serverReference_ can hold just one. Before Start the port is
      // merely remembered.
      if (const auto port = NumberOf(value)) {
        serverPort_ = *port;
        CloseServer();
        if (started_) OpenServer();
      }
      break;
    default:
      break;
  }
}

void CEventAnalysis::IUdp_Up(uint32_t, uintptr_t context, const char*, uint16_t localPort) {
  if (context == kServerSocket) serverBoundPort_ = localPort;
}

// The UDP layer sets a failed listener up again by itself, on its port, 5 s
// later. The client socket is replaced at once (on a new port), as sending
// must not wait; the server socket keeps its port and comes back on its own.
void CEventAnalysis::IUdp_Down(uint32_t reference, uintptr_t context, const Udp::SUdpError& error) {
  LogTrace::CLog::GetInstance().Log("Event analysis: a %s socket stopped: %s", context == kServerSocket ? "server" : "client",
                          error.text.c_str());
  if (context == kServerSocket) {
    // The reference is kept, since the UDP layer revives this socket. GetServerPort reports 0
    // until IUdp_Up brings the port back.
    serverBoundPort_ = 0;
    return;
  }
  // A late notice about a socket that has already been replaced carries an old reference, and must
  // not close its successor.
  if (!started_ || reference != clientReference_) return;
  Udp::Close(clientReference_);
  OpenClient();
}

void CEventAnalysis::IUdp_Data(uint32_t, uintptr_t context, const sockaddr_in& from, const uint8_t* data,
                               uint32_t length) {
  if (context != kServerSocket) return;
  // Without a receiver the datagram is counted as dropped and not decoded. Data reaching the
  // client socket is ignored above and does not count.
  if (receiver_ == nullptr || !received_.Decode(data, length)) {
    ++dropped_;
    return;
  }
  receiver_->OnEvent(received_, from);
}

}  // namespace Zorv::Ng::EventAnalysis::_Private
