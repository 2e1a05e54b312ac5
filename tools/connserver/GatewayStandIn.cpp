/*
 * Plays a telephone gateway for signed-on clients: it answers call setup by a script, echoes each
 * call's encrypted media and listens for DTMF digits in it. Signalling handlers run under the
 * sessions' lock, then take the gateway's own; they reply at once and queue later messages as
 * timed steps. One thread polls the media sockets and sends the due steps, while media over TCP
 * arrives through the socket engine's callback and joins the same path. Start must precede
 * ServeTcpMedia and incoming calls, and Attach registers the handlers. Calls are kept after they
 * end, so their records can still be read.
 */
#include "tools/connserver/GatewayStandIn.h"
#include "tools/connserver/StandInUdpSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <spandsp.h>
#include <srtp2/srtp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "net/client/ZorvAsyncSocket.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceSessions.h"

namespace Zorv::ConnServer {

namespace {

using M = CVoipSignalingMessageV2;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kResultAccepted = 1;
constexpr uint8_t kRtpPayloadALaw = 8;
constexpr uint32_t kMediaEncryptionAesMasterKey = 1;
constexpr uint32_t kEndBusy = 2;
constexpr uint32_t kEndNoAnswer = 3;
constexpr size_t kRtpHeader = 12;
// RFC 3711's AES-CM-128 takes a 112-bit master salt and a 128-bit master key, hence 14 and 16
// bytes.
constexpr size_t kSaltBytes = 14;
constexpr size_t kKeyBytes = 16;
constexpr size_t kHeardLimit = 8000 * 60;  // a minute of what the client sent
// 20 ms at 8 kHz, which is also the block length of the DTMF detector.
constexpr uint32_t kSamplesPerPacket = 160;
// A client connected over TCP sends a call's media on a link to this port
// of the gateway's media address, one RTP packet a frame.
constexpr uint16_t kTcpMediaPort = 443;
constexpr uint32_t kTcpLinkFraming = 1;
constexpr size_t kArrivalLimit = 50 * 60;  // a minute of 20 ms datagrams


// libsrtp2 with AES-CM-128 and no authentication: RFC 3711's counter mode,
// the peer of the client's media encryption. One session per direction.
class CSrtpSession {
 public:
  // A key or salt of the wrong length leaves session_ null. Run then fails for every packet, so
  // the call still exists but its media is counted as undecipherable.
  CSrtpSession(const std::vector<uint8_t>& key, const std::vector<uint8_t>& salt, bool outbound) {
    // A function-local static runs srtp_init once for the whole process, even when two threads
    // create sessions at the same time.
    static const bool initialised = srtp_init() == srtp_err_status_ok;
    if (!initialised || key.size() != kKeyBytes || salt.size() != kSaltBytes) return;
    std::memcpy(material_, key.data(), kKeyBytes);
    // libsrtp takes the master key and salt as one run of bytes: 16 of key, then 14 of salt.
    std::memcpy(material_ + kKeyBytes, salt.data(), kSaltBytes);
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
    // The wildcard lets one session accept whichever SSRC appears in its direction, so the
    // client's SSRC need not be known in advance.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = material_;
    policy.window_size = 1024;
    // Protecting the same sequence number twice is refused, because counter mode would reuse its
    // keystream. Media keeps to this by advancing the call's own sequence for each echo.
    policy.allow_repeat_tx = 0;
    if (srtp_create(&session_, &policy) != srtp_err_status_ok) session_ = nullptr;
  }
  ~CSrtpSession() {
    if (session_ != nullptr) srtp_dealloc(session_);
  }
  CSrtpSession(const CSrtpSession&) = delete;
  CSrtpSession& operator=(const CSrtpSession&) = delete;

  // Works in place and changes the packet's size. The caller must make sure the packet holds at
  // least an RTP header; Media tests that before calling.
  bool Run(std::vector<uint8_t>& packet, bool protect) {
    if (session_ == nullptr) return false;
    int length = static_cast<int>(packet.size());
    // libsrtp may write a trailer behind the packet, so the room must exist before the call;
    // `length` comes back as the true size and the buffer is cut to it.
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    const srtp_err_status_t status =
        protect ? srtp_protect(session_, packet.data(), &length) : srtp_unprotect(session_, packet.data(), &length);
    packet.resize(static_cast<size_t>(length));
    return status == srtp_err_status_ok;
  }

