// The PSTN gateway stand-in on the service's sessions in-process: what a
// client's call messages get back, by script; its media echo, checked with
// libsrtp2 on the client's side; its tone detector.
#include "tools/connserver/GatewayStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>

#include "net/client/ZorvAsyncSocket.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ServiceSessions.h"
#include "tools/connserver/ServiceTestClient.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::ConnServer {
namespace {

using M = CVoipSignalingMessageV2;
using Platform::Eventually;
using std::chrono::seconds;

// The id both Dial and Message put in the client's messages with the initiator flag set; the
// gateway's answer must bring the same number back with that flag cleared.
constexpr uint32_t kClientCallId = 7;
// The 14-byte master salt, given to the gateway at Start and to each CSrtp. Both ends must use the
// same bytes, because the media keys are derived from key and salt together.
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// A DTMF digit's two tones (amplitude 0.25 of full scale each), `ms` long,
// then `gapMs` of silence, at 8 kHz.
void AddDigit(std::vector<int16_t>& samples, char digit, uint32_t ms = 100, uint32_t gapMs = 100) {
  static const std::string kKeys = "123A456B789C*0#D";
  static constexpr double kRows[4] = {697, 770, 852, 941};
  static constexpr double kColumns[4] = {1209, 1336, 1477, 1633};
  // The place in kKeys gives both tones: '8' is at 9, so row 9 / 4 = 2 (852 Hz) and column 9 % 4 =
  // 1 (1336 Hz). The digit must be one of the sixteen keys, as the result is used as an index
  // without a check.
  const size_t at = kKeys.find(digit);
  // Eight samples make a millisecond at 8 kHz, so the default 100 ms is 800 samples.
  for (uint32_t i = 0; i < ms * 8; ++i) {
    const double t = i / 8000.0;
    const double value = 0.25 * std::sin(2 * std::numbers::pi * kRows[at / 4] * t) +
                         0.25 * std::sin(2 * std::numbers::pi * kColumns[at % 4] * t);
    // The two sines together peak at half of full scale, about 16383, so the cast cannot overflow.
    samples.push_back(static_cast<int16_t>(value * 32767));
  }
  // The silence ends the tone, which is what lets the same digit pressed again count as a second
  // one.
  samples.insert(samples.end(), gapMs * 8, 0);
}

// The cases limit the detector from both sides: it must find all sixteen tone pairs and tell two
// presses from one, yet report nothing for a long press's remainder, a lone tone or silence.
TEST(GatewayStandInTest, ToneDetectorHearsEachDigitOnce) {
  const struct {
    const char* name;
    std::vector<int16_t> samples;
    std::string expected;
  } cases[] = {
      {"every key", [] { std::vector<int16_t> s; for (char d : std::string("123A456B789C*0#D")) AddDigit(s, d); return s; }(),
       "123A456B789C*0#D"},
      {"a long press is one digit", [] { std::vector<int16_t> s; AddDigit(s, '5', 600); return s; }(), "5"},
      {"a repeated digit after a pause counts twice", [] { std::vector<int16_t> s; AddDigit(s, '7'); AddDigit(s, '7'); return s; }(), "77"},
      {"a single tone is no digit",
       [] {
         std::vector<int16_t> s;
         // One second of 1000 Hz, a frequency between the highest row tone (941) and the lowest
         // column tone (1209).
         for (int i = 0; i < 8000; ++i) s.push_back(static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * i / 8000.0)));
         return s;
       }(),
       ""},
      {"silence", std::vector<int16_t>(8000, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CGatewayStandIn::DetectDtmf(c.samples), c.expected) << c.name;
}

TEST(GatewayStandInTest, ALawValuesOfTheStandard) {
  // G.711 A-law: 0xd5 and 0x55 are the smallest steps either side of zero,
  // 0xaa and 0x2a the largest.
  EXPECT_EQ(CGatewayStandIn::DecodeALaw(0xd5), 8);
  // A-law has no code for zero: the two smallest codes decode to 8 and -8.
  EXPECT_EQ(CGatewayStandIn::DecodeALaw(0x55), -8);
  // A-law bytes travel XORed with 0x55, so 0xaa becomes 0xff: sign bit set for positive, segment
  // 7, step 15, which gives (15 * 16 + 264) * 64 = 32256. 0x2a differs in the sign bit alone.
  EXPECT_EQ(CGatewayStandIn::DecodeALaw(0xaa), 32256);
  EXPECT_EQ(CGatewayStandIn::DecodeALaw(0x2a), -32256);
}

// The service with the gateway, and a client of it played by the test.
class CGatewayBench {
 public:
  // Brings the bench to the point where the client can dial: the account exists before the logon,
  // the sender is in place before a call can cause a push, and the media key is picked out of the
  // logon's replies. Checks here are EXPECT, since gtest's ASSERT macros cannot return from a
  // constructor.
  CGatewayBench() : client(service, 1000, "anna") {
    SServiceAccount anna;
    anna.userName = "anna";
    anna.password = "s3cret";
    service.SetAccounts({anna});
    // Pushes also come from the gateway's own thread, so the list is filled under the mutex. The
    // bytes are kept as they were sent and are opened later by the client.
    service.SetSender([this](uint64_t, const std::vector<uint8_t>& bytes) {
      std::lock_guard lock(mutex);
      pushed.push_back(bytes);
      return true;
    });
    std::string error;
    EXPECT_TRUE(gateway.Start(TestPeers::PickLoopbackAddress(), kSalt, &error)) << error;
    gateway.Attach(service);
    EXPECT_TRUE(client.KeyExchange());
    for (const M& reply : client.Logon("s3cret")) {
      if (reply.m_tHeader.messagetype == M::mtLogonResponse && reply.IsPresent(M::ieCryptoKeyV1)) {
        // Copies just the bytes that length declares. Without a logon response that carries a key,
        // mediaKey stays empty.
        mediaKey.assign(reply.m_tCryptoKeyV1.key.begin(), reply.m_tCryptoKeyV1.key.begin() + reply.m_tCryptoKeyV1.length);
      }
    }
  }
  // Stopping here, before the members go, matters: pushed and mutex are destroyed ahead of the
  // gateway, and its thread could otherwise still call the sender that uses them. The sessions
  // must outlive Stop as well.
  ~CGatewayBench() { gateway.Stop(); }

