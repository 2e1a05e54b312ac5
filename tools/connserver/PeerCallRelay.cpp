/*
 * Takes over the call messages that two users exchange through the service: it rewrites and
 * forwards them, answers them itself for the echo user, or hands them to the handler registered
 * before. Handle does this on the sessions' threads and, where a call needs the proxy, opens a
 * pair of UDP sockets and writes one socket's address into the message. Serve, on the relay's own
 * thread, polls these sockets and the echo's and moves the datagrams. Both sides share the paths,
 * the echo slots and the retransmission layer under mutex_, and an eventfd tells the thread that
 * the set of sockets has changed. Start has to come before calls are handled, since it sets the
 * address new paths bind to.
 */
#include "tools/connserver/PeerCallRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "net/udp/SarLayer.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceSessions.h"
#include "tools/connserver/StandInUdpSocket.h"
#include "voice/types/VocoderTypes.h"

namespace Zorv::ConnServer {

namespace {

using M = CVoipSignalingMessageV2;

constexpr uint16_t kResultAccepted = 1;
constexpr uint16_t kResultNotFound = 3;
constexpr uint16_t kResultNotLoggedOn = 7;
constexpr int16_t kVocoderG711ALaw = static_cast<int16_t>(Voice::kVocoderPcmAlaw);
// The first byte of a datagram between clients holds its kind in the top two bits and the
// receiving call's stream in the low six: 0x45 & 0xc0 is 0x40, media, and 0x45 & 0x3f is stream 5.
constexpr uint8_t kKindMask = 0xc0;
constexpr uint8_t kKindMedia = 0x40;
constexpr uint8_t kKindTest = 0x80;
constexpr uint8_t kKindSignalling = 0x00;
// Set in the stream ids that media descriptions announce, so echo slot 3 is announced as 0x43. On
// the wire only the low six bits survive, as the kind takes the place of the top two.
constexpr uint32_t kStreamIdFlag = 0x40;
// Must stay 64: EchoDatagram indexes echoes_ with the six low bits of a received byte and makes no
// other range check.
constexpr int kEchoCalls = 64;  // the echo's call ids, as a client's
// The echo's signalling as a client's peer layer carries it: the channel
// byte in front of every packet, the client's datagram size, retransmitted
// every second.
constexpr uint32_t kSignallingDatagram = 534;
constexpr uint32_t kSignallingRetransmitMs = 1000;
constexpr uint32_t kSignallingSendings = 4;
constexpr uint32_t kSignallingOutstanding = 100;
constexpr uint32_t kSignallingPrefix = 1;
// Equal to the poll timeout in Serve, so that an idle thread wakes about as often as a cycle falls
// due.
constexpr auto kSignallingCycle = std::chrono::seconds(1);

// The types Attach takes over. A type not listed here stays with its earlier handler and never
// reaches Handle.
const int32_t kCallMessageTypes[] = {M::mtSessionStart,  M::mtSessionStartResponse, M::mtCallRinging,
                                     M::mtCallConnected, M::mtSessionEnd,           M::mtSessionEndResponse,
                                     M::mtCallHold,      M::mtCallResume,           M::mtSessionMediaInfo};

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because strncasecmp looks at a.size() characters only: without
  // that, "anna" would match "annabel".
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// NAT types behind which no public port can be told in advance.
bool IsSymmetric(uint32_t natType) {
  // A value outside the list, an unknown one included, counts as not symmetric, so such a caller
  // gets the proxy only by asking for it.
  switch (natType) {
    case 4: case 6: case 7: case 8: case 9: case 10: return true;
    default: return false;
  }
}

// A copy of a message with its header (a copy keeps only what is present).
M CopyOf(const M& message) {
  M copy(message);
  copy.m_tHeader = message.m_tHeader;
  copy.SetPresent(M::ieHeaderV2);
  return copy;
}

// A bare message from the service to the caller. The call id is the caller's own, and the
// initiator flag is false because the message comes from the other side of the call.
M CallMessage(uint32_t type, uint32_t receiverCallId) {
  M message;
  message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
  message.SetPresent(M::ieHeaderV2);
  message.SetPresent(M::ieCallIdV1);
  message.m_tCallIdV1 = {false, receiverCallId};
  return message;
}

SLegacyEndpoint EndpointOf(const sockaddr_in& address) {
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Resetting to -1 makes a second close harmless, which Stop relies on after Serve has closed a
// path, and lets OpenPaths tell open sockets from closed ones.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Handle, Stop and RetransmitWhenDue lock mutex_ themselves. The helpers they and Serve call for
// paths, echo calls and datagrams expect it to be held already; since std::mutex is not recursive,
// a lock inside one of those helpers would deadlock.
class CPeerCallRelay::CPrivate {
 public:
  // A path stays in paths_ after its call, so that its counters can still be read. It ends in two
  // steps: record.closed is set at once, and the sockets become -1 later, on the relay's thread or
  // in Stop.
  struct SPath {
    SProxyPath record;
    int toCaller = -1;  // the socket facing the caller
    int toCallee = -1;
    sockaddr_in callerSocket{}, calleeSocket{};  // the sockets' own addresses
    sockaddr_in caller{}, callee{};              // the clients, as learnt
    bool callerKnown = false, calleeKnown = false;
  };
  // The index of an entry in echoes_ is its slot, which is also the stream the caller writes into
  // its datagrams. A finished call has live false and record.ended true and is still reported
  // until its slot is used again.
  struct SEcho {
    SEchoCall record;
    uint32_t callerStream = 0;
    sockaddr_in caller{};  // where the caller's datagrams come from
    bool callerKnown = false;
    bool live = false;
  };

  ~CPrivate() { Stop(); }

  bool Start(const std::string& address, std::string* error) {
    address_ = address;
    if (!OpenStandInUdpSocket(address, EFD_NONBLOCK, echoSocket_, wake_, echoAddress_, error)) {
      Stop();
      return false;
    }
    // The layer has to be set up and stopping_ cleared before the thread exists, because Serve
    // uses both in its first round.
    signalling_.Init(this, &SignallingSend, &SignallingClosed, &SignallingDeliver, kSignallingDatagram,
                     kSignallingRetransmitMs, kSignallingSendings, kSignallingOutstanding, kSignallingPrefix);
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  // Ends the thread first and closes descriptors only after the join, since a descriptor closed
  // during poll could be reused for something else. The lock is released before the join because
  // Serve needs it to see stopping_. A second call finds no thread and no open descriptors and
  // does nothing more.
  void Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      Wake();
      thread_.join();
    }
    std::lock_guard lock(mutex_);
    for (auto& path : paths_) {
      CloseFd(path->toCaller);
      CloseFd(path->toCallee);
      path->record.closed = true;
    }
    signalling_.CloseAll();
    CloseFd(echoSocket_);
    CloseFd(wake_);
  }

  // Wakes that come before the thread looks add up in the eventfd's counter, and a single read
  // clears them all. The write has to be eight bytes long, as eventfd demands.
  void Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  // ---- signalling (under the sessions' lock) ----
  void Handle(CServiceSessions::SContext& context) {
    const M& message = *context.message;
    const auto type = static_cast<int32_t>(message.m_tHeader.messagetype);
    std::string target;
    bool betweenUsers = false;
    if (type == M::mtSessionStart) {
      // A user of the service (a client, a SIP client, or not told).
      betweenUsers = message.IsPresent(M::ieDestinationV1) && message.m_tDestinationV1.eType != LegacyEnums::ptPSTN;
      target = message.m_tDestinationV1.sDestination;
    } else {
      betweenUsers = message.m_tHeader.P2PMessage && message.IsPresent(M::ieUsernameV1);
      target = message.m_tUsernameV1.username;
    }
    // A sender without a user name could not be matched to a path or an echo slot, so its messages
    // go to the earlier handler too.
    if (!betweenUsers || context.user.empty()) {
      CServiceSessions::Handler previous;
      {
        // The handler is copied under the lock and called after its release, so that foreign code
        // never runs with mutex_ held. If there was none, the message is dropped.
        std::lock_guard lock(mutex_);
        if (auto it = previous_.find(type); it != previous_.end()) previous = it->second;
      }
      if (previous) previous(context);
      return;
    }
    std::lock_guard lock(mutex_);
    // An empty echo name turns the echo off. Testing for it also keeps a message with an empty
    // target from matching.
    if (!echoUser_.empty() && SameName(target, echoUser_)) {
      Echo(context, type);
      return;
    }
    M out = CopyOf(message);
    out.SetPresent(M::ieClientIdentifierV1);
    out.m_tClientIdentifierV1 = {kConnectionServerId, context.session};
    const uint32_t callId = message.IsPresent(M::ieCallIdV1) ? message.m_tCallIdV1.uiCallId : 0;
    bool proxied = false;
    if (type == M::mtSessionStart) {
      if (!offeredCodecs_.empty() && out.IsPresent(M::ieMediaInfoV2)) Narrow(out.m_tMediaInfoV2.tCodecs);
      // A second attempt at a call may carry the same call id. Older paths under that id close
      // first, even if the new attempt turns out to be direct, so that PathOf cannot later find an
      // outdated one.
      ClosePaths(context.user, callId);
      const bool asked = message.IsPresent(M::ieUseP2PProxyV1);
      const bool symmetric = message.IsPresent(M::ieMediaInfoV2) &&
                             IsSymmetric(static_cast<uint32_t>(message.m_tMediaInfoV2.eInternetConnectionType));
      // Without a media description there is no address to put the socket into, so no path is
      // opened. If OpenPath fails, the message still goes out, with the client's own address and
      // as not proxied.
      if ((asked || symmetric) && message.IsPresent(M::ieMediaInfoV2)) {
        if (SPath* path = OpenPath(context.user, target, callId)) {
          ThroughPath(out, path->calleeSocket, path->record.pathId);
          proxied = true;
        }
      }
    } else if (SPath* path = PathOf(target, callId, context.user)) {
      // The callee answers or ends a proxied call: its media description
      // names the socket facing the caller.
      if (type == M::mtSessionStartResponse && message.IsPresent(M::ieMediaInfoV2)) {
        // The sender is the callee here, so the target is the path's caller. The call id needs no
        // translation: the caller's id is used in both directions.
        ThroughPath(out, path->callerSocket, path->record.pathId);
      }
      proxied = true;
      if (type == M::mtSessionEnd || type == M::mtSessionEndResponse) Close(*path);
    } else if (SPath* path = PathOf(context.user, callId, target)) {
      // The mirror case, with the caller as sender. Its later messages need no new address, but
      // they count as proxied and can end the path.
      proxied = true;
      if (type == M::mtSessionEnd || type == M::mtSessionEndResponse) Close(*path);
    }
    // A SessionStart that cannot be delivered is refused towards the caller, and its path is
    // closed, as no SessionEnd would come to release the sockets. Other undeliverable messages are
    // dropped without an answer or a record.
    if (!context.sendTo(target, out)) {
      if (type == M::mtSessionStart) {
        M refusal = CallMessage(M::mtSessionStartResponse, callId);
        refusal.SetPresent(M::ieResultV1);
        refusal.m_tResultV1.result = context.knows(target) ? kResultNotLoggedOn : kResultNotFound;
        context.reply(refusal);
        ClosePaths(context.user, callId);
      }
      return;
    }
    relayed_.push_back({context.user, target, type, proxied});
    // The thread may be in poll with a list made before this path existed. Without the wake the
    // new sockets would go unserved until the poll times out, up to a second later.
    if (proxied) Wake();
  }

  // The offer keeps, in its own order, only the codecs the relay lets through.
  void Narrow(SLegacyCodecs& codecs) const {
    // The order comes from the offer, not from offeredCodecs_: an offer of 9, 1 with {1, 9} let
    // through stays 9, 1. If nothing matches, the list ends up empty and the SessionStart still
    // goes on.
    SLegacyCodecs kept{};
    // The count comes from the client's message, so the loop also stops at five entries whatever
    // the count says.
    for (uint32_t i = 0; i < codecs.ValidCodecs && i < 5; ++i) {
      if (std::find(offeredCodecs_.begin(), offeredCodecs_.end(), codecs.Codecs[i]) != offeredCodecs_.end())
        kept.Codecs[kept.ValidCodecs++] = codecs.Codecs[i];
    }
    codecs = kept;
  }

  // Makes the receiver see the proxy's socket as the other client's only public port: one known
  // port with step 0 leaves nothing to predict. The private address stays as sent. The message
  // must already have its media description.
  static void ThroughPath(M& message, const sockaddr_in& socket, uint16_t pathId) {
    IEMediaInfoV2& media = message.m_tMediaInfoV2;
    media.tPublicAddress = EndpointOf(socket);
    media.ePublicPortInfoType = LegacyEnums::ppiKnown;
    media.uiNrOfPublicPorts = 1;
    media.iPublicPortStep = 0;
    message.SetPresent(M::ieUseP2PProxyV1);
    message.m_tUseP2PProxyV1 = {true, pathId};
  }

  // Opens both sockets or none: if either fails, the other is closed and the result is null. The
  // helper also hands out an event descriptor, which is closed straight away because all paths
  // share wake_.
  SPath* OpenPath(const std::string& caller, const std::string& callee, uint32_t callId) {
    auto path = std::make_unique<SPath>();
    int unusedWake = -1;
    std::string error;
    const bool opened =
        OpenStandInUdpSocket(address_, 0, path->toCaller, unusedWake, path->callerSocket, &error);
    CloseFd(unusedWake);
    const bool both =
        opened && OpenStandInUdpSocket(address_, 0, path->toCallee, unusedWake, path->calleeSocket, &error);
    CloseFd(unusedWake);
    if (!both) {
      CloseFd(path->toCaller);
      CloseFd(path->toCallee);
      return nullptr;
    }
    path->record.caller = caller;
    path->record.callee = callee;
    path->record.callerCallId = callId;
    path->record.pathId = nextPathId_++;
    paths_.push_back(std::move(path));
    return paths_.back().get();
  }

  // Looks from the newest path backwards and passes over closed ones, which remain in the list
  // with the same names and call ids.
  SPath* PathOf(const std::string& caller, uint32_t callId, const std::string& callee) {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      SPath& path = **it;
      if (!path.record.closed && SameName(path.record.caller, caller) && SameName(path.record.callee, callee) &&
          path.record.callerCallId == callId)
        return &path;
    }
    return nullptr;
  }