 private:
  uint8_t material_[kKeyBytes + kSaltBytes] = {};
  srtp_t session_ = nullptr;
};

// A scripted message to a call's client, due at `at`.
struct SStep {
  Clock::time_point at;
  // An index into calls_, not the client's call id. It stays right because calls are only
  // appended.
  size_t call = 0;
  uint32_t type = 0;  // 303, 304 or 305
  uint32_t cause = 0;
};

}  // namespace

// Steady-clock time: only differences between two values mean anything, and changes to the wall
// clock do not disturb them.
int64_t CGatewayStandIn::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

int64_t CGatewayStandIn::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// 0xD5 becomes 0x80 after the inversion: segment 0, magnitude 8, sign bit set, so +8. 0x2A becomes
// 0x7F: segment 7, (240 + 264) << 6 = 32256, sign bit clear, so -32256. That is the largest
// magnitude, and it fits int16_t.
int16_t CGatewayStandIn::DecodeALaw(uint8_t value) {
  // ITU-T G.711 A-law: even bits inverted, then sign, segment and mantissa.
  value ^= 0x55;
  const int segment = (value >> 4) & 7;
  int magnitude = (value & 0x0f) << 4;
  magnitude += segment == 0 ? 8 : 0x108;
  if (segment > 1) magnitude <<= segment - 1;
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

namespace {

// Goertzel on 20 ms blocks at the eight DTMF frequencies; a digit counts
// when one row and one column tone stand out in two blocks in a row, and
// again only after a block without it.
class CDtmfDetector {
 public:
  static constexpr size_t kBlock = kSamplesPerPacket;

  // One block of kBlock samples; the digit it completes, or 0.
  char Feed(const int16_t* block) {
    const char found = Classify(block);
    char digit = 0;
    if (found != 0 && found == candidate_ && found != previous_) {
      digit = found;
      previous_ = found;
    }
    // Forgetting the last digit on a block without a tone is what lets the same key count twice,
    // as in "55".
    if (found == 0) previous_ = 0;
    candidate_ = found;
    return digit;
  }

 private:
  static char Classify(const int16_t* block) {
    static constexpr double kRows[4] = {697, 770, 852, 941};
    static constexpr double kColumns[4] = {1209, 1336, 1477, 1633};
    static constexpr char kDigits[4][5] = {"123A", "456B", "789C", "*0#D"};
    double energy = 0;
    for (size_t i = 0; i < kBlock; ++i) energy += double(block[i]) * block[i];
    // The limit is the energy of a block with an RMS level of 100. It keeps silence and faint
    // noise from being classified by their ratios alone.
    if (energy < kBlock * 100.0 * 100.0) return 0;  // quieter than about -50 dBov
    double row[4], column[4];
    int bestRow = 0, bestColumn = 0;
    for (int i = 0; i < 4; ++i) {
      row[i] = Power(block, kRows[i]);
      column[i] = Power(block, kColumns[i]);
      if (row[i] > row[bestRow]) bestRow = i;
      if (column[i] > column[bestColumn]) bestColumn = i;
    }
    for (int i = 0; i < 4; ++i) {
      // Each other tone of the group must have at most an eighth of the winner's power, about 9 dB
      // less. Speech and noise spread over several of these frequencies and fail here.
      if (i != bestRow && row[i] * 8 > row[bestRow]) return 0;
      if (i != bestColumn && column[i] * 8 > column[bestColumn]) return 0;
    }
    // The two tones carry most of the block's energy: a pure tone of
    // amplitude A over N samples has a Goertzel power near (A N / 2)^2 and
    // an energy of A^2 N / 2.
    const double tones = (row[bestRow] + column[bestColumn]) * 2.0 / kBlock;
    // Two clean tones of amplitude A give powers of 6400 A^2 each, so `tones` is 12800 A^2 * 2 /
    // 160 = 160 A^2, equal to the block's energy. Asking for half of that leaves room for noise
    // and for tones that start or stop within the block.
    return tones > energy * 0.5 ? kDigits[bestRow][bestColumn] : 0;
  }

  // The Goertzel recurrence, giving the squared magnitude at one frequency without a full
  // transform. The frequency need not fall on a multiple of 50 Hz, the spacing 160 samples would
  // give a DFT.
  static double Power(const int16_t* block, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000.0);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < kBlock; ++i) {
      const double s0 = block[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  }

  char previous_ = 0;
  char candidate_ = 0;
};

// spandsp's DTMF receiver with its default settings: a second pair of ears
// on the same audio, written by others.
class CIndependentDtmfReceiver {
 public:
  // The receiver keeps `this` for its callback, which is why copying is deleted: a copy would
  // share the state and have its digits delivered to the first object.
  CIndependentDtmfReceiver() : state_(dtmf_rx_init(nullptr, &CIndependentDtmfReceiver::Heard, this)) {}
  ~CIndependentDtmfReceiver() {
    if (state_ != nullptr) dtmf_rx_free(state_);
  }
  CIndependentDtmfReceiver(const CIndependentDtmfReceiver&) = delete;
  CIndependentDtmfReceiver& operator=(const CIndependentDtmfReceiver&) = delete;

  // Samples at 8 kHz; the digits they completed.
  std::string Feed(const int16_t* samples, size_t count) {
    digits_.clear();
    if (state_ != nullptr) dtmf_rx(state_, samples, static_cast<int>(count));
    return digits_;
  }

 private:
  static void Heard(void* self, const char* digits, int length) {
    static_cast<CIndependentDtmfReceiver*>(self)->digits_.append(digits, static_cast<size_t>(length));
  }

  dtmf_rx_state_t* state_;
  std::string digits_;
};

}  // namespace

std::string CGatewayStandIn::DetectDtmf(const std::vector<int16_t>& samples) {
  CDtmfDetector detector;
  std::string digits;
  // Whole blocks only: 500 samples give three blocks, and the last 20 are not looked at.
  for (size_t at = 0; at + CDtmfDetector::kBlock <= samples.size(); at += CDtmfDetector::kBlock) {
    if (const char digit = detector.Feed(samples.data() + at)) digits += digit;
  }
  return digits;
}

class CGatewayStandIn::CPrivate {
 public:
  // `record` is what Calls and CallStates hand out; the rest is working state. Both change under
  // mutex_.
  struct SLiveCall {
    SCall record;
    // Once true it stays true. Later media and queued steps for the call are then dropped, and
    // Find skips it unless asked for ended calls.
    bool ended = false;
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    uint32_t timestampOffset = 0;  // the echo's timestamps: the client's, moved by this
    CDtmfDetector detector;
    std::vector<int16_t> block;  // samples short of the detector's next block
    CIndependentDtmfReceiver independent;
    // Null for a call refused as busy, which gets no media. Each has its own direction's replay
    // and rollover state, so the two must not be swapped.
    std::unique_ptr<CSrtpSession> in, out;
    // The call's own media socket, as a gateway gives each call a port of
    // its own: with two calls at once their media stays apart.
    int socket = -1;
  };

  ~CPrivate() { Stop(); }

  // The gateway must not be running already: assigning a new thread over a joinable one terminates
  // the program. stopping_ is cleared before the thread starts, or Serve would return at once
  // after an earlier Stop.
  bool Start(const std::string& address, const std::vector<uint8_t>& salt, std::string* error) {
    salt_ = salt;
    sockaddr_in local{};
    if (!OpenStandInUdpSocket(address, EFD_NONBLOCK, socket_, wake_, local, error)) {
      Stop();
      return false;
    }
    address_ = local;
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  // Runs in a fixed order: the TCP engine, the thread, then the sockets, which the thread polls
  // until it is joined. mutex_ is not held across Exit or join, since Media and Serve need it to
  // finish. A repeated Stop finds nothing left to do.
  void Stop() {
    // No link event runs after this.
    if (tcpStarted_) tcp_.Exit();
    tcpStarted_ = false;
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      Wake();
      thread_.join();
    }
    if (socket_ >= 0) ::close(socket_);
    if (wake_ >= 0) ::close(wake_);
    socket_ = wake_ = -1;
    for (const auto& call : calls_) {
      if (call->socket >= 0) ::close(call->socket);
      call->socket = -1;
    }
  }

  // Needs Start first, because it listens on the address Start bound. A second call succeeds
  // without doing anything. If the listen fails, the engine is shut down again so that a later
  // call can retry from the beginning.
  bool ServeTcpMedia(std::string* error) {
    if (tcpStarted_) return true;
    uint32_t code = 0;
    int32_t system = 0;
    CZorvAsyncSocket::TLink* listener = nullptr;
    const uint32_t address = address_.sin_addr.s_addr;
    if (!tcp_.InitEx(&CPrivate::TcpEvent, this, &code, &system)) {
      if (error) *error = "gateway stand-in: TCP engine: " + CZorvAsyncSocket::GetErrorText(code, system);
      return false;
    }
    tcpStarted_ = true;
    if (!tcp_.AddListenSocket(kTcpMediaPort, nullptr, 0, &listener, kTcpLinkFraming, &address, nullptr, &code,
                              &system)) {
      if (error) *error = "gateway stand-in: TCP listen on port 443: " + CZorvAsyncSocket::GetErrorText(code, system);
      tcp_.Exit();
      tcpStarted_ = false;
      return false;
    }
    return true;
  }

  // Only data events matter here. The bytes are copied because Media decrypts in place, and the
  // sender address is left empty since the echo returns on the link.
  static void TcpEvent(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, CZorvAsyncSocket::TLink* link,
                       const void*, uint32_t, const void*, uint32_t, const void* data, uint32_t length, uint32_t,
                       uint32_t, int32_t) {
    if (event != CZorvAsyncSocket::eData || data == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<CPrivate*>(context)->Media(std::vector<uint8_t>(bytes, bytes + length), sockaddr_in{}, link);
  }

  // The eventfd keeps its count until it is read, so a wake that comes before the thread reaches
  // poll is not lost, and several wakes merge into one.
  void Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  // ---- signalling (called under the sessions' lock) ----
  void SessionStart(CServiceSessions::SContext& context) {
    const M& start = *context.message;
    if (context.user.empty() || !start.IsPresent(M::ieCallIdV1) || !start.IsPresent(M::ieDestinationV1)) return;
    const uint32_t callId = start.m_tCallIdV1.uiCallId;
    const std::vector<uint8_t> key = sessions_->MediaKey(context.user);
    std::lock_guard lock(mutex_);
    auto call = std::make_unique<SLiveCall>();
    call->record.user = context.user;
    call->record.number = start.m_tDestinationV1.sDestination;
    call->record.clientCallId = callId;
    call->ssrc = static_cast<uint32_t>(random_()) | 0x100;  // never the client's own
    call->timestampOffset = static_cast<uint32_t>(random_());
    // The position this call will have in calls_, taken before it is appended; the steps below
    // refer to it.
    const size_t index = calls_.size();
    if (script_.outcome == EOutcome::kBusy) {
      // A busy call is stored already ended, so it shows up in Calls but can receive neither media
      // nor steps.
      call->ended = true;
      M end = CallMessage(M::mtSessionEnd, callId);
      end.SetPresent(M::ieEndCauseV1);
      end.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(kEndBusy);
      end.SetPresent(M::ieResponseRequiredV1);
      context.reply(end);
      calls_.push_back(std::move(call));
      return;
    }
    call->in = std::make_unique<CSrtpSession>(key, salt_, false);
    call->out = std::make_unique<CSrtpSession>(key, salt_, true);
    sockaddr_in media = address_;
    char text[INET_ADDRSTRLEN] = {};
    int unusedWake = -1;
    // The helper also opens an eventfd, which is closed below since the gateway's own thread polls
    // this socket. If opening fails, the call falls back to the shared socket, and Serve skips it
    // because its socket is -1.
    if (!OpenStandInUdpSocket(inet_ntop(AF_INET, &address_.sin_addr, text, sizeof text), 0, call->socket,
                              unusedWake, media, nullptr)) {
      if (call->socket >= 0) ::close(call->socket);
      call->socket = -1;
      media = address_;  // the shared socket then
    }
    if (unusedWake >= 0) ::close(unusedWake);

    M answer = CallMessage(M::mtSessionStartResponse, callId);
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = kResultAccepted;
    answer.SetPresent(M::ieDestinationV1);
    answer.m_tDestinationV1 = start.m_tDestinationV1;
    answer.SetPresent(M::ieMediaInfoV2);
    IEMediaInfoV2& answerMedia = answer.m_tMediaInfoV2;
    // The message carries address and port in host byte order, while sockaddr_in holds them in
    // network order.
    answerMedia.tPublicAddress = {ntohl(media.sin_addr.s_addr), ntohs(media.sin_port)};
    answerMedia.tPrivateAddress = answerMedia.tPublicAddress;
    answerMedia.tCodecs.ValidCodecs = 1;
    answerMedia.tCodecs.Codecs[0] = script_.codec;
    answerMedia.Encryption = true;
    answerMedia.tMediaEncapsulation.bRtp = true;
    answer.SetPresent(M::ieMediaEncryptionV1);
    answer.m_tMediaEncryptionV1.uiMediaEncryptionCount = 1;
    answer.m_tMediaEncryptionV1.MediaEncryption[0] = kMediaEncryptionAesMasterKey;
    // A negative tariff in the script means no charge information at all; a tariff of 0 is still
    // sent.
    if (script_.tariff >= 0) {
      answer.SetPresent(M::ieChargeInfoV2);
      answer.m_tChargeInfoV2.iSetupCharge = script_.setupCharge;
      answer.m_tChargeInfoV2.iTariff = script_.tariff;
    }
    context.reply(answer);

    const Clock::time_point ringing = Clock::now() + std::chrono::milliseconds(script_.ringingAfterMs);
    // The ringing time counts from the ringing message, not from the request: with ringingAfterMs
    // 100 and ringingMs 500 the call is decided after 600 ms.
    const Clock::time_point decided = ringing + std::chrono::milliseconds(script_.ringingMs);
    steps_.push_back({ringing, index, M::mtCallRinging, 0});
    if (script_.outcome == EOutcome::kAnswer) {
      steps_.push_back({decided, index, M::mtCallConnected, 0});
    } else {
      steps_.push_back({decided, index, M::mtSessionEnd, kEndNoAnswer});
    }
    calls_.push_back(std::move(call));
    // The thread may be in poll with an older timeout and without this call's socket; waking it
    // makes it work out both again.
    Wake();
  }

  void SessionEnd(CServiceSessions::SContext& context) {
    const M& end = *context.message;
    std::lock_guard lock(mutex_);
    // Only a live call matches, so an end for a call that has already ended gets no reply and
    // changes nothing.
    SLiveCall* call = Find(context.user, end);
    if (call == nullptr) return;
    call->ended = true;
    call->record.endedByClient = true;
    if (end.IsPresent(M::ieEndCauseV1)) call->record.clientEndCause = static_cast<uint32_t>(end.m_tEndCauseV1.eCause);
    if (end.IsPresent(M::ieResponseRequiredV1)) {
      M response = CallMessage(M::mtSessionEndResponse, call->record.clientCallId);
      context.reply(response);
      call->record.endResponseSent = true;
    }
  }

  void SessionEndResponse(CServiceSessions::SContext& context) {
    std::lock_guard lock(mutex_);
    // Looks among ended calls as well, because the gateway marks a call ended before its own end
    // message goes out.
    if (SLiveCall* call = Find(context.user, *context.message, true)) call->record.endResponseReceived = true;
  }

  void GatewayInfo(CServiceSessions::SContext& context) {
    const M& info = *context.message;
    std::lock_guard lock(mutex_);
    SLiveCall* call = Find(context.user, info);
    // Digits sent as signalling are kept apart from those heard in the audio, so the two ways can
    // be compared.
    if (call != nullptr && info.IsPresent(M::ieDtmfInfoV1)) call->record.dtmfSignalled += info.m_tDtmfInfoV1.sDtmf;
  }

  // Ends the user's newest live call. It queues a step due now instead of sending, so true means
  // queued: if the client ends the call first, RunDueSteps drops the step. False means the user
  // has no live call.
  bool Hangup(const std::string& user, uint32_t cause) {
    {
      std::lock_guard lock(mutex_);
      size_t index = calls_.size();
      for (size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i]->ended && calls_[i]->record.user == user) index = i;
      }
      if (index == calls_.size()) return false;
      steps_.push_back({Clock::now(), index, M::mtSessionEnd, cause});
    }
    Wake();
    return true;
  }

  // The live call of `user` that the message's call id names (an ended one
  // too when `ended`).
  SLiveCall* Find(const std::string& user, const M& message, bool ended = false) {
    if (!message.IsPresent(M::ieCallIdV1)) return nullptr;
    // Newest first, so if a client uses the same call id again the later call is found.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      SLiveCall& call = **it;
      if (call.record.user == user && call.record.clientCallId == message.m_tCallIdV1.uiCallId &&
          (ended || !call.ended)) {
        return &call;
      }
    }
    return nullptr;
  }