  // Starts the call and returns what the service answers at once; ringing, connection and a later
  // SessionEnd arrive through the sender into pushed instead.
  std::vector<M> Dial() {
    M start;
    start.m_tHeader.messagetype = M::mtSessionStart;
    start.SetPresent(M::ieCallIdV1);
    start.m_tCallIdV1 = {true, kClientCallId};
    start.SetPresent(M::ieDestinationV1);
    start.m_tDestinationV1 = {M::ptPSTN, "31201234567"};
    return client.Send(start);
  }
  // The types the service pushed so far (opened as the client does).
  std::vector<uint32_t> PushedTypes() {
    std::lock_guard lock(mutex);
    std::vector<uint32_t> types;
    // Opens the whole list from its beginning, and nothing is removed from it, so the result is
    // the full history. Tests can therefore wait for a size and then compare the complete order.
    for (const M& message : client.Open(pushed)) types.push_back(message.m_tHeader.messagetype);
    return types;
  }
  // Builds a message for the call that Dial started. With responseRequired set, a SessionEnd asks
  // for a SessionEndResponse.
  M Message(uint32_t type, bool responseRequired = false) {
    M message;
    message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
    message.SetPresent(M::ieHeaderV2);
    message.SetPresent(M::ieCallIdV1);
    message.m_tCallIdV1 = {true, kClientCallId};
    if (responseRequired) message.SetPresent(M::ieResponseRequiredV1);
    return message;
  }