  // The sockets go on the relay's thread (which may be polling them).
  void Close(SPath& path) {
    // From here on Forward drops the path's datagrams, including one already read, although the
    // sockets stay open until the thread's next round.
    path.record.closed = true;
    Wake();
  }
  // The callee is left out of the comparison, so a call id reused for a different user also
  // releases the old path.
  void ClosePaths(const std::string& caller, uint32_t callId) {
    for (auto& path : paths_) {
      if (!path->record.closed && SameName(path->record.caller, caller) && path->record.callerCallId == callId)
        Close(*path);
    }
  }

  // The echo user answers at once, as a SIP client of the service.
  void Echo(CServiceSessions::SContext& context, int32_t type) {
    const M& message = *context.message;
    const uint32_t callId = message.IsPresent(M::ieCallIdV1) ? message.m_tCallIdV1.uiCallId : 0;
    if (type == M::mtSessionStart) {
      // An offer without media or codecs gets no answer at all, and neither does a call that finds
      // every slot taken.
      if (!message.IsPresent(M::ieMediaInfoV2) || message.m_tMediaInfoV2.tCodecs.ValidCodecs == 0) return;
      int slot = -1;
      for (int i = 0; i < kEchoCalls && slot < 0; ++i) {
        if (!echoes_[i].live) slot = i;
      }
      if (slot < 0) return;
      SEcho& echo = echoes_[slot];
      // Clears the counters and the address learnt for the slot's earlier call, which thereby
      // disappears from EchoCalls.
      echo = SEcho{};
      echo.live = true;
      echo.record.caller = context.user;
      echo.record.callerCallId = callId;
      echo.callerStream = message.m_tMediaInfoV2.uiStreamId;

      M answer = CallMessage(M::mtSessionStartResponse, callId);
      answer.SetPresent(M::ieResultV1);
      answer.m_tResultV1.result = kResultAccepted;
      answer.SetPresent(M::ieSourceV3);
      answer.m_tSourceV3.eType = LegacyEnums::ptSipClient;
      answer.m_tSourceV3.sSource = echoUser_;
      answer.SetPresent(M::ieClientIdentifierV1);
      answer.m_tClientIdentifierV1 = {kConnectionServerId, 0};
      answer.SetPresent(M::ieMediaInfoV2);
      IEMediaInfoV2& media = answer.m_tMediaInfoV2;
      // Starts from the caller's own description, so that whatever is not overwritten below is
      // accepted just as it was offered.
      media = message.m_tMediaInfoV2;
      media.eInternetConnectionType = LegacyEnums::natOpenInternet;
      media.tPublicAddress = media.tPrivateAddress = EndpointOf(echoAddress_);
      media.ePublicPortInfoType = LegacyEnums::ppiKnown;
      media.uiNrOfPublicPorts = 1;
      media.iPublicPortStep = 0;
      media.uiStreamId = static_cast<uint32_t>(slot) | kStreamIdFlag;
      // G.711 A-law when the caller offers it (RTP carries it between
      // users too), else the caller's first choice.
      int16_t codec = media.tCodecs.Codecs[0];
      for (uint32_t i = 0; i < media.tCodecs.ValidCodecs && i < 5; ++i) {
        if (media.tCodecs.Codecs[i] == kVocoderG711ALaw) codec = kVocoderG711ALaw;
      }
      // The choice had to be read out before this clears the list. An offer of 9, 1 is answered
      // with 1 alone, and an offer of 9 with 9.
      media.tCodecs = {};
      media.tCodecs.ValidCodecs = 1;
      media.tCodecs.Codecs[0] = codec;
      media.Encryption = false;
      context.reply(answer);
      M ringing = CallMessage(M::mtCallRinging, callId);
      context.reply(ringing);
      M connected = CallMessage(M::mtCallConnected, callId);
      context.reply(connected);
      relayed_.push_back({context.user, echoUser_, type, false});
      return;
    }
    SEcho* echo = nullptr;
    // Messages after the SessionStart find their slot by caller name and call id. Apart from
    // SessionEnd they are only recorded; one that fits no live call is ignored.
    for (auto& each : echoes_) {
      if (each.live && SameName(each.record.caller, context.user) && each.record.callerCallId == callId) echo = &each;
    }
    if (echo == nullptr) return;
    relayed_.push_back({context.user, echoUser_, type, false});
    if (type == M::mtSessionEnd) {
      echo->live = false;
      echo->record.ended = true;
      // The slot number, here the distance from the start of the array, is the reference under
      // which the layer knows this call's signalling.
      signalling_.Close(static_cast<uint64_t>(echo - echoes_), true);
      if (message.IsPresent(M::ieResponseRequiredV1)) {
        M response = CallMessage(M::mtSessionEndResponse, callId);
        context.reply(response);
      }
    }
  }

