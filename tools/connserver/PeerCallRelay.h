// CPeerCallRelay: the service's side of calls between users, as the
// connection-server stand-in carries them, with the service's
// peer-to-peer proxy and its echo user.
//
// Attached to the stand-in's sessions (CServiceSessions), it takes the call
// messages of calls between users: a SessionStart (301) to a user
// (any destination type but PSTN) and every SessionStartResponse,
// CallRinging, CallConnected, SessionEnd, SessionEndResponse, CallHold,
// CallResume and SessionMediaInfo (302 to 308, 311) that a client sends as a
// peer message. Each goes to the client logged on as the user the message
// names (its UsernameV1, or the destination of a SessionStart), with the
// peer flag kept and the sender's client identifier (the service's id and
// the sender's session number) in place of the one the sender named. A
// SessionStart to a user who is not logged on is answered with result 7
// (to an unknown user: 3). Other messages of these types (a telephone
// call's, to the gateway) go on to the handler that was there before.
//
// The proxy: a call whose caller asks for it (UseP2PProxyV1, the second
// attempt after no direct path came up) or whose caller is behind a
// symmetric NAT (the connection type its SessionStart announces) goes
// through the service's proxy: two UDP sockets of the relay's own, one
// facing each client; each learns its client's address from the first
// datagram and forwards everything to the other client from the other
// socket. The SessionStart and its answer travel with the public address
// of the socket facing the receiver in their media description and with
// UseP2PProxyV1 naming the path. A path goes with the call's SessionEnd (as
// far as the service sees it) or at Stop.
//
// The echo user ("echo123" unless set otherwise): its calls are answered
// by the relay itself as a SIP client of the service would (no key
// exchange, plain media): accepted, ringing and connected at once, and
// every media datagram and test message sent back to where it came from,
// addressed to the caller's call. A test can make it send signalling on the
// call's path too, as a peer of that call may send anything there.
//
//   CPeerCallRelay relay;
//   relay.Start("127.0.0.12", &error);
//   gateway.Attach(server.Service());   // first: the relay passes telephone calls on
//   relay.Attach(server.Service());
//
// Threads: one thread serves the proxy's and the echo's sockets; handlers
// run on the sessions' threads under the sessions' lock and take the
// relay's lock inside it; the relay's thread never calls the sessions.
// Every operation is safe from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

class CServiceSessions;

class CPeerCallRelay {
 public:
  static constexpr uint32_t kConnectionServerId = 1;

  struct SRelayed {
    std::string from;
    std::string to;
    int32_t type = 0;
    bool proxied = false;
  };
  struct SProxyPath {
    std::string caller;
    std::string callee;
    uint32_t callerCallId = 0;
    uint16_t pathId = 0;
    uint64_t toCallee = 0;  // datagrams forwarded
    uint64_t toCaller = 0;
    bool closed = false;
  };
  struct SEchoCall {
    std::string caller;
    uint32_t callerCallId = 0;
    uint64_t echoed = 0;        // media datagrams sent back
    uint64_t testMessages = 0;  // answered
    bool ended = false;
  };

  CPeerCallRelay();
  ~CPeerCallRelay();
  CPeerCallRelay(const CPeerCallRelay&) = delete;
  CPeerCallRelay& operator=(const CPeerCallRelay&) = delete;

  // The echo's socket on a free port of `address` (the proxy's sockets are
  // opened there too), and the relay's thread.
  bool Start(const std::string& address, std::string* error = nullptr);
  void Stop();
  // Takes the call messages of `sessions` (which must outlive Stop).
  void Attach(CServiceSessions& sessions);
  void SetEchoUser(const std::string& user);
  // A call between users offers only these codecs (vocoder types), in the
  // caller's order: the relay drops the others from the SessionStart on its
  // way, so that a measurement can hold a call to one codec. Empty (the
  // default): offers go through as they are.
  void SetOfferedCodecs(const std::vector<int16_t>& codecs);
  // The echo user sends `message` (a legacy signalling buffer, its flags
  // byte first) on the path of every echo call whose caller's datagrams it
  // has seen, as the peer layer's segmentation carries signalling between
  // clients. The number of calls it went to.
  int SendOnEchoCalls(const std::vector<uint8_t>& message);
  // Echo-call signalling the callers have not acknowledged yet.
  uint32_t UnacknowledgedEchoSignalling() const;

  std::vector<SRelayed> Relayed() const;
  std::vector<SProxyPath> Paths() const;
  std::vector<SEchoCall> EchoCalls() const;
  // Proxy paths open now (their sockets).
  size_t OpenPaths() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