  // Declared ahead of the gateway and the client, so that it is built before both and destroyed
  // after them.
  CServiceSessions service;
  CGatewayStandIn gateway;
  CServiceTestClient client;
  std::vector<uint8_t> mediaKey;
  // Guards pushed, which the sender fills while the test's thread reads.
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> pushed;
};

TEST(GatewayStandInTest, AnsweredCallCarriesTheMediaAddressCodecAndEncryptionThenRingsAndConnects) {
  CGatewayBench bench;
  ASSERT_EQ(bench.mediaKey.size(), 16u);
  // The key the client took from its logon must be the one the service holds for this user, or the
  // two ends of the media would not understand each other.
  EXPECT_EQ(bench.mediaKey, bench.service.MediaKey("anna"));
  // The values follow SScript's field order: ringing 10 ms after the answer, connection 50 ms
  // after that. The codec stays at its default, 1, which the answer is checked for below.
  bench.gateway.SetScript({CGatewayStandIn::EOutcome::kAnswer, 10, 50});
  const std::vector<M> replies = bench.Dial();
  ASSERT_EQ(replies.size(), 1u);
  const M& answer = replies[0];
  EXPECT_EQ(answer.m_tHeader.messagetype, M::mtSessionStartResponse);
  EXPECT_EQ(answer.m_tResultV1.result, 1);
  EXPECT_FALSE(answer.m_tCallIdV1.bInitiator);
  EXPECT_EQ(answer.m_tCallIdV1.uiCallId, kClientCallId);
  // The call's own media port on the gateway's address.
  const sockaddr_in media = bench.gateway.MediaAddress();
  // The message carries the address as a number in host order while sockaddr_in holds network
  // order, hence ntohl here and ntohs for the port.
  EXPECT_EQ(answer.m_tMediaInfoV2.tPublicAddress.address, ntohl(media.sin_addr.s_addr));
  EXPECT_NE(answer.m_tMediaInfoV2.tPublicAddress.port, 0u);
  // The call has a socket of its own, so its port must differ from that of the shared media
  // socket.
  EXPECT_NE(answer.m_tMediaInfoV2.tPublicAddress.port, ntohs(media.sin_port));
  EXPECT_EQ(answer.m_tMediaInfoV2.tCodecs.ValidCodecs, 1);
  EXPECT_EQ(answer.m_tMediaInfoV2.tCodecs.Codecs[0], 1);
  EXPECT_TRUE(answer.m_tMediaInfoV2.Encryption);
  EXPECT_TRUE(answer.m_tMediaInfoV2.tMediaEncapsulation.bRtp);
  EXPECT_EQ(answer.m_tMediaEncryptionV1.uiMediaEncryptionCount, 1);
  EXPECT_EQ(answer.m_tMediaEncryptionV1.MediaEncryption[0], 1u);
  ASSERT_TRUE(Eventually([&] { return bench.PushedTypes().size() == 2; }, seconds(30)));
  EXPECT_EQ(bench.PushedTypes(), (std::vector<uint32_t>{M::mtCallRinging, M::mtCallConnected}));
  // Read without a further wait: the call has to be marked answered by the time CallConnected was
  // pushed.
  EXPECT_TRUE(bench.gateway.Calls().at(0).answered);

  // The client hangs up and asks for the answer.
  M end = bench.Message(M::mtSessionEnd, true);
  end.SetPresent(M::ieEndCauseV1);
  end.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(1);
  // The SessionEndResponse comes back as a direct reply to this message, not through the sender.
  const std::vector<M> ended = bench.client.Send(end);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].m_tHeader.messagetype, M::mtSessionEndResponse);
  const CGatewayStandIn::SCall call = bench.gateway.Calls().at(0);
  EXPECT_TRUE(call.endedByClient);
  EXPECT_EQ(call.clientEndCause, 1u);
  EXPECT_TRUE(call.endResponseSent);
}