  // ---- the relay's thread ----
  void Serve() {
    // A datagram longer than this is cut off by recvfrom, and only its first 2048 bytes go on.
    std::vector<uint8_t> buffer(2048);
    for (;;) {
      std::vector<pollfd> polls;
      std::vector<SPath*> owners;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Closed paths lose their sockets here, between two polls, so that no descriptor is closed
        // while this thread waits on it.
        for (auto& path : paths_) {
          if (path->record.closed) {
            CloseFd(path->toCaller);
            CloseFd(path->toCallee);
          }
        }
        polls.push_back({wake_, POLLIN, 0});
        polls.push_back({echoSocket_, POLLIN, 0});
        // owners runs parallel to polls, so polls[i] belongs to owners[i]. The wake descriptor and
        // the echo's socket at 0 and 1 belong to no path.
        owners.assign(2, nullptr);
        for (auto& path : paths_) {
          if (path->record.closed) continue;
          polls.push_back({path->toCaller, POLLIN, 0});
          owners.push_back(path.get());
          polls.push_back({path->toCallee, POLLIN, 0});
          owners.push_back(path.get());
        }
      }
      // Waits without the lock, which would otherwise hold up the handlers for as long as a
      // second. The timeout keeps retransmission going when no datagrams come.
      const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(kSignallingRetransmitMs));
      if (ready < 0 && errno != EINTR) return;
      RetransmitWhenDue();
      if (polls[0].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        // Datagrams waiting on other sockets are not lost: they stay in the kernel, and the next
        // poll reports them again.
        continue;  // the set of sockets may have changed
      }
      for (size_t i = 1; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0) continue;
        // The path may have been closed since the poll, so Forward checks again. Its pointer is
        // still valid because paths are never removed from paths_.
        std::lock_guard lock(mutex_);
        if (i == 1) {
          EchoDatagram(buffer.data(), static_cast<size_t>(got), from);
        } else {
          Forward(*owners[i], polls[i].fd, buffer.data(), static_cast<size_t>(got), from);
        }
      }
    }
  }

  void Forward(SPath& path, int socket, const uint8_t* bytes, size_t length, const sockaddr_in& from) {
    if (path.record.closed) return;
    // The receiving socket tells the side. The sender's address is stored with every datagram, so
    // a client whose address changes is followed. While the other client is unknown the datagram
    // is dropped, but its sender is remembered: a first probe from the callee gets no further, yet
    // opens the way for the caller's next one. Forwarding uses the opposite socket, whose address
    // the receiver was told.
    const bool fromCaller = socket == path.toCaller;
    if (fromCaller) {
      path.caller = from;
      path.callerKnown = true;
      if (!path.calleeKnown) return;
      if (::sendto(path.toCallee, bytes, length, 0, reinterpret_cast<const sockaddr*>(&path.callee),
                   sizeof path.callee) > 0)
        ++path.record.toCallee;
    } else {
      path.callee = from;
      path.calleeKnown = true;
      if (!path.callerKnown) return;
      if (::sendto(path.toCaller, bytes, length, 0, reinterpret_cast<const sockaddr*>(&path.caller),
                   sizeof path.caller) > 0)
        ++path.record.toCaller;
    }
  }

  void EchoDatagram(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
    if (length < 2) return;
    const int slot = bytes[0] & 0x3f;
    SEcho& echo = echoes_[slot];
    if (!echo.live) return;
    // Kept for SignallingSend, which has no received datagram to take an address from.
    echo.caller = from;
    echo.callerKnown = true;
    const uint8_t kind = bytes[0] & kKindMask;
    std::vector<uint8_t> answer;
    if (kind == kKindSignalling) {
      // The caller's acknowledgements of the echo's signalling (the echo
      // reads no message of its own there).
      signalling_.ReceiveMessage(static_cast<uint64_t>(slot), nullptr, bytes, static_cast<uint32_t>(length));
      return;
    }
    if (kind == kKindMedia) {
      answer.assign(bytes, bytes + length);
      ++echo.record.echoed;
    } else if (kind == kKindTest && length == 2 && bytes[1] <= 1) {
      // A probe is answered with a reply, a reply with an acknowledgement.
      answer = {0, static_cast<uint8_t>(bytes[1] + 1)};
      ++echo.record.testMessages;
    } else {
      // An acknowledgement, second byte 2, ends up here, so a test exchange stops instead of
      // bouncing for ever.
      return;
    }
    // Readdresses the answer to the caller's call. With caller stream 0x45 and slot 0, media
    // arriving with 0x40 goes back with 0x45, and the probe 0x80, 0 is answered with 0x85, 1.
    answer[0] = static_cast<uint8_t>(kind | (echo.callerStream & 0x3f));
    ::sendto(echoSocket_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }

  // ---- the echo's signalling (under mutex_) ----
  int SendOnEchoCalls(const std::vector<uint8_t>& message) {
    int sent = 0;
    for (int slot = 0; slot < kEchoCalls; ++slot) {
      const SEcho& echo = echoes_[slot];
      // Until the caller has sent a datagram there is no address to send to, so the call is passed
      // over and not counted.
      if (!echo.live || !echo.callerKnown) continue;
      // A whole message begins with the channel byte of the receiving call,
      // as each of its packets does.
      std::vector<uint8_t> whole{static_cast<uint8_t>(kKindSignalling | (echo.callerStream & 0x3f))};
      whole.insert(whole.end(), message.begin(), message.end());
      // Counts the calls for which the layer took the message, which does not mean that it
      // arrived; Unacknowledged shows what is still open.
      if (signalling_.TransmitMessage(static_cast<uint64_t>(slot), whole.data(), static_cast<uint32_t>(whole.size()),
                                      false)) {
        ++sent;
      }
    }
    return sent;
  }
  uint32_t Unacknowledged() const {
    uint32_t packets = 0;
    for (int slot = 0; slot < kEchoCalls; ++slot) {
      packets += signalling_.OutstandingPackets(static_cast<uint64_t>(slot));
    }
    return packets;
  }

  void RetransmitWhenDue() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Serve comes here in every round, many times a second under traffic. The check holds the
    // layer to one cycle a second.
    if (now - lastCycle_ < kSignallingCycle) return;
    lastCycle_ = now;
    signalling_.RetransmitCycle();
  }
  // The layer's way out to the socket. It runs inside calls to signalling_, which are made with
  // mutex_ held, and so must not lock. The first byte of the packet is overwritten with the
  // caller's channel byte; a result of 0 means nothing was sent.
  static int SignallingSend(void* user, uint64_t refId, uint8_t* packet, uint32_t length) {
    auto* self = static_cast<CPrivate*>(user);
    const SEcho& echo = self->echoes_[refId % kEchoCalls];
    if (!echo.callerKnown) return 0;
    packet[0] = static_cast<uint8_t>(kKindSignalling | (echo.callerStream & 0x3f));
    return ::sendto(self->echoSocket_, packet, length, 0, reinterpret_cast<const sockaddr*>(&echo.caller),
                    sizeof echo.caller) > 0
               ? 1
               : 0;
  }
  // Both callbacks are empty on purpose: the echo reads no messages, and its call ends with the
  // SessionEnd that comes through the service, not when the layer gives up.
  static void SignallingClosed(void*, uint64_t, uint32_t) {}
  static void SignallingDeliver(void*, uint64_t, void*, const uint8_t*, uint32_t, int) {}

  CSarLayer signalling_;
  std::chrono::steady_clock::time_point lastCycle_{};

  mutable std::mutex mutex_;
  std::string address_;
  std::map<int32_t, CServiceSessions::Handler> previous_;
  std::string echoUser_ = "echo123";
  std::vector<int16_t> offeredCodecs_;  // empty: offers go through whole
  // Held by pointer because Serve keeps raw SPath pointers while unlocked, and the vector may grow
  // in the meantime.
  std::vector<std::unique_ptr<SPath>> paths_;
  SEcho echoes_[kEchoCalls];
  std::vector<SRelayed> relayed_;
  // Sixteen bits wide, so the ids start again from 0 after 65535.
  uint16_t nextPathId_ = 1;
  bool stopping_ = false;
  int echoSocket_ = -1;
  int wake_ = -1;
  sockaddr_in echoAddress_{};
  std::thread thread_;
};

