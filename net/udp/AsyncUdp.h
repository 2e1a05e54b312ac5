// The UDP socket engine of the peer-to-peer transport: any number of UDP
// (or raw IPv4) sockets of one owner, every datagram that arrives on them
// handed to a receive callback with the socket, its local port and the
// sender.
//
// Two modes, chosen at Init, both on the completion layer (net/io):
//  - asynchronous (0): a pool of worker threads serves every socket; each
//    socket keeps the given number of receives in flight; a send copies the
//    datagram and completes later;
//  - synchronous (other values): each socket keeps one receive in flight,
//    so its datagrams reach the callback one after the other, on threads
//    at the priority given at Init (time-critical for media); when a
//    receive completes, what else waits on the socket is handed over at
//    once, before the next receive starts; a send goes out at once or
//    fails with code 4 when the socket cannot take it now.
// It also resolves host names to IPv4 socket addresses, formats addresses,
// picks free ports and lists the machine's IPv4 addresses.
//
//   CAsyncUdp udp;
//   udp.Init(1, &OnData, &OnStopped, this, 0, CAsyncUdp::kPriorityTimeCritical, &code, &system);
//   udp.CreateSocket(0, &socket, 0, 1, Zorv::Net::Udp::kProtocolUdp, false, 0, &code, &system, &port);
//   udp.SendTo(socket, peer, bytes, length, &code, &system);
//   udp.Close();
//
// Threading: every method may be called from any thread, except Close,
// which must not run on one of the engine's own threads (a callback). The
// callbacks run on those threads, concurrently with the owner's calls and
// with each other; the owner serialises its own state. All error
// out-parameters may be null.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAsyncUdp {
 public:
  // A socket of the engine.
  using Socket = uint64_t;
  static constexpr Socket kNoSocket = 0;

  // Error codes, named by ErrorText.
  enum EError : uint32_t {
    kNoError = 0,
    kAlreadyInitialized = 1,
    kStartupFailed = 2,
    kSendFailed = 3,
    kWouldBlock = 4,
    kCompletionPortFailed = 5,
    kWorkerThreadFailed = 6,
    kNotInitialized = 7,
    kSocketFailed = 8,
    kBindFailed = 9,
    kReceiveFailed = 10,
    kShuttingDown = 11,
    kHostNameFailed = 12,
    kSocketOptionFailed = 13,
    kNotInSyncMode = 14,
  };

  static constexpr int kModeAsynchronous = 0;
  static constexpr int kModeSynchronous = 1;
  // Thread priorities as the owners give them.
  static constexpr int kPriorityNormal = 0;
  static constexpr int kPriorityTimeCritical = 15;
  // Largest datagram taken by a receive in each mode; a larger one is
  // dropped and the socket goes on.
  static constexpr uint32_t kAsyncReceiveSize = 4096;
  static constexpr uint32_t kSyncReceiveSize = 5120;
  static constexpr uint32_t kMaxWorkers = 16;
  // Ports tried for a socket created with port 0.
  static constexpr uint32_t kBindAttempts = 101;

  // One row of the machine's IPv4 address table (addresses in network
  // order, as the system's rows have them).
  struct SAddressRow {
    uint32_t address = 0;
    uint32_t interfaceIndex = 0;
    uint32_t mask = 0;
    uint32_t broadcast = 0;
    uint32_t reassemblySize = 0;
    uint16_t type = 0;
  };

  using ReceiveCallback = void (*)(void* user, CAsyncUdp* instance, Socket socket, int localPort,
                                   const sockaddr_in& from, const uint8_t* data, uint32_t length);
  // A socket stopped; localPort is -1 when the reader of a synchronous
  // socket reports.
  using ErrorCallback = void (*)(void* user, CAsyncUdp* instance, Socket socket, int localPort, const char* text);

  CAsyncUdp();
  virtual ~CAsyncUdp();
  CAsyncUdp(const CAsyncUdp&) = delete;
  CAsyncUdp& operator=(const CAsyncUdp&) = delete;

  // `workers` 0: twice the processors, at most 16 (asynchronous mode).
  bool Init(int mode, ReceiveCallback receive, ErrorCallback error, void* user, uint32_t workers, int priority,
            uint32_t* errorCode, uint32_t* systemError);
  // Closes every socket, waits for every callback and buffer, stops the
  // threads. True also when not initialised. The engine can be initialised
  // again.
  bool Close();

  // `localAddress` in network order, 0 any; `receives` in flight
  // (asynchronous mode, at least 1); a receive buffer above 8192 bytes is
  // set exactly or the creation fails with code 13.
  bool CreateSocket(uint16_t localPort, Socket* socket, uint32_t receiveBufferSize, uint32_t receives, int protocol,
                    bool reuseAddress, uint32_t localAddress, uint32_t* errorCode, uint32_t* systemError,
                    uint16_t* boundPort);
  bool CloseSocket(Socket socket, uint32_t* errorCode, uint32_t* systemError);
  bool SendTo(Socket socket, const sockaddr_in& to, const void* data, uint32_t length, uint32_t* errorCode,
              uint32_t* systemError);

  static std::string ErrorText(uint32_t code, uint32_t systemError);
  // The table built by Init: every address but 0.0.0.0 and 127.0.0.1.
  std::vector<SAddressRow> GetLocalAddressTable() const;
  // A port from 10000 to 65534 from the secure random source; 0 when not
  // initialised.
  uint16_t PickLocalPort();

  bool IsInitialized() const;

 protected:
  // The first and second virtual operations: the callbacks go through them.
  // OnError drops the call while the engine is closing or not initialised.
  virtual void OnReceive(Socket socket, int localPort, const sockaddr_in& from, const uint8_t* data, uint32_t length);
  virtual void OnError(Socket socket, int localPort, const char* text);

 private:
  class CPrivate;
  friend class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

// "host" or a dotted address, and a port: the first IPv4 address the
// system's resolution gives. False with code 12 and the resolver's result.
bool ResolveHostToSockAddr(const char* host, uint16_t port, sockaddr_in& address, uint32_t* errorCode,
                           uint32_t* systemError);
// The port (host order) and the dotted address. Always true.
bool SockAddrToAddressAndPort(const sockaddr_in& address, uint16_t& port, std::string& dotted);
