#include "tools/connserver/ConnectionServerNet.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "net/client/ZorvAsyncSocket.h"
#include "net/udp/AsyncUdp.h"
#include "net/udp/SarLayer.h"
#include "net/udp/DatagramSocket.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ConnectionServerStandIn.h"

namespace Zorv::ConnServer {

namespace {

using TLink = CZorvAsyncSocket::TLink;

// The segmentation of the UDP link and of the calls' paths, as the client's.
constexpr uint32_t kDatagram = 534;
constexpr uint32_t kUdpRetransmitMs = 4000, kUdpRetries = 4, kUdpOutstanding = 100;
constexpr uint32_t kPathRetransmitMs = 5000, kPathRetries = 5, kPathOutstanding = 200;
constexpr uint32_t kPathPrefix = 3;
constexpr uint16_t kPathPort = 443;
// What a listener serves (its listen data).
constexpr uint8_t kServerListener = 1;
// Any other kind, including the 0 that TcpEvent falls back to when the listen data is absent or
// not one byte long, matches neither branch there, and the event is ignored.
constexpr uint8_t kPathListener = 2;

// The check kind that skips the per-type rules of mandatory elements: the
// stand-in relays and reads whatever its clients send.
constexpr uint32_t kAnyMessage = 15;

bool IsSessionMessage(int32_t type) { return type >= 300 && type < 400; }

// The address is taken in network byte order, as inet_pton leaves it, and is stored unswapped;
// only the port is in host order and needs htons. Swapping the address as well would reverse its
// four bytes.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  result.sin_port = htons(port);
  return result;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

// Holds all state of the transport. Engine callbacks get a pointer to this object as their user
// argument, so it must stay at one address while the engines run; the owner's unique_ptr sees to
// that. Methods without a lock of their own expect the caller to hold lock_.
class CConnectionServerNet::CPrivate {
 public:
  explicit CPrivate(CConnectionServerStandIn& server) : server_(server) {}

  // A peer known by its UDP address or by its TCP link. For a UDP client link stays null, and for
  // a TCP client address stays zeroed, so udp must be looked at before either is used.
  struct SClient {
    bool udp = false;
    sockaddr_in address{};
    TLink* link = nullptr;
    std::string name;
    // Set once and not cleared again. Lookups skip the entry, so the same address or link coming
    // back gets a fresh entry with a new index and no leftover state.
    bool gone = false;
  };
  struct SPath {
    TLink* link = nullptr;
    // The value -1 means no frame has come yet. PartnerOf matches only ids of 0 and up, so two
    // links that have sent nothing are not taken for a pair.
    int pathId = -1;
    int lastIndex = -1;  // the call index of the last frame: the receiver's call id
    bool gone = false;
  };
  // A message that a segmentation layer has put together, kept with the index of its sender until
  // DrainPending takes it.
  struct SPending {
    uint64_t ref = 0;
    std::vector<uint8_t> bytes;
  };

  CConnectionServerStandIn& server_;
  SConfig config_;
  uint32_t address_ = 0;
  CAsyncUdp udp_;
  CAsyncUdp::Socket socket_ = CAsyncUdp::kNoSocket;
  uint16_t udpPort_ = 0;
  uint16_t tcpPort_ = 0;
  CZorvAsyncSocket tcp_;
  bool running_ = false;

  // Recursive because the sender installed by Start locks it too: a push made while a callback is
  // already handling a message under this lock would otherwise block on its own thread.
  mutable std::recursive_mutex lock_;
  std::vector<SClient> clients_;
  std::vector<SPath> paths_;
  CSarLayer udpSar_;
  CSarLayer pathSar_;
  std::vector<SPending> pending_;
  std::vector<SPending> pendingPath_;
  std::vector<SRelayed> relayed_;
  std::vector<SPathFrame> pathFrames_;
  std::vector<std::vector<uint8_t>> pathMessages_;

  // Guards only stopTicks_ and the wait. It is separate from lock_ so that Stop can signal the
  // thread without waiting for message handling.
  std::mutex tickLock_;
  std::condition_variable tick_;
  bool stopTicks_ = false;
  std::thread ticker_;