  static M CallMessage(uint32_t type, uint32_t clientCallId) {
    M message;
    message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
    message.SetPresent(M::ieHeaderV2);  // a copy keeps only what is present
    message.SetPresent(M::ieCallIdV1);
    message.m_tCallIdV1 = {false, clientCallId};  // the receiver's own call
    return message;
  }

  // ---- the gateway's thread ----
  void Serve() {
    std::vector<uint8_t> buffer(2048);
    for (;;) {
      // -1 lets poll wait without limit when no step is queued; otherwise the earliest step sets
      // the timeout.
      int timeout = -1;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (const SStep& step : steps_) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(step.at - Clock::now()).count() + 1;
          const int ms = left < 0 ? 0 : static_cast<int>(left);
          if (timeout < 0 || ms < timeout) timeout = ms;
        }
      }
      // The shared socket, the wake-up, and each live call's own socket
      // (a call started meanwhile wakes the thread, so it joins the set).
      std::vector<pollfd> polls = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
      // Runs parallel to polls, with null for the shared socket and the wake-up. The raw pointers
      // stay valid outside the lock because calls are not removed from calls_.
      std::vector<SLiveCall*> owners = {nullptr, nullptr};
      {
        std::lock_guard lock(mutex_);
        for (const auto& call : calls_) {
          if (call->ended || call->socket < 0) continue;
          polls.push_back({call->socket, POLLIN, 0});
          owners.push_back(call.get());
        }
      }
      if (::poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) return;
      if (polls[1].revents & POLLIN) {
        // Reading resets the eventfd's count; left unread, it would make each later poll return at
        // once.
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      RunDueSteps();
      for (size_t i = 0; i < polls.size(); ++i) {
        // Index 1 is the wake-up and carries no media. One datagram is taken per socket and pass;
        // poll reports the socket again while more are waiting.
        if (i == 1 || (polls[i].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got > 0) Media(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got), from, nullptr, owners[i]);
      }
    }
  }

  // Collects the due messages under the lock and sends them after releasing it. Steps due in the
  // same pass go out in the order they were queued, so ringing precedes connected even when
  // ringingMs is 0.
  void RunDueSteps() {
    std::vector<std::pair<std::string, M>> pushes;
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point now = Clock::now();
      for (auto it = steps_.begin(); it != steps_.end();) {
        if (it->at > now) {
          ++it;
          continue;
        }
        SLiveCall& call = *calls_[it->call];
        // A client may hang up while the call still rings; its remaining steps are then erased
        // without a message.
        if (!call.ended) {
          M message = CallMessage(it->type, call.record.clientCallId);
          if (it->type == M::mtSessionEnd) {
            message.SetPresent(M::ieEndCauseV1);
            message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(it->cause);
            message.SetPresent(M::ieResponseRequiredV1);
            call.ended = true;
          }
          if (it->type == M::mtCallConnected) call.record.answered = true;
          pushes.emplace_back(call.record.user, std::move(message));
        }
        it = steps_.erase(it);
      }
    }
    // Without the gateway's lock: the sessions take theirs.
    for (auto& [user, message] : pushes) sessions_->Push(user, message);
  }

  // One media packet from `from` (UDP: on `owner`'s own socket, or on the
  // shared one, which serves the newest live call) or on `link` (the TCP
  // path, the newest live call's); the echo goes back the same way.
  void Media(std::vector<uint8_t> packet, const sockaddr_in& from, CZorvAsyncSocket::TLink* link = nullptr,
             SLiveCall* owner = nullptr) {
    std::vector<uint8_t> echo;
    int socket = socket_;
    {
      std::lock_guard lock(mutex_);
      SLiveCall* call = nullptr;
      if (owner != nullptr) {
        // The call can end between the poll and this lock, so it is tested again; such a packet is
        // dropped without being counted.
        if (owner->ended) return;
        call = owner;
        socket = owner->socket;
      }
      for (auto it = calls_.rbegin(); it != calls_.rend() && call == nullptr; ++it) {
        if (!(*it)->ended && (*it)->in != nullptr) call = it->get();
      }
      if (call == nullptr) return;
      // A keep-alive, another framing or a cipher that does not match.
      if (packet.size() < kRtpHeader || (packet[0] & 0xc0) != 0x80 || !call->in->Run(packet, false)) {
        ++call->record.undecipherable;
        return;
      }
      ++call->record.packetsIn;
      if (link != nullptr) ++call->record.packetsInTcp;
      call->record.lastMediaMs = NowMs();
      const uint16_t clientSequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
      // After 3000 packets the arrivals stop growing, but packets are still counted, listened to
      // and echoed. The stored payload is already decrypted.
      if (call->record.arrivals.size() < kArrivalLimit)
        call->record.arrivals.push_back({NowUs(), clientSequence, {packet.begin() + kRtpHeader, packet.end()}});
      call->record.payloadType = packet[1] & 0x7f;
      // Other codecs are still recorded and echoed, but their payload is not decoded, so they add
      // nothing to the heard samples or the in-band digits.
      if (call->record.payloadType == kRtpPayloadALaw) Listen(*call, packet.data() + kRtpHeader, packet.size() - kRtpHeader);
      // The echo: the same payload under the gateway's own header.
      echo = packet;
      echo[0] = 0x80;
      echo[1] = packet[1] & 0x7f;
      // Numbers the echoes from 0, independent of the client's sequence, and wraps after 65535 as
      // RTP expects.
      const uint16_t sequence = call->sequence++;
      echo[2] = static_cast<uint8_t>(sequence >> 8);
      echo[3] = static_cast<uint8_t>(sequence);
      // The client's timestamps, moved: they step by its samples per packet
      // whatever the codec (20 bytes of G.729A are 160 samples too).
      const uint32_t timestamp = (static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
                                  static_cast<uint32_t>(packet[6]) << 8 | packet[7]) +
                                 call->timestampOffset;
      for (int i = 0; i < 4; ++i) echo[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
      // Behind a relay that passes no SSRC on, the client reads the echo
      // as the stream it sent.
      if (!script_.echoUnderClientSsrc) {
        for (int i = 0; i < 4; ++i) echo[8 + i] = static_cast<uint8_t>(call->ssrc >> (24 - 8 * i));
      }
      // Encryption comes last because the keystream depends on the SSRC and sequence number just
      // written. A failure sends nothing and leaves packetsEchoed as it was.
      if (!call->out->Run(echo, true)) return;
      ++call->record.packetsEchoed;
    }
    // The lock is released by now; echo and socket are local copies, so sending does not hold up
    // the signalling handlers.
    if (link != nullptr) {
      tcp_.Write(link, echo.data(), static_cast<uint32_t>(echo.size()), nullptr, nullptr, nullptr);
    } else {
      ::sendto(socket, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
  }

  // Feeds both detectors with the same samples. The library takes a packet of any length, while
  // the block detector needs exactly 160 samples: a 240-sample packet completes one block and
  // leaves 80, and the next one completes two.
  void Listen(SLiveCall& call, const uint8_t* payload, size_t length) {
    std::vector<int16_t> samples(length);
    for (size_t i = 0; i < length; ++i) samples[i] = DecodeALaw(payload[i]);
    call.record.dtmfInBandIndependent += call.independent.Feed(samples.data(), samples.size());
    for (const int16_t sample : samples) {
      // The cap limits only what is stored; digits are still detected after the first minute.
      if (call.record.heard.size() < kHeardLimit) call.record.heard.push_back(sample);
      call.block.push_back(sample);
      if (call.block.size() < CDtmfDetector::kBlock) continue;
      if (const char digit = call.detector.Feed(call.block.data())) call.record.dtmfInBand += digit;
      call.block.clear();
    }
  }


  // Guards the calls, steps, script and stop flag, which the handlers, the gateway's thread, the
  // TCP callback and outside callers share. Where the sessions' lock is needed too, that one is
  // taken first.
  mutable std::mutex mutex_;
  CServiceSessions* sessions_ = nullptr;
  std::vector<uint8_t> salt_;
  SScript script_;
  // Only grows: step indices and the pointers held by Serve rely on entries keeping their place.
  std::vector<std::unique_ptr<SLiveCall>> calls_;
  // In the order queued, not sorted by time, which is why both Serve and RunDueSteps go through
  // the whole list.
  std::vector<SStep> steps_;
  std::mt19937 random_{std::random_device{}()};
  bool stopping_ = false;
  int socket_ = -1;
  int wake_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
  CZorvAsyncSocket tcp_;
  bool tcpStarted_ = false;
};

CGatewayStandIn::CGatewayStandIn() : p_(std::make_unique<CPrivate>()) {}
CGatewayStandIn::~CGatewayStandIn() = default;

bool CGatewayStandIn::Start(const std::string& address, const std::vector<uint8_t>& masterSalt, std::string* error) {
  // Checked here because CSrtpSession would otherwise reject the salt silently and the calls would
  // connect without usable media.
  if (masterSalt.size() != kSaltBytes) {
    if (error) *error = "gateway stand-in: the master salt must have 14 bytes";
    return false;
  }
  return p_->Start(address, masterSalt, error);
}

void CGatewayStandIn::Stop() { p_->Stop(); }

bool CGatewayStandIn::ServeTcpMedia(std::string* error) { return p_->ServeTcpMedia(error); }

// The shared socket's address. A call is normally told a port of its own in the start response, so
// its media does not usually arrive here.
sockaddr_in CGatewayStandIn::MediaAddress() const { return p_->address_; }

void CGatewayStandIn::Attach(CServiceSessions& sessions) {
  {
    std::lock_guard lock(p_->mutex_);
    // Set before the handlers are added, since SessionStart asks the sessions for the media key as
    // soon as it can be called.
    p_->sessions_ = &sessions;
  }
  // The handlers keep this raw pointer, so the gateway must outlive any message the sessions may
  // still hand to them.
  CPrivate* p = p_.get();
  sessions.AddHandler(M::mtSessionStart, [p](CServiceSessions::SContext& c) { p->SessionStart(c); });
  sessions.AddHandler(M::mtSessionEnd, [p](CServiceSessions::SContext& c) { p->SessionEnd(c); });
  sessions.AddHandler(M::mtSessionEndResponse, [p](CServiceSessions::SContext& c) { p->SessionEndResponse(c); });
  sessions.AddHandler(M::mtGatewayInfo, [p](CServiceSessions::SContext& c) { p->GatewayInfo(c); });
}

// Outcome, codec, charges and times are read when a call starts, so calls under way keep theirs.
// echoUnderClientSsrc is read for each packet and takes effect at once.
void CGatewayStandIn::SetScript(const SScript& script) {
  std::lock_guard lock(p_->mutex_);
  p_->script_ = script;
}

bool CGatewayStandIn::Hangup(const std::string& user, uint32_t cause) { return p_->Hangup(user, cause); }

// Copies everything, including up to 480000 heard samples (960 KB) per call, with the lock held;
// CallStates is the cheaper choice for frequent polling.
std::vector<CGatewayStandIn::SCall> CGatewayStandIn::Calls() const {
  std::lock_guard lock(p_->mutex_);
  std::vector<SCall> calls;
  for (const auto& call : p_->calls_) calls.push_back(call->record);
  return calls;
}

// Like Calls, but `heard` and `arrivals` are empty in the result.
std::vector<CGatewayStandIn::SCall> CGatewayStandIn::CallStates() const {
  std::lock_guard lock(p_->mutex_);
  std::vector<SCall> calls;
  for (const auto& call : p_->calls_) {
    // The media is set aside while the record is copied (the lock is held,
    // so no one sees it missing) and put back: swapping moves no samples.
    SCall& record = call->record;
    std::vector<int16_t> heard;
    std::vector<SArrival> arrivals;
    heard.swap(record.heard);
    arrivals.swap(record.arrivals);
    calls.push_back(record);
    heard.swap(record.heard);
    arrivals.swap(record.arrivals);
  }
  return calls;
}

}  // namespace Zorv::ConnServer
