// CGatewayStandIn: the service's PSTN gateway as a client's telephone call
// meets it through the connection-server stand-in.
//
// Attached to the stand-in's sessions (CServiceSessions), it takes the
// call messages of a logged-on client: a SessionStart (301) to a number is
// answered, by the script, with a SessionStartResponse (302) that carries
// the gateway's media address, its codec (G.711 A-law unless the script
// names another vocoder type) and the media
// encryption (AES master key); then, on the gateway's own clock, with
// CallRinging (303) and, after the ringing time, CallConnected (304) — or
// with a SessionEnd (305) for a busy number or one nobody answers. A
// client's SessionEnd is answered with a SessionEndResponse (306) when it
// asks for one; the gateway's own SessionEnd (Hangup) waits for the
// client's 306. DTMF arrives as signalling (GatewayInfo 318) or in the
// audio, where the gateway's tone detector and spandsp's DTMF receiver (an
// independent one) listen side by side; all three are kept per call.
//
// Media: the gateway's UDP socket receives the call's RTP, deciphers it as
// an independent peer would (libsrtp2, AES counter mode without
// authentication, keyed with the client's media master key of its logon
// and the shared master salt), decodes the A-law samples it keeps and
// listens to for DTMF, and echoes every payload back, enciphered under its
// own SSRC and sequence, to the address it came from. Asked to
// (ServeTcpMedia), it also takes the media a client connected over TCP
// sends: a link to port 443 of the media address, one RTP packet a frame in
// the link framing, echoed on the same link.
//
//   CConnectionServerStandIn server;  server.EnableService(accounts);
//   CGatewayStandIn gateway;
//   gateway.Start("127.0.0.9", salt, &error);
//   gateway.Attach(server.Service());
//   ... a client dials; gateway.Calls() tells what happened ...
//
// Each call gets a UDP media socket of its own (its answer names it), so
// that two calls at once, a local conference say, keep their media apart.
// The shared media socket (MediaAddress) and the TCP path serve the latest
// call not ended yet.
//
// Threads: one thread serves the media sockets and the scripted steps;
// handlers run on the sessions' threads under the sessions' lock and take
// the gateway's lock inside it; the gateway's thread never holds its own
// lock while it pushes to the sessions. Every operation is safe from any
// thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

class CServiceSessions;

class CGatewayStandIn {
 public:
  enum class EOutcome { kAnswer, kBusy, kNoAnswer };
  struct SScript {
    EOutcome outcome = EOutcome::kAnswer;
    uint32_t ringingAfterMs = 50;  // from the start's answer to CallRinging
    uint32_t ringingMs = 300;      // from CallRinging to the answer (or to the end of a call nobody answers)
    int16_t codec = 1;             // the vocoder type offered (1 G.711 A-law, 16 G.729A): the echo carries any
    // The echo under the SSRC the client's packets carry instead of the
    // gateway's own: what a client reads behind a VTP proxy, which passes
    // the payload and a sequence byte on but no SSRC.
    bool echoUnderClientSsrc = false;
    // The price the start's answer names (millionths of the currency; a
    // negative tariff: none, as the gateway's own calls go).
    int64_t setupCharge = 0;
    int64_t tariff = -1;
  };
  // One media datagram as it came (for timing a call's audio stage by stage).
  struct SArrival {
    int64_t atUs = 0;  // steady clock, microseconds
    uint16_t sequence = 0;
    std::vector<uint8_t> payload;  // deciphered
  };
  struct SCall {
    std::string user;
    std::string number;
    uint32_t clientCallId = 0;
    bool answered = false;
    bool endedByClient = false;
    uint32_t clientEndCause = 0;
    bool endResponseSent = false;      // to the client's SessionEnd
    bool endResponseReceived = false;  // to the gateway's SessionEnd
    std::string dtmfSignalled;
    std::string dtmfInBand;             // the gateway's tone detector
    std::string dtmfInBandIndependent;  // spandsp's receiver, on the same audio
    uint32_t packetsIn = 0;       // media datagrams deciphered
    uint32_t packetsInTcp = 0;    // of those, the ones that came on the TCP path
    uint32_t packetsEchoed = 0;
    uint32_t undecipherable = 0;  // media the gateway could not read
    uint32_t payloadType = 0;     // of the last media datagram
    int64_t lastMediaMs = 0;      // when the last one came (steady clock, ms; 0: none yet)
    std::vector<int16_t> heard;   // what the client sent, decoded (the first minute; A-law only)
    std::vector<SArrival> arrivals;  // the first minute's datagrams, any codec
  };

  CGatewayStandIn();
  ~CGatewayStandIn();
  CGatewayStandIn(const CGatewayStandIn&) = delete;
  CGatewayStandIn& operator=(const CGatewayStandIn&) = delete;

  // The shared media socket on a free port of `address` (the calls' own
  // take further ports of it), and the gateway's thread; `masterSalt` (14
  // bytes) is the one every side of a call uses.
  bool Start(const std::string& address, const std::vector<uint8_t>& masterSalt, std::string* error = nullptr);
  void Stop();
  // After Start: also listens on TCP port 443 of the media address (root,
  // or the capability to bind low ports, is needed).
  bool ServeTcpMedia(std::string* error = nullptr);
  sockaddr_in MediaAddress() const;
  // Takes the call messages of `sessions` (which must outlive Stop).
  void Attach(CServiceSessions& sessions);
  void SetScript(const SScript& script);

  // The far party hangs up the live call of `user` with `cause`; false
  // when that user has none.
  bool Hangup(const std::string& user, uint32_t cause);

  std::vector<SCall> Calls() const;
  // As Calls() without `heard` and `arrivals`: cheap enough to ask every
  // millisecond (copying a minute of media under the gateway's lock each
  // time holds up the gateway's own threads, the calls' media among them).
  std::vector<SCall> CallStates() const;
  // The steady clock as lastMediaMs counts it (CLOCK_MONOTONIC, so another
  // process on this machine reads the same time).
  static int64_t NowMs();
  static int64_t NowUs();

  // For tests: the tone detector on 8 kHz samples (the digits it heard,
  // each once per tone).
  static std::string DetectDtmf(const std::vector<int16_t>& samples);
  static int16_t DecodeALaw(uint8_t value);

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