  // ---- clients ----
  size_t ClientOfUdp(const sockaddr_in& from) {
    // A linear search that skips gone entries. With entry 0 gone and a datagram coming from its
    // old address, the loop finds nothing and the sender becomes a new client at the end of the
    // vector.
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i].udp && !clients_[i].gone && SameAddress(clients_[i].address, from)) return i;
    }
    SClient client;
    client.udp = true;
    client.address = from;
    clients_.push_back(client);
    return clients_.size() - 1;
  }
  size_t ClientOfLink(TLink* link) {
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i].link == link && !clients_[i].gone) return i;
    }
    SClient client;
    client.link = link;
    clients_.push_back(client);
    return clients_.size() - 1;
  }
  // Registers a link at its first data, not at its accept, so a link that has sent nothing has no
  // entry here.
  size_t PathOfLink(TLink* link) {
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i].link == link && !paths_[i].gone) return i;
    }
    SPath path;
    path.link = link;
    paths_.push_back(path);
    return paths_.size() - 1;
  }

  // An empty message is dropped, which also covers an answer that failed to encode. For UDP the
  // index goes to the segmentation layer as its reference, and UdpSend turns it back into an
  // address for each packet.
  void SendToClient(size_t index, const std::vector<uint8_t>& bytes) {
    SClient& client = clients_[index];
    if (client.gone || bytes.empty()) return;
    if (client.udp) {
      udpSar_.TransmitMessage(index, bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    } else {
      tcp_.Write(client.link, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr, nullptr);
    }
  }

  // One whole message of client `index`: relayed, or answered by the stand-in.
  void HandleMessage(size_t index, const std::vector<uint8_t>& bytes) {
    CVoipSignalingMessageV2 message;
    const bool plain = !bytes.empty() && (bytes[0] & 1) == 0;
    const bool decoded =
        plain && message.Decode(kAnyMessage, bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    int32_t type = 0;
    std::string destination;
    if (decoded) {
      type = static_cast<int32_t>(message.m_tHeader.messagetype);
      // Each decoded message with a user name updates the entry, whatever its type, since Relay
      // finds its targets by this name. A message without one leaves the earlier name in place.
      if (!message.m_tHeader.username.empty()) clients_[index].name = message.m_tHeader.username;
      if (message.IsPresent(CVoipSignalingMessageV2::ieDestinationV1)) {
        destination = message.m_tDestinationV1.sDestination;
      }
    }
    if (decoded && IsSessionMessage(type)) {
      Relay(index, type, destination, bytes);
      return;
    }
    for (const auto& reply : server_.Receive(index, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      SendToClient(index, reply);
    }
  }

  // With clients 0 "a", 1 "b" and 2 "c", a message from 0 to "c" passes over 1 and stops at 2;
  // with no destination it takes 1, the first other live client, and keeps it. A destination that
  // no other live client bears leaves target at -1: the message is dropped and not recorded, with
  // no fallback to another client.
  void Relay(size_t index, int32_t type, const std::string& destination, const std::vector<uint8_t>& bytes) {
    int target = -1;
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (i == index || clients_[i].gone) continue;
      if (!destination.empty() && clients_[i].name == destination) {
        target = static_cast<int>(i);
        break;
      }
      if (target < 0 && destination.empty()) target = static_cast<int>(i);
    }
    if (target < 0) return;
    relayed_.push_back({clients_[index].name, clients_[static_cast<size_t>(target)].name, type});
    SendToClient(static_cast<size_t>(target), bytes);
  }

  // Must run under lock_ and after the segmentation layer has returned, because handling a message
  // transmits through the same layers. Each entry is moved out and erased before it is handled, so
  // the queue is consistent if handling adds to it.
  void DrainPending() {
    while (!pending_.empty()) {
      SPending next = std::move(pending_.front());
      pending_.erase(pending_.begin());
      HandleMessage(next.ref, next.bytes);
    }
    while (!pendingPath_.empty()) {
      SPending next = std::move(pendingPath_.front());
      pendingPath_.erase(pendingPath_.begin());
      // Recorded before it is passed on, so the record holds the message whether or not the
      // transmission works out.
      pathMessages_.push_back(next.bytes);
      const size_t target = PartnerOf(next.ref);
      pathSar_.TransmitMessage(target, next.bytes.data(), static_cast<uint32_t>(next.bytes.size()), false);
    }
  }

  // ---- calls' paths ----
  // The other link of the same relay path, or the link itself.
  size_t PartnerOf(size_t index) {
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (i != index && !paths_[i].gone && paths_[i].pathId >= 0 && paths_[i].pathId == paths_[index].pathId) {
        return i;
      }
    }
    return index;
  }
  // The channel byte of frames to `index`: the call index its partner
  // names in its own frames.
  uint8_t ChannelOf(size_t index) {
    // For a lone link the partner is the link itself, so it gets its own index back. If the
    // partner has sent no segmented frame yet, the link's own last index serves instead, and 0 if
    // there is none either.
    const size_t partner = PartnerOf(index);
    int channel = paths_[partner].lastIndex;
    if (channel < 0) channel = paths_[index].lastIndex;
    return static_cast<uint8_t>(channel < 0 ? 0 : channel & 0x3f);
  }

  void PathFrame(size_t index, const uint8_t* data, uint32_t length) {
    // A frame needs all three prefix bytes before the id and channel byte can be read; a shorter
    // one is ignored.
    if (length < kPathPrefix) return;
    SPath& path = paths_[index];
    // The id is big-endian: bytes 0x01 0x2c give 300. It is set from every frame, so a link can
    // move to another path, and it must be set before PartnerOf is asked.
    path.pathId = (data[0] << 8) | data[1];
    // A channel byte with both top bits clear, followed by at least one more byte, marks a
    // segment: 0x05 with data does, 0x85 does not, and neither does a bare three-byte frame.
    const bool segmented = (data[2] & 0xc0) == 0 && length > kPathPrefix;
    if (!segmented) {
      pathFrames_.push_back({static_cast<uint16_t>(path.pathId), std::vector<uint8_t>(data, data + length)});
      const size_t target = PartnerOf(index);
      // Sending starts at the third byte, so the partner gets the channel byte and the rest
      // without the path id; the record above keeps the whole frame.
      tcp_.Write(paths_[target].link, data + 2, length - 2, nullptr, nullptr, nullptr);
      return;
    }
    // Between 0 and 63, as the test above let through only bytes with the top two bits clear.
    // ChannelOf uses it for frames sent the other way.
    path.lastIndex = data[2];
    pathSar_.ReceiveMessage(index, nullptr, data, length);
  }

  // ---- callbacks ----
  static void UdpReceive(void* user, CAsyncUdp*, CAsyncUdp::Socket, int, const sockaddr_in& from,
                         const uint8_t* data, uint32_t length) {
    auto* p = static_cast<CPrivate*>(user);
    std::lock_guard<std::recursive_mutex> guard(p->lock_);
    const size_t index = p->ClientOfUdp(from);
    p->udpSar_.ReceiveMessage(index, nullptr, data, length);
    p->DrainPending();
  }
  // Errors are ignored at this level; a client that stops acknowledging is ended through UdpClosed
  // instead.
  static void UdpError(void*, CAsyncUdp*, CAsyncUdp::Socket, int, const char*) {}

  static int UdpSend(void* user, uint64_t ref, uint8_t* packet, uint32_t length) {
    auto* p = static_cast<CPrivate*>(user);
    if (ref >= p->clients_.size()) return 0;
    return p->udp_.SendTo(p->socket_, p->clients_[ref].address, packet, length, nullptr, nullptr) ? 1 : 0;
  }
  // The layer builds each segment with a three-byte prefix, of which the first two bytes are not
  // sent: a 534-byte frame goes out as 532 bytes. The length check keeps frame[2] inside the
  // buffer.
  static int PathSend(void* user, uint64_t ref, uint8_t* frame, uint32_t length) {
    auto* p = static_cast<CPrivate*>(user);
    if (ref >= p->paths_.size() || p->paths_[ref].gone || length < kPathPrefix) return 0;
    // Towards the client only the channel byte leads the segment.
    frame[2] = p->ChannelOf(ref);
    return p->tcp_.Write(p->paths_[ref].link, frame + 2, length - 2, nullptr, nullptr, nullptr) ? 1 : 0;
  }
  // The segmentation gave up on a UDP client (it stopped acknowledging, from
  // the retransmission cycle): its session ends, as a TCP client's does when
  // its link closes. What comes later from its address is a new client's,
  // which starts afresh (a new numbering, the key exchange, a logon).
  static void UdpClosed(void* user, uint64_t ref, uint32_t reason) {
    auto* p = static_cast<CPrivate*>(user);
    if (ref >= p->clients_.size() || p->clients_[ref].gone) return;
    ZORV_TRACE("[connserver] UDP client %llu (%s) gone: %s", static_cast<unsigned long long>(ref),
               p->clients_[ref].name.c_str(), CSarLayer::CloseReasonName(reason));
    p->clients_[ref].gone = true;
    p->server_.ClientGone(ref);
  }
  // A call's path ends with its TCP link.
  static void PathClosed(void*, uint64_t, uint32_t) {}
  // Only copies and queues the message. It runs inside ReceiveMessage, and answering from here
  // would transmit through the layer while it is still at work.
  static void UdpDeliver(void* user, uint64_t ref, void*, const uint8_t* message, uint32_t length, int) {
    static_cast<CPrivate*>(user)->pending_.push_back({ref, std::vector<uint8_t>(message, message + length)});
  }
  static void PathDeliver(void* user, uint64_t ref, void*, const uint8_t* message, uint32_t length, int) {
    static_cast<CPrivate*>(user)->pendingPath_.push_back({ref, std::vector<uint8_t>(message, message + length)});
  }

  // One handler serves all listeners, and the listen data given to Listen tells which kind a link
  // came in by. On a server link each data event is handled as one whole message, with no
  // segmentation layer between.
  static void TcpEvent(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, TLink* link,
                       const void* listenData, uint32_t listenDataLength, const void*, uint32_t, const void* data,
                       uint32_t length, uint32_t, uint32_t, int32_t) {
    auto* p = static_cast<CPrivate*>(context);
    const uint8_t listener =
        listenData != nullptr && listenDataLength == 1 ? *static_cast<const uint8_t*>(listenData) : 0;
    std::lock_guard<std::recursive_mutex> guard(p->lock_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (listener == kServerListener) {
      if (event == CZorvAsyncSocket::eData) {
        // The bytes are copied into a vector of their own, so handling does not depend on the
        // engine's buffer.
        const size_t index = p->ClientOfLink(link);
        p->HandleMessage(index, std::vector<uint8_t>(bytes, bytes + length));
      } else if (event == CZorvAsyncSocket::eClosed) {
        for (size_t i = 0; i < p->clients_.size(); ++i) {
          if (p->clients_[i].link != link || p->clients_[i].gone) continue;
          p->clients_[i].gone = true;
          p->server_.ClientGone(i);
        }
      }
    } else if (listener == kPathListener) {
      if (event == CZorvAsyncSocket::eData) {
        p->PathFrame(p->PathOfLink(link), bytes, length);
        p->DrainPending();
      } else if (event == CZorvAsyncSocket::eClosed) {
        for (SPath& path : p->paths_) {
          // Frames for this index are refused by PathSend from now on, and the former partner
          // becomes a lone link whose traffic comes back to it.
          if (path.link == link) path.gone = true;
        }
      }
    }
  }

  // The address is in network byte order. The kind travels as one byte of listen data and comes
  // back in TcpEvent; actual, when given, receives the port really bound, which matters if 0 was
  // asked for.
  bool Listen(uint16_t port, uint8_t kind, uint32_t address, uint16_t* actual, std::string* error) {
    TLink* link = nullptr;
    uint32_t code = 0, bound = 0;
    int32_t system = 0;
    if (!tcp_.AddListenSocket(port, &kind, 1, &link, 1, &address, &bound, &code, &system)) {
      if (error) *error = "TCP listen on port " + std::to_string(port) + ": " + CZorvAsyncSocket::GetErrorText(code, system);
      return false;
    }
    if (actual) *actual = static_cast<uint16_t>(bound);
    return true;
  }

  void Ticks() {
    std::unique_lock<std::mutex> wait(tickLock_);
    while (!stopTicks_) {
      // Waits at most one second; an early wake-up merely runs a cycle sooner.
      tick_.wait_for(wait, std::chrono::seconds(1));
      if (stopTicks_) break;
      // Released during the cycle so that Stop can set the flag meanwhile. A notification sent at
      // that point finds nobody waiting, but the loop condition sees the flag once the lock is
      // taken again.
      wait.unlock();
      {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        udpSar_.RetransmitCycle();
        pathSar_.RetransmitCycle();
        DrainPending();
      }
      wait.lock();
    }
  }
};

CConnectionServerNet::CConnectionServerNet(CConnectionServerStandIn& server)
    : p_(std::make_unique<CPrivate>(server)) {}

CConnectionServerNet::~CConnectionServerNet() { Stop(); }

bool CConnectionServerNet::Start(const SConfig& config, std::string* error) {
  // A second Start on a running server succeeds without looking at the new configuration; Stop
  // must come first for it to take effect.
  if (p_->running_) return true;
  p_->config_ = config;
  if (inet_pton(AF_INET, config.address.c_str(), &p_->address_) != 1) {
    if (error) *error = "not an IPv4 address: " + config.address;
    return false;
  }
  // Both layers are set up before any socket exists, because UdpReceive and TcpEvent feed them as
  // soon as traffic arrives.
  p_->udpSar_.Init(p_.get(), &CPrivate::UdpSend, &CPrivate::UdpClosed, &CPrivate::UdpDeliver, kDatagram,
                   kUdpRetransmitMs, kUdpRetries, kUdpOutstanding, 0);
  p_->pathSar_.Init(p_.get(), &CPrivate::PathSend, &CPrivate::PathClosed, &CPrivate::PathDeliver, kDatagram,
                    kPathRetransmitMs, kPathRetries, kPathOutstanding, kPathPrefix);
  uint32_t code = 0, system = 0;
  CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
  if (!p_->udp_.Init(CAsyncUdp::kModeSynchronous, &CPrivate::UdpReceive, &CPrivate::UdpError, p_.get(), 1,
                     CAsyncUdp::kPriorityNormal, &code, &system) ||
      !p_->udp_.CreateSocket(config.udpPort, &socket, 0, 1, Zorv::Net::Udp::kProtocolUdp, false, p_->address_,
                             &code, &system, &p_->udpPort_)) {
    if (error) *error = "UDP: " + CAsyncUdp::ErrorText(code, system);
    p_->udp_.Close();
    return false;
  }
  {
    // The socket receives from the moment it is made; its handler answers
    // through socket_ under the lock.
    std::lock_guard<std::recursive_mutex> guard(p_->lock_);
    p_->socket_ = socket;
  }
  uint32_t tcpCode = 0;
  int32_t tcpSystem = 0;
  bool ok = p_->tcp_.InitEx(&CPrivate::TcpEvent, p_.get(), &tcpCode, &tcpSystem) &&
            p_->Listen(config.tcpPort, kServerListener, p_->address_, &p_->tcpPort_, error);
  if (ok && config.serverPort443) ok = p_->Listen(kPathPort, kServerListener, p_->address_, nullptr, error);
  if (ok && !config.pathAddress.empty()) {
    uint32_t pathAddress = 0;
    ok = inet_pton(AF_INET, config.pathAddress.c_str(), &pathAddress) == 1 &&
         p_->Listen(kPathPort, kPathListener, pathAddress, nullptr, error);
  }
  // By now the UDP engine is running, so a failure of any TCP listener has to take both engines
  // down again. The ticker has not started and running_ is still false, so Stop would do nothing.
  if (!ok) {
    p_->tcp_.Exit();
    p_->udp_.Close();
    return false;
  }
  // The service's pushes go out at once, under the transport's lock.
  p_->server_.Service().SetSender([p = p_.get()](uint64_t client, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> guard(p->lock_);
    if (client >= p->clients_.size() || p->clients_[client].gone) return false;
    p->SendToClient(client, bytes);
    return true;
  });
  p_->stopTicks_ = false;
  p_->ticker_ = std::thread([this] { p_->Ticks(); });
  p_->running_ = true;
  return true;
}

// Does nothing unless Start succeeded, so the destructor can call it after an explicit Stop. The
// join and the engines' shutdown happen without lock_, since the ticker and the callbacks take
// that lock and could not finish if it were held here. Records and client entries stay readable
// afterwards.
void CConnectionServerNet::Stop() {
  if (!p_->running_) return;
  p_->running_ = false;
  p_->server_.Service().SetSender(nullptr);
  {
    std::lock_guard<std::mutex> guard(p_->tickLock_);
    p_->stopTicks_ = true;
  }
  p_->tick_.notify_all();
  p_->ticker_.join();
  p_->tcp_.Exit();
  p_->udp_.Close();
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->udpSar_.CloseAll();
  p_->pathSar_.CloseAll();
}

sockaddr_in CConnectionServerNet::UdpAddress() const { return MakeAddress(p_->address_, p_->udpPort_); }
sockaddr_in CConnectionServerNet::TcpAddress() const { return MakeAddress(p_->address_, p_->tcpPort_); }

std::vector<std::string> CConnectionServerNet::Clients() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  std::vector<std::string> names;
  // Gone clients are listed too, so a position in the result equals the client's index.
  for (const auto& client : p_->clients_) names.push_back(client.name);
  return names;
}