// The two refusals differ in where their SessionEnd turns up: a busy number's is among Dial's
// replies, an unanswered call's is pushed after the ringing. The cause is taken from whichever
// place applies.
TEST(GatewayStandInTest, ScriptedRefusalsAndTheFarSidesHangup) {
  const struct {
    const char* name;
    CGatewayStandIn::EOutcome outcome;
    std::vector<uint32_t> immediate;  // answered at once
    std::vector<uint32_t> pushed;     // later
    uint32_t endCause;                // of the gateway's SessionEnd (0: none)
  } cases[] = {
      {"busy", CGatewayStandIn::EOutcome::kBusy, {M::mtSessionEnd}, {}, 2},
      {"no answer", CGatewayStandIn::EOutcome::kNoAnswer, {M::mtSessionStartResponse},
       {M::mtCallRinging, M::mtSessionEnd}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGatewayBench bench;
    // For the unanswered call the 50 ms is the ringing time before the gateway gives up.
    bench.gateway.SetScript({c.outcome, 10, 50});
    std::vector<uint32_t> immediate;
    uint32_t cause = 0;
    for (const M& reply : bench.Dial()) {
      immediate.push_back(reply.m_tHeader.messagetype);
      if (reply.IsPresent(M::ieEndCauseV1)) cause = static_cast<uint32_t>(reply.m_tEndCauseV1.eCause);
    }
    EXPECT_EQ(immediate, c.immediate);
    // For the busy number the expected list is empty, so this holds at once.
    ASSERT_TRUE(Eventually([&] { return bench.PushedTypes().size() >= c.pushed.size(); }, seconds(30)));
    EXPECT_EQ(bench.PushedTypes(), c.pushed);
    if (!c.pushed.empty()) {
      // PushedTypes takes the same mutex, which is not recursive, so it must not be called inside
      // this block.
      std::lock_guard lock(bench.mutex);
      const M last = bench.client.Open(bench.pushed).back();
      cause = static_cast<uint32_t>(last.m_tEndCauseV1.eCause);
      EXPECT_TRUE(last.IsPresent(M::ieResponseRequiredV1));
    }
    EXPECT_EQ(cause, c.endCause);
    // Answers the gateway's own SessionEnd, in the busy case as well, where that message was a
    // direct reply.
    M response = bench.Message(M::mtSessionEndResponse);
    bench.client.Send(response);
    EXPECT_TRUE(bench.gateway.Calls().at(0).endResponseReceived);
    EXPECT_FALSE(bench.gateway.Calls().at(0).answered);
  }
  // The far side hangs up a connected call.
  CGatewayBench bench;
  bench.gateway.SetScript({CGatewayStandIn::EOutcome::kAnswer, 10, 10});
  bench.Dial();
  ASSERT_TRUE(Eventually([&] { return bench.PushedTypes().size() == 2; }, seconds(30)));
  // A user without a call gets false, and the attempt must leave anna's call live, as the next
  // line shows.
  EXPECT_FALSE(bench.gateway.Hangup("bert", 1));
  ASSERT_TRUE(bench.gateway.Hangup("anna", 1));
  ASSERT_TRUE(Eventually([&] { return bench.PushedTypes().size() == 3; }, seconds(30)));
  EXPECT_EQ(bench.PushedTypes().back(), M::mtSessionEnd);
  // The test has sent no SessionEndResponse, so the call counts as hung up from the gateway's
  // SessionEnd on, not from the client's reply to it.
  EXPECT_FALSE(bench.gateway.Hangup("anna", 1));  // nothing left to hang up
}

// libsrtp2 with the null-auth AES-CM policy, as the client's side.
class CSrtp {
 public:
  // One session for one direction: outbound to protect, inbound to unprotect. The key must have at
  // least 16 bytes, as that many are copied without a check.
  CSrtp(const std::vector<uint8_t>& key, bool outbound) {
    srtp_init();
    std::memcpy(material_, key.data(), 16);
    // libsrtp2 reads key and salt as one block, 16 + 14 = 30 bytes, the salt directly behind the
    // key.
    std::memcpy(material_ + 16, kSalt.data(), 14);
    srtp_policy_t policy;
    // srtp_create follows the policy's next pointer, so fields not set below have to be zero.
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
    // The wildcard lets the outbound session take the test's SSRC and the inbound one whatever
    // SSRC the gateway echoes under, without naming it beforehand.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = material_;
    policy.window_size = 1024;
    EXPECT_EQ(srtp_create(&session_, &policy), srtp_err_status_ok);
  }
  ~CSrtp() { srtp_dealloc(session_); }
  // Works in place and leaves the packet at its new length. Without authentication, deciphering
  // with a wrong key still succeeds and yields garbage, so true does not prove the keys match; the
  // tests compare payloads for that.
  bool Run(std::vector<uint8_t>& packet, bool protect) {
    int length = static_cast<int>(packet.size());
    // libsrtp2 may write a trailer behind the packet, so the buffer needs room beyond length; the
    // resize afterwards cuts it back to what was really used.
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    const auto status = protect ? srtp_protect(session_, packet.data(), &length)
                                : srtp_unprotect(session_, packet.data(), &length);
    packet.resize(static_cast<size_t>(length));
    return status == srtp_err_status_ok;
  }

 private:
  uint8_t material_[30];
  srtp_t session_ = nullptr;
};

// The client's side of the media path: a UDP socket, or a link to the
// gateway's TCP port 443 in the link framing a client's call path uses.
class CMediaPeer {
 public:
  CMediaPeer(const sockaddr_in& gateway, bool tcp) : gateway_(gateway), tcp_(tcp) {
    if (!tcp_) {
      // Left unbound: the system picks a port at the first sendto, and the gateway echoes to the
      // address a packet came from.
      socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ready_ = socket_ >= 0;
      return;
    }
    uint32_t error = 0;
    int32_t system = 0;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &gateway.sin_addr, host, sizeof host);
    // StartConnection may return before the link is up, so the wait below holds until Event has
    // reported eConnected. The port is fixed at 443; the one in gateway is not used on this path.
    ready_ = engine_.InitEx(&CMediaPeer::Event, this, &error, &system) &&
             engine_.StartConnection(host, 443, nullptr, 0, 1, &link_, nullptr, &error, &system);
    ready_ = ready_ && Eventually([this] {
      std::lock_guard lock(mutex_);
      return connected_;
    }, seconds(30));
  }
  ~CMediaPeer() {
    // Event uses mutex_, arrived_ and received_, which are declared after engine_ and so destroyed
    // before it. The engine has to be shut down here, while they still exist.
    if (tcp_) engine_.Exit();
    if (socket_ >= 0) ::close(socket_);
  }
  bool Ready() const { return ready_; }
  bool Send(const std::vector<uint8_t>& packet) {
    if (tcp_) return engine_.Write(link_, packet.data(), static_cast<uint32_t>(packet.size()), nullptr, nullptr, nullptr);
    return ::sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&gateway_),
                    sizeof gateway_) == static_cast<ssize_t>(packet.size());
  }
  // The next packet back (empty after half a minute).
  std::vector<uint8_t> Receive() {
    if (tcp_) {
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_for(lock, seconds(30), [this] { return !received_.empty(); })) return {};
      std::vector<uint8_t> packet = std::move(received_.front());
      received_.pop_front();
      return packet;
    }
    pollfd poll{socket_, POLLIN, 0};
    // Covers both a timeout (0) and an error (-1); each gives the caller an empty packet.
    if (::poll(&poll, 1, 30000) != 1) return {};
    std::vector<uint8_t> packet(2048);
    const ssize_t got = ::recv(socket_, packet.data(), packet.size(), 0);
    packet.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return packet;
  }

 private:
  // A static function, since the engine takes a plain callback; context brings back the object. It
  // shares its state with the test's thread under mutex_.
  static void Event(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, CZorvAsyncSocket::TLink*,
                    const void*, uint32_t, const void*, uint32_t, const void* data, uint32_t length, uint32_t,
                    uint32_t, int32_t) {
    auto* self = static_cast<CMediaPeer*>(context);
    std::lock_guard lock(self->mutex_);
    // Needs no notify: the constructor checks this flag through Eventually, not through arrived_.
    if (event == CZorvAsyncSocket::eConnected) self->connected_ = true;
    if (event == CZorvAsyncSocket::eData) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      // Each data event is taken as one whole packet and copied into a vector of its own.
      self->received_.emplace_back(bytes, bytes + length);
      self->arrived_.notify_all();
    }
  }

  const sockaddr_in gateway_;
  const bool tcp_;
  bool ready_ = false;
  int socket_ = -1;
  CZorvAsyncSocket engine_;
  CZorvAsyncSocket::TLink* link_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool connected_ = false;
  std::deque<std::vector<uint8_t>> received_;
};

