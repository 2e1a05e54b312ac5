/*
 * Joins two facades in one process through a shared queue in place of sockets. What one side's
 * link sends becomes a datagram for the other, and it waits until Pump hands it to the receiving
 * facade, oldest first. Configure gives a side its server address and a ready NAT result, so it
 * belongs before traffic that needs the public addresses. The queue and the lost counter have
 * their own mutex, while Configure and Pump call the facades under the framework lock.
 */
#include "p2p/session/InMemoryP2PNetwork.h"

#include <arpa/inet.h>

#include <deque>
#include <mutex>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/P2PInterface.h"

namespace {

// Takes host order and stores network order, so callers can write 0x0AFF0001 for 10.255.0.1.
sockaddr_in At(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

constexpr uint32_t kServer = 0x0AFF0001;  // 10.255.0.1
constexpr uint16_t kServerPort = 3000;
constexpr uint16_t kClientPort = 5000;
// Side 0 gets 0xC6336401 and side 1 gets 0xC6336402; the port is the same for both, so the address
// alone tells them apart.
uint32_t PublicOf(int side) { return 0xC6336401 + static_cast<uint32_t>(side); }  // 198.51.100.1 and .2

bool Same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

struct SDatagram {
  int side;  // the receiving side
  sockaddr_in from;
  std::vector<uint8_t> bytes;
  // 1 for data by way of the connection server, 0 for data on the direct path; Pump passes it on
  // unchanged.
  int reassembled;
};

}  // namespace

class CInMemoryP2PNetwork::CPrivate {
 public:
  class CLink final : public IP2PLink {
   public:
    CLink(CPrivate& net, int side) : net_(net), side_(side) {}
    bool Init(const std::string&, IP2PLinkOwner* owner, IP2PLinkSlots*, uint32_t type) override {
      owner_ = owner;
      type_ = type;
      return true;
    }
    void Shutdown() override {}
    uint32_t GetConnectionType() override { return type_; }
    void SetConnectionType(uint32_t type) override { type_ = type; }
    bool SetConnectionServerAddress(const sockaddr_in&, const std::string&, const char*, const char*) override {
      return true;
    }
    bool SendTo(int callId, const sockaddr_in& to, const uint8_t* bytes, uint32_t length, bool, bool, int,
                std::string*) override {
      const int other = 1 - side_;
      // Copied because the datagram stays queued after this call, when the caller's buffer may be
      // gone.
      std::vector<uint8_t> data(bytes, bytes + length);
      // No server logic runs: the message goes straight to the other side, with the server's
      // address as its source, as if relayed.
      if (callId == kConnectionServerId) {
        net_.Queue({other, At(kServer, kServerPort), std::move(data), 1});
      } else if (Same(to, At(PublicOf(other), kClientPort))) {
        net_.Queue({other, At(PublicOf(side_), kClientPort), std::move(data), 0});
      } else {
        // Any other target, such as a private address, is counted and dropped. The call still
        // returns true, so the sender cannot tell, and Lost is the way to notice.
        net_.CountLost();
      }
      return true;
    }
    void ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length, int,
                        int) override {
      if (owner_) owner_->P2PLink_Data(link, tag, from, bytes, length, 1, 0);
    }
    void CloseConnection(int, bool) override {}
    bool DelListenSocket(uint64_t, bool) override { return true; }
    void ClaimPSTNCommunicationPath(int) override {}
    void ClearPSTNCommunicationPath(int) override {}
    void ClosePSTNCommunicationPath(int) override {}
    uint64_t GetTcpLinkHandle() override { return 0; }
    bool GetLocalListeningPort(uint16_t& port) override {
      port = kClientPort;
      return true;
    }
    void SetPreferredPort(int) override {}
    bool ClaimInternalSourcePort(uint64_t&, uint16_t&, std::string&) override { return false; }
    // Nothing is detected in this network; the NAT result comes from Configure instead.
    CP2PDetection* Detection() override { return nullptr; }
    IP2PLinkOwner* Owner() const { return owner_; }

   private:
    CPrivate& net_;
    int side_;
    IP2PLinkOwner* owner_ = nullptr;
    uint32_t type_ = kUdp;
  };

  explicit CPrivate(Zorv::Platform::IClock* clock)
      : links{CLink(*this, 0), CLink(*this, 1)},
        facades{std::make_unique<CP2PInterface>(&links[0], nullptr, clock),
                std::make_unique<CP2PInterface>(&links[1], nullptr, clock)} {}

  void Queue(SDatagram datagram) {
    std::lock_guard guard(mutex);
    queue.push_back(std::move(datagram));
  }
  void CountLost() {
    std::lock_guard guard(mutex);
    ++lost;
  }
  // The mutex is held just to take one datagram out. Delivery happens after its release, so a
  // facade can queue a reply through SendTo without locking the mutex twice.
  bool Next(SDatagram& datagram) {
    std::lock_guard guard(mutex);
    if (queue.empty()) return false;
    datagram = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  // The links must stay declared before the facades, which are built with pointers to them:
  // members are destroyed in reverse order, so the links outlive their users.
  CLink links[2];
  std::unique_ptr<CP2PInterface> facades[2];
  mutable std::mutex mutex;
  std::deque<SDatagram> queue;
  size_t lost = 0;
};

CInMemoryP2PNetwork::CInMemoryP2PNetwork(Zorv::Platform::IClock* clock) : p_(std::make_unique<CPrivate>(clock)) {}

CInMemoryP2PNetwork::~CInMemoryP2PNetwork() {
  // Done while the links and the queue still exist, so anything sent during the shutdown still
  // finds them.
  for (auto& facade : p_->facades) facade->Shutdown();
}

CP2PInterface& CInMemoryP2PNetwork::Facade(int side) { return *p_->facades[side]; }

void CInMemoryP2PNetwork::Configure(int side, uint32_t natType) {
  Zorv::Ng::CFrameworkLock lock;
  CP2PInterface& facade = Facade(side);
  facade.SetConnectionServerAddress(At(kServer, kServerPort), side == 0 ? "anna" : "ben", nullptr, nullptr);
  P2PResult nat;
  nat.type = RT_NAT;
  nat.code = P2P_OK;
  // This is the address SendTo compares its target with, so a change to one needs the same change
  // to the other, or direct datagrams count as lost.
  nat.publicAddress = At(PublicOf(side), kClientPort);
  nat.natType = natType;
  facade.CBResultHandler(nat);
}

size_t CInMemoryP2PNetwork::Pump() {
  size_t delivered = 0;
  SDatagram datagram;
  // Replies queued during a delivery are taken by the same loop and counted too, so Pump returns
  // when the queue is empty. Two sides that answered each other without end would keep it running.
  while (p_->Next(datagram)) {
    // Taken anew for each datagram, which lets other threads have the lock between deliveries.
    Zorv::Ng::CFrameworkLock lock;
    p_->facades[datagram.side]->CBDataHandler(0, kClientPort, datagram.from, datagram.bytes.data(),
                                              static_cast<uint32_t>(datagram.bytes.size()), datagram.reassembled, 0);
    ++delivered;
  }
  return delivered;
}

size_t CInMemoryP2PNetwork::Lost() const {
  std::lock_guard guard(p_->mutex);
  return p_->lost;
}