std::vector<CConnectionServerNet::SRelayed> CConnectionServerNet::Relayed() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->relayed_;
}

std::vector<CConnectionServerNet::SPathFrame> CConnectionServerNet::PathFrames() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->pathFrames_;
}

std::vector<std::vector<uint8_t>> CConnectionServerNet::PathMessages() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->pathMessages_;
}

// A query id of 0 means none, and then the success envelope is left out as well, as both are added
// in the same branch. The result is empty if encoding fails.
std::vector<uint8_t> CConnectionServerNet::LegacyMessage(int32_t type, const std::string& user,
                                                         const std::string& destination, uint32_t queryId) {
  CVoipSignalingMessageV2 message;
  message.Clear();
  message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
  message.m_tHeader.username = user;
  message.SetPresent(CVoipSignalingMessageV2::ieHeaderV2);
  if (queryId != 0) {
    message.m_tQueryIdV1.queryid = queryId;
    message.SetPresent(CVoipSignalingMessageV2::ieQueryIdV1);
    const auto envelope = CConnectionServerStandIn::MakeEnvelope(true, "", nullptr);
    message.m_tBinaryDataV1.Set(envelope.data(), envelope.size());
    message.SetPresent(CVoipSignalingMessageV2::ieBinaryDataV1);
  }
  if (!destination.empty()) {
    message.m_tDestinationV1.sDestination = destination;
    message.SetPresent(CVoipSignalingMessageV2::ieDestinationV1);
  }
  if (!message.Encode(kAnyMessage, 0, false)) return {};
  return {message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength};
}

int32_t CConnectionServerNet::LegacyMessageType(const std::vector<uint8_t>& bytes) {
  CVoipSignalingMessageV2 message;
  if (!message.Decode(kAnyMessage, bytes.data(), static_cast<uint32_t>(bytes.size()),
                      false)) {
    return -1;
  }
  return static_cast<int32_t>(message.m_tHeader.messagetype);
}

// The links are collected under the lock but closed outside it, so a TcpEvent waiting for lock_
// can go on. Entries are not marked gone here; the closing event does that.
void CConnectionServerNet::CloseTcpLinks() {
  std::vector<TLink*> links;
  {
    std::lock_guard<std::recursive_mutex> guard(p_->lock_);
    for (const auto& client : p_->clients_) {
      if (!client.udp && !client.gone) links.push_back(client.link);
    }
    for (const auto& path : p_->paths_) {
      if (!path.gone) links.push_back(path.link);
    }
  }
  for (TLink* link : links) p_->tcp_.CloseConnection(link, nullptr, nullptr);
}

}  // namespace Zorv::ConnServer