CPeerCallRelay::CPeerCallRelay() : p_(std::make_unique<CPrivate>()) {}
// Defined here, where CPrivate is complete. Its destructor calls Stop, so a relay that is still
// running ends its thread.
CPeerCallRelay::~CPeerCallRelay() = default;

bool CPeerCallRelay::Start(const std::string& address, std::string* error) { return p_->Start(address, error); }
void CPeerCallRelay::Stop() { p_->Stop(); }

void CPeerCallRelay::Attach(CServiceSessions& sessions) {
  CPrivate* p = p_.get();
  for (int32_t type : kCallMessageTypes) {
    // AddHandler is called before mutex_ is taken. Handlers already hold the sessions' lock when
    // they take mutex_, so entering the sessions with it held would reverse that order. The lambda
    // keeps a bare pointer, so no message may be handled once the relay is gone.
    CServiceSessions::Handler previous =
        sessions.AddHandler(type, [p](CServiceSessions::SContext& context) { p->Handle(context); });
    std::lock_guard lock(p->mutex_);
    p->previous_[type] = std::move(previous);
  }
}

void CPeerCallRelay::SetEchoUser(const std::string& user) {
  std::lock_guard lock(p_->mutex_);
  p_->echoUser_ = user;
}

void CPeerCallRelay::SetOfferedCodecs(const std::vector<int16_t>& codecs) {
  std::lock_guard lock(p_->mutex_);
  p_->offeredCodecs_ = codecs;
}