TEST(GatewayStandInTest, MediaIsDecipheredListenedToAndEchoedOnItsPath) {
  const struct {
    const char* name;
    bool tcp;
    bool echoUnderClientSsrc;
  } cases[] = {
      {"UDP, the echo under the gateway's own SSRC", false, false},
      {"the TCP path to port 443, the echo on the same link", true, false},
      {"UDP behind a relay that passes no SSRC on: the echo under the client's", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGatewayBench bench;
    CGatewayStandIn::SScript script{CGatewayStandIn::EOutcome::kAnswer, 10, 10};
    script.echoUnderClientSsrc = c.echoUnderClientSsrc;
    bench.gateway.SetScript(script);
    std::string error;
    if (c.tcp) {
      // Needs the gateway already started, which the bench has done. Without the right to bind
      // port 443 the case fails here.
      ASSERT_TRUE(bench.gateway.ServeTcpMedia(&error)) << error;
    }
    const std::vector<M> answered = bench.Dial();
    ASSERT_EQ(answered.size(), 1u);
    // Over UDP to the call's own media port, as a client sends.
    sockaddr_in media = bench.gateway.MediaAddress();
    if (!c.tcp) media.sin_port = htons(static_cast<uint16_t>(answered[0].m_tMediaInfoV2.tPublicAddress.port));
    CMediaPeer peer(media, c.tcp);
    ASSERT_TRUE(peer.Ready());
    CSrtp out(bench.mediaKey, true), in(bench.mediaKey, false);
    // A-law samples of the digit '8'.
    std::vector<int16_t> tone;
    // 200 ms of tone and 40 ms of silence are 1920 samples, exactly twelve packets of 160.
    AddDigit(tone, '8', 200, 40);
    // Every code by the value it decodes to; a sample takes the nearest.
    std::vector<std::pair<int, uint8_t>> codes;
    for (int code = 0; code < 256; ++code) codes.emplace_back(CGatewayStandIn::DecodeALaw(static_cast<uint8_t>(code)), code);
    std::sort(codes.begin(), codes.end());
    auto encode = [&](int16_t sample) {
      // Finds the first code whose value is not below the sample, then steps back if the one
      // before is strictly nearer. For a sample of 0 the neighbours are -8 and 8, equally far, so
      // it stays at 8, code 0xd5.
      auto next = std::lower_bound(codes.begin(), codes.end(), std::make_pair(int{sample}, uint8_t{0}));
      if (next == codes.end()) return codes.back().second;
      if (next != codes.begin() && sample - std::prev(next)->first < next->first - sample) --next;
      return next->second;
    };
    // Must fit in one byte, as it is written as the last byte of the RTP header.
    const uint32_t kSsrc = 1;
    std::vector<std::vector<uint8_t>> sent;
    for (size_t at = 0, sequence = 0; at + 160 <= tone.size(); at += 160, ++sequence) {
      // RTP version 2 with payload type 8, the static number of G.711 A-law, and the sequence
      // number in network order. The timestamp stays zero in each packet.
      std::vector<uint8_t> packet = {0x80, 8, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                     0, 0, 0, 0, 0, 0, 0, kSsrc};
      for (size_t i = 0; i < 160; ++i) packet.push_back(encode(tone[at + i]));
      // Kept before Run, which enciphers the packet in place.
      sent.emplace_back(packet.begin() + 12, packet.end());
      ASSERT_TRUE(out.Run(packet, true));
      ASSERT_TRUE(peer.Send(packet));
    }
    // Every packet comes back with the payload sent, under the SSRC the
    // case names.
    for (size_t i = 0; i < sent.size(); ++i) {
      std::vector<uint8_t> echo = peer.Receive();
      ASSERT_GT(echo.size(), 12u) << "echo " << i;
      // SRTP leaves the RTP header readable, so the SSRC can be taken before deciphering. The top
      // byte is widened first, because shifting it as an int could reach the sign bit.
      const uint32_t ssrc = echo[11] | echo[10] << 8 | echo[9] << 16 | uint32_t{echo[8]} << 24;
      // Compares two truth values, so it also fails if the gateway uses the client's SSRC when it
      // was not asked to.
      EXPECT_EQ(ssrc == kSsrc, c.echoUnderClientSsrc) << ssrc;
      ASSERT_TRUE(in.Run(echo, false));
      EXPECT_EQ(std::vector<uint8_t>(echo.begin() + 12, echo.end()), sent[i]) << "echo " << i;
    }
    // Nothing waits between the last echo and this copy: counts, tone detection and kept samples
    // must be complete by then.
    const CGatewayStandIn::SCall call = bench.gateway.Calls().at(0);
    EXPECT_EQ(call.packetsIn, sent.size());
    EXPECT_EQ(call.packetsInTcp, c.tcp ? sent.size() : 0u);
    EXPECT_EQ(call.packetsEchoed, sent.size());
    EXPECT_EQ(call.undecipherable, 0u);
    // The tone spans ten packets and must still count as a single digit, so detection has to carry
    // over from packet to packet.
    EXPECT_EQ(call.dtmfInBand, "8");
    EXPECT_EQ(call.dtmfInBandIndependent, "8");
    EXPECT_EQ(call.heard.size(), sent.size() * 160);
  }
}

// G.729A when the script names it: offered in the answer, and its 20-byte
// payloads echoed with timestamps that step by the client's 160 samples a
// packet (not by the payload's bytes), each datagram kept with its time.
TEST(GatewayStandInTest, G729ACallIsOfferedAndEchoedWithTheClientsTimestampSpacing) {
  CGatewayBench bench;
  // The fourth value is the codec, 16 for G.729A.
  bench.gateway.SetScript({CGatewayStandIn::EOutcome::kAnswer, 10, 10, 16});
  const std::vector<M> replies = bench.Dial();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].m_tMediaInfoV2.tCodecs.ValidCodecs, 1);
  EXPECT_EQ(replies[0].m_tMediaInfoV2.tCodecs.Codecs[0], 16);
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  CSrtp out(bench.mediaKey, true), in(bench.mediaKey, false);
  // Uses the shared media socket rather than the port in the answer; it serves the latest call not
  // ended, which is this one.
  const sockaddr_in gateway = bench.gateway.MediaAddress();
  constexpr int kPackets = 6;
  const int64_t before = CGatewayStandIn::NowUs();
  std::vector<uint32_t> echoed;
  for (int sequence = 0; sequence < kPackets; ++sequence) {
    // Runs from 1000 to 1800. Twenty bytes of G.729 are two 10 ms frames, 160 samples at 8 kHz, so
    // a step by payload size would be 20 instead.
    const uint32_t timestamp = 1000 + 160 * static_cast<uint32_t>(sequence);
    std::vector<uint8_t> packet = {0x80, 18, 0, static_cast<uint8_t>(sequence),
                                   static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                                   static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), 0, 0, 0, 1};
    // Gives each packet its own bytes: packet 3 starts at 60, so an echo of the wrong packet shows
    // in its first payload byte.
    for (int i = 0; i < 20; ++i) packet.push_back(static_cast<uint8_t>(sequence * 20 + i));
    ASSERT_TRUE(out.Run(packet, true));
    ASSERT_EQ(::sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&gateway),
                       sizeof gateway),
              static_cast<ssize_t>(packet.size()));
    pollfd poll{socket, POLLIN, 0};
    ASSERT_EQ(::poll(&poll, 1, 30000), 1) << "echo " << sequence;
    std::vector<uint8_t> echo(2048);
    const ssize_t got = ::recv(socket, echo.data(), echo.size(), 0);
    ASSERT_GT(got, 12);
    echo.resize(static_cast<size_t>(got));
    ASSERT_TRUE(in.Run(echo, false));
    // Masks off the marker bit, which shares this byte with the payload type.
    EXPECT_EQ(echo[1] & 0x7f, 18);
    // A 12-byte header and the 20-byte payload, with no authentication tag behind them.
    ASSERT_EQ(echo.size(), 32u);
    EXPECT_EQ(echo[12], static_cast<uint8_t>(sequence * 20));
    echoed.push_back(static_cast<uint32_t>(echo[4]) << 24 | static_cast<uint32_t>(echo[5]) << 16 |
                     static_cast<uint32_t>(echo[6]) << 8 | echo[7]);
  }
  ::close(socket);
  // Checks the spacing alone, so the gateway may start its timestamps at a value of its own.
  // Unsigned subtraction keeps the step right even across a wrap.
  for (size_t i = 1; i < echoed.size(); ++i) EXPECT_EQ(echoed[i] - echoed[i - 1], 160u) << "echo " << i;
  const CGatewayStandIn::SCall call = bench.gateway.Calls().at(0);
  EXPECT_EQ(call.payloadType, 18u);
  // Samples are kept for A-law alone; a G.729A call leaves its datagrams in arrivals.
  EXPECT_TRUE(call.heard.empty());
  ASSERT_EQ(call.arrivals.size(), static_cast<size_t>(kPackets));
  for (int i = 0; i < kPackets; ++i) {
    EXPECT_EQ(call.arrivals[i].sequence, i);
    EXPECT_EQ(call.arrivals[i].payload.size(), 20u);
    // The times must not run backwards, and the first is held against the clock read before
    // sending; with the check after the loop this encloses them all.
    EXPECT_GE(call.arrivals[i].atUs, i == 0 ? before : call.arrivals[i - 1].atUs);
  }
  EXPECT_LE(call.arrivals.back().atUs, CGatewayStandIn::NowUs());
}

}  // namespace
}  // namespace Zorv::ConnServer