std::vector<CPeerCallRelay::SRelayed> CPeerCallRelay::Relayed() const {
  std::lock_guard lock(p_->mutex_);
  return p_->relayed_;
}

std::vector<CPeerCallRelay::SProxyPath> CPeerCallRelay::Paths() const {
  std::lock_guard lock(p_->mutex_);
  std::vector<SProxyPath> paths;
  for (const auto& path : p_->paths_) paths.push_back(path->record);
  return paths;
}

std::vector<CPeerCallRelay::SEchoCall> CPeerCallRelay::EchoCalls() const {
  std::lock_guard lock(p_->mutex_);
  std::vector<SEchoCall> calls;
  for (const auto& echo : p_->echoes_) {
    // Slots that were never used are left out. The result follows slot order, which need not be
    // the order of the calls.
    if (echo.live || echo.record.ended) calls.push_back(echo.record);
  }
  return calls;
}

int CPeerCallRelay::SendOnEchoCalls(const std::vector<uint8_t>& message) {
  std::lock_guard lock(p_->mutex_);
  return p_->SendOnEchoCalls(message);
}

uint32_t CPeerCallRelay::UnacknowledgedEchoSignalling() const {
  std::lock_guard lock(p_->mutex_);
  return p_->Unacknowledged();
}

size_t CPeerCallRelay::OpenPaths() const {
  std::lock_guard lock(p_->mutex_);
  size_t open = 0;
  // Counts descriptors, not closed flags, so the number falls only after the relay's thread has
  // really closed the sockets, a little later than the SessionEnd.
  for (const auto& path : p_->paths_) open += path->toCaller >= 0 ? 1 : 0;
  return open;
}

}  // namespace Zorv::ConnServer
