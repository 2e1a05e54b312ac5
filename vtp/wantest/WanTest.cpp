/*
 * Runs one WAN measurement as an event-driven state machine that owns itself. Callbacks from DNS,
 * UDP and the timers become events for Feed, which passes them to the handler of the current
 * state: main lookup, address lookups, send loop, then the wait for late echoes. Servers are built
 * from the DNS names, a table keyed by sequence number ties an echo to its server, and sorting the
 * figures picks the WAN to report. The object deletes itself on success, failure or cancel, so it
 * may be gone once Feed returns. The public class at the end holds the settings and creates tests
 * under the framework lock.
 */
#include "vtp/wantest/WanTest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsWrapper.h"
#include "net/udp/RtpHeader.h"
#include "net/udp/Udp.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "vtp/requests/UserServerRequests.h"

namespace WanTest {
namespace _Private {

namespace Udp = Zorv::Ng::Connections::Udp;
namespace TimersV2 = Zorv::Ng::TimersV2;
using Zorv::Platform::Format;
using RtpHeader = ::CRtpHeader;
// The leading :: is needed: inside _Private the plain name CWanTest means the state machine, not
// the public class that holds these constants.
constexpr uint32_t kPacketsPerServer = ::WanTest::CWanTest::kPacketsPerServer;
constexpr uint32_t kPacketSize = ::WanTest::CWanTest::kPacketSize;
constexpr uint32_t kSendIntervalMs = ::WanTest::CWanTest::kSendIntervalMs;
constexpr uint32_t kWaitMs = ::WanTest::CWanTest::kWaitMs;

enum class EEvent : uint32_t { Start = 0, Cancel, DnsSuccess, DnsError, Data, Timer, SocketOpened, SocketDown };
enum class EState { Null, QueryMainDns, QueryingServerAddress, Sending, WaitForAllData };

// The names are indexed by the enum's value, so both lists must keep the same order and a new
// event needs its name at the same position.
const char* EventName(EEvent event) {
  static const char* const kNames[] = {"Start", "Cancel", "DnsSuccess", "DnsError", "Data", "Timer",
                                       "evtSocketOpened", "evtSocketDown"};
  return kNames[static_cast<uint32_t>(event)];
}

const char* StateName(EState state) {
  switch (state) {
    case EState::Null: return "StateNull";
    case EState::QueryMainDns: return "StateQueryMainDns";
    case EState::QueryingServerAddress: return "StateQueryingServerAddress";
    case EState::Sending: return "StateSending";
    case EState::WaitForAllData: return "StateWaitForAllData";
  }
  // Reached only by a value that is no enumerator; without a default label, compilers can warn
  // about a state left out of the switch.
  return "Unknown";
}

struct TServer {
  int32_t number = 0;
  std::string dnsName;
  // The first address DNS returned, kept as text because HandleData compares it with inet_ntop's
  // output.
  std::string address;
  uint16_t sent = 0;
  uint16_t replies = 0;
  std::vector<uint32_t> samples;  // round trips in ms

  // A packet adds at most one sample, since HandleData erases its table entry on the first echo,
  // so the result stays within 0 and 50. Packets not yet sent count as lost too, so the figure is
  // final only when the test completes.
  int32_t GetLost() const {
    return static_cast<int32_t>(kPacketsPerServer) - static_cast<int32_t>(samples.size());
  }
  // With 50 packets each lost one weighs 2 percent: 5 lost give 5 * 100 / 50 = 10.
  uint32_t GetLostPercentage() const { return static_cast<uint32_t>(GetLost()) * 100 / kPacketsPerServer; }
  int32_t GetAvgDelay() const {
    // -1 marks a server that never answered, which keeps it apart from a true 0 ms average and
    // avoids dividing by zero.
    if (samples.empty()) return -1;
    uint64_t sum = 0;
    for (uint32_t sample : samples) sum += sample;
    return static_cast<int32_t>(sum / samples.size());
  }
  int32_t GetMinDelay() const {
    return samples.empty() ? -1 : static_cast<int32_t>(*std::min_element(samples.begin(), samples.end()));
  }
  int32_t GetMaxDelay() const {
    return samples.empty() ? -1 : static_cast<int32_t>(*std::max_element(samples.begin(), samples.end()));
  }
  // Smaller loss, then smaller mean, minimum and maximum; all equal counts as better.
  bool IsBetterThan(const TServer& other) const {
    // Loss has to come first: a silent server's delays are -1 and would otherwise beat any real
    // delay. Once the losses are equal, either both servers have samples or neither has.
    const int32_t mine[] = {GetLost(), GetAvgDelay(), GetMinDelay(), GetMaxDelay()};
    const int32_t theirs[] = {other.GetLost(), other.GetAvgDelay(), other.GetMinDelay(), other.GetMaxDelay()};
    for (int i = 0; i < 4; ++i) {
      if (mine[i] != theirs[i]) return mine[i] < theirs[i];
    }
    return true;
  }
};

// Owns its servers through servers, whose front is the best one after Sort. The table holds plain
// pointers and serves to detect duplicate numbers; sorting moves the unique_ptrs but not the
// servers, so those pointers stay valid.
struct TWan {
  int32_t number = 0;
  std::vector<std::unique_ptr<TServer>> servers;
  std::map<int32_t, TServer*> serverTable;
};

// One pass of insertion sort as the results are ordered: each item goes
// before the first item of the new order it is better than.
template <typename T, typename Better>
void InsertionSort(std::vector<T>& items, Better better) {
  std::vector<T> sorted;
  for (T& item : items) {
    // Because a tie counts as better, a later item lands before an earlier equal one, so the order
    // of ties is reversed. If WANs 4 and 7 both lose everything, 7 is placed before 4 and gets
    // reported.
    auto place = std::find_if(sorted.begin(), sorted.end(), [&](const T& other) { return better(item, other); });
    sorted.insert(place, std::move(item));
  }
  items = std::move(sorted);
}

// One running test, allocated by the public Start and never deleted from outside. It is its own
// listener for DNS, UDP and timers, so whatever is still pending has to be stopped before it goes.
class CWanTest final : public Dns::IDnsWrapper, public Udp::IUdp, public TimersV2::ITimers {
 public:
  CWanTest(IWanTest* listener, uintptr_t context, const SWanTestSettings& settings)
      : listener_(listener), context_(context), settings_(settings) {}
  ~CWanTest() {
    // Every way out stops its timers first; one still running is a fault of ours.
    if (sendTimer_ != TimersV2::kNoTimer) {
      Timers().StopTimer(sendTimer_);
      ZORV_TRACE("A sendtimer is still running in the destructor");
    }
    if (waitTimer_ != TimersV2::kNoTimer) {
      Timers().StopTimer(waitTimer_);
      ZORV_TRACE("A waittimer is still running in the destructor");
    }
    // A lookup still pending holds this object as its listener and would report to freed memory.
    if (dns_ != nullptr) Dns::DnsWrapper::Cancel(dns_);
    if (udp_ != 0) Udp::Close(udp_);
  }

  void Feed(EEvent event);

  uint32_t RepliesReceived() const { return repliesReceived_; }
  // The front is the best server only after Sort has run; before that it is merely the first one
  // listed for the WAN.
  const TServer* BestServerOf(int32_t wanNumber) const {
    auto found = wanTable_.find(wanNumber);
    if (found == wanTable_.end() || found->second->servers.empty()) return nullptr;
    return found->second->servers.front().get();
  }

  // Dns::IDnsWrapper
  void IDnsWrapperSuccess(Dns::DnsWrapperHandle, void*, const std::vector<std::string>& results) override {
    // The lookup is over, so its handle is dropped before Feed, which may start the next lookup
    // and fill dns_ again, or delete the object.
    dns_ = nullptr;
    (state_ == EState::QueryMainDns ? serverNames_ : addresses_) = results;
    Feed(EEvent::DnsSuccess);
  }
  void IDnsWrapperFailed(Dns::DnsWrapperHandle, void*, const std::string& reason) override {
    dns_ = nullptr;
    ZORV_TRACE("* sError = %s", reason.c_str());
    Feed(EEvent::DnsError);
  }
  // Udp::IUdp
  void IUdp_Up(uint32_t, uintptr_t, const char*, uint16_t) override { Feed(EEvent::SocketOpened); }
  void IUdp_Down(uint32_t, uintptr_t, const Udp::SUdpError& error) override {
    ZORV_TRACE("WanTest::_Private::CWanTest::IUdp_Down");
    ZORV_TRACE("* %s", error.text.c_str());
    downText_ = error.text;
    // A failure during Open's own set-up is handled once Open has returned
    // (it still writes the reference).
    if (opening_) {
      downWhileOpening_ = true;
      return;
    }
    Feed(EEvent::SocketDown);
  }
  void IUdp_Data(uint32_t, uintptr_t, const sockaddr_in& from, const uint8_t* data, uint32_t length) override {
    // The datagram is borrowed, not copied: HandleData reads it within this Feed call, and the
    // pointers mean nothing afterwards.
    from_ = &from;
    data_ = data;
    length_ = length;
    Feed(EEvent::Data);
  }
  // TimersV2::ITimers
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void*) override {
    // Both timers raise the same event and the state tells them apart. A handle that matches
    // neither, such as one already stopped, is ignored.
    if (handle == sendTimer_) {
      Feed(EEvent::Timer);
    } else if (handle == waitTimer_) {
      waitTimer_ = TimersV2::kNoTimer;  // a one-shot timer's record goes when this returns
      Feed(EEvent::Timer);
    }
  }

 private:
  TimersV2::Timers& Timers() {
    return settings_.timers != nullptr ? *settings_.timers : TimersV2::_Private::TimersImplementation::GetInstance();
  }
  // Cut to 32 bits to fit the RTP timestamp; only differences between two readings are used.
  uint32_t NowMs() {
    Zorv::Platform::IClock& clock = settings_.clock != nullptr ? *settings_.clock : Zorv::Platform::Clock();
    return static_cast<uint32_t>(clock.TickCount64());
  }

  void Fail(const std::string& text) {
    ZORV_TRACE("WanTest::_Private::CWanTest::Failed");
    ZORV_TRACE("* %s", text.c_str());
    // The listener is called before the delete, so its test reference is still valid inside the
    // callback and dangles after it.
    listener_->IWanTestFailed(context_, text);
    delete this;
  }
  void Abort() { delete this; }
  void StopSendTimer() {
    Timers().StopTimer(sendTimer_);
    sendTimer_ = TimersV2::kNoTimer;
  }
  void StopWaitTimer() {
    Timers().StopTimer(waitTimer_);
    waitTimer_ = TimersV2::kNoTimer;
  }
  void CancelListenSocket() { Udp::Close(udp_); }

  void QueryMainDns() {
    Dns::DnsWrapper::Start(settings_.mainName, Zorv::Ng::Dns::kTypeText, this, nullptr, dns_);
  }
  void QueryServerAddress(const TServer& server) {
    ZORV_TRACE("* Address = %s", server.dnsName.c_str());
    Dns::DnsWrapper::Start(server.dnsName, Zorv::Ng::Dns::kTypeAddress, this, nullptr, dns_);
  }
  // Called after the last address lookup and without a change of state, so the socket's up or down
  // report is handled by OnQueryingServerAddress.
  void OpenListenSocket() {
    opening_ = true;
    const bool opened = Udp::Open(Udp::kProtocolUdp, 0, this, udp_, settings_.localPort, 0, 0, true);
    opening_ = false;
    if (!opened) return Fail("Unable to open the test socket");
    if (downWhileOpening_) Feed(EEvent::SocketDown);
  }
  bool CreateWanList();
  bool SendPacket(TServer& server);
  void HandleData();
  void Complete();
  void Sort();
  void TraceResults();
  void StoreResults();

  void OnNull(EEvent event);
  void OnQueryMainDns(EEvent event);
  void OnQueryingServerAddress(EEvent event);
  void OnSending(EEvent event);
  void OnWaitForAllData(EEvent event);

  IWanTest* const listener_;
  const uintptr_t context_;
  // A copy, so SetSettings does not affect a running test. The timers, clock and environment it
  // points to are borrowed and must outlive the test.
  const SWanTestSettings settings_;
  EState state_ = EState::Null;
  bool opening_ = false;
  bool downWhileOpening_ = false;
  std::string downText_;
  int mainLookupAttempt_ = 1;
  Dns::DnsWrapperHandle dns_ = nullptr;
  std::vector<std::string> serverNames_;
  std::vector<std::string> addresses_;
  // Owns all WANs and, through them, all servers; the other tables hold plain pointers into it.
  std::vector<std::unique_ptr<TWan>> wans_;
  std::map<int32_t, TWan*> wanTable_;
  // All servers in the order of the DNS list, across WANs. Sort leaves it alone; it sets the order
  // of lookups and sending.
  std::vector<TServer*> servers_;
  // Index into servers_: first the server being looked up, later the one last sent to.
  size_t cursor_ = 0;
  uint32_t udp_ = 0;
  uint16_t sequence_ = 0;
  // Packets sent and not yet answered, by sequence number.
  std::map<uint16_t, TServer*> sequenceTable_;
  uint32_t packetsSent_ = 0;
  uint32_t repliesReceived_ = 0;
  const sockaddr_in* from_ = nullptr;
  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  TimersV2::TimerHandle sendTimer_ = TimersV2::kNoTimer;
  TimersV2::TimerHandle waitTimer_ = TimersV2::kNoTimer;

  friend class WanTest::CWanTest;
};

// Handlers set the next state themselves. Nothing after the switch reads a member, because the
// handler may have deleted the object.
void CWanTest::Feed(EEvent event) {
  // The 20 ms send loop and the echoes during it write nothing to the trace.
  const bool quiet = state_ == EState::Sending && (event == EEvent::Timer || event == EEvent::Data);
  Zorv::Ng::LogTrace::CTraceOutputPause pause(quiet);
  ZORV_TRACE("WanTest::_Private::CWanTest::%s", StateName(state_));
  ZORV_TRACE("parameter:eEvent{%s}", EventName(event));
  switch (state_) {
    case EState::Null: return OnNull(event);
    case EState::QueryMainDns: return OnQueryMainDns(event);
    case EState::QueryingServerAddress: return OnQueryingServerAddress(event);
    case EState::Sending: return OnSending(event);
    case EState::WaitForAllData: return OnWaitForAllData(event);
  }
}

void CWanTest::OnNull(EEvent event) {
  if (event != EEvent::Start) {
    ZORV_TRACE("> Not handled");
    return;
  }
  mainLookupAttempt_ = 1;
  // Set before the lookup starts, because IDnsWrapperSuccess uses the state to choose where the
  // results go.
  state_ = EState::QueryMainDns;
  QueryMainDns();
}

void CWanTest::OnQueryMainDns(EEvent event) {
  switch (event) {
    case EEvent::DnsSuccess:
      if (!CreateWanList()) return;  // reported and gone
      cursor_ = 0;
      state_ = EState::QueryingServerAddress;
      // Index 0 exists: CreateWanList fails on an empty list and otherwise adds one server per
      // name.
      QueryServerAddress(*servers_[0]);
      return;
    case EEvent::DnsError:
      // The main lookup gets one second try; an address lookup that fails ends the test at once.
      if (mainLookupAttempt_ == 1) {
        mainLookupAttempt_ = 2;
        QueryMainDns();
        return;
      }
      return Fail("Main Dns could not be retrieved");
    case EEvent::Cancel:
      return Abort();  // the destructor cancels the lookup
    default:
      ZORV_TRACE("> Not handled");
  }
}

// Builds WANs and servers from names such as "2-1.<domain>", which is server 1 of WAN 2. On a bad
// list it calls Fail, so after false the object no longer exists.
bool CWanTest::CreateWanList() {
  if (serverNames_.empty()) {
    Fail("No WAN's found");
    return false;
  }
  for (const std::string& name : serverNames_) {
    unsigned wanNumber = 0, serverNumber = 0;
    // sscanf reports one conversion even when the dash is missing, but then never reaches %n, so a
    // consumed of 0 means no dash. For "2-1.x" it becomes 2, the index of the server number. The
    // digit checks are there because %u also accepts leading blanks and a sign.
    int consumed = 0;
    // Both numbers must be unsigned decimals; the rest (the domain) is not checked.
    if (name.empty() || name[0] < '0' || name[0] > '9' ||
        std::sscanf(name.c_str(), "%u-%n", &wanNumber, &consumed) != 1 || consumed == 0 ||
        name[consumed] < '0' || name[consumed] > '9' ||
        std::sscanf(name.c_str() + consumed, "%u", &serverNumber) != 1) {
      Fail(Format("The address %s is not in the correct format", name.c_str()));
      return false;
    }
    // A reference into the map: a new number yields a null entry, and assigning to wan below fills
    // the table itself.
    TWan*& wan = wanTable_[static_cast<int32_t>(wanNumber)];
    if (wan == nullptr) {
      wans_.push_back(std::make_unique<TWan>());
      wan = wans_.back().get();
      wan->number = static_cast<int32_t>(wanNumber);
    }
    // Only the numbers count, so "3-1.a" and "3-1.b" clash although the names differ.
    if (wan->serverTable.count(static_cast<int32_t>(serverNumber)) != 0) {
      Fail(Format("Server %d is already in the list of wan %d", static_cast<int32_t>(serverNumber),
                  static_cast<int32_t>(wanNumber)));
      return false;
    }
    auto server = std::make_unique<TServer>();
    server->number = static_cast<int32_t>(serverNumber);
    server->dnsName = name;
    wan->serverTable[server->number] = server.get();
    servers_.push_back(server.get());
    wan->servers.push_back(std::move(server));
  }
  return true;
}

void CWanTest::OnQueryingServerAddress(EEvent event) {
  switch (event) {
    case EEvent::DnsSuccess:
      if (addresses_.empty()) return Fail("Unable to get the address of a WAN b");
      servers_[cursor_]->address = addresses_.front();
      // Lookups run one at a time; each success starts the next, until the last one opens the
      // socket.
      if (++cursor_ < servers_.size()) return QueryServerAddress(*servers_[cursor_]);
      ZORV_TRACE("All addresses queried");
      return OpenListenSocket();
    case EEvent::DnsError:
      return Fail("Unable to get the address of a WAN");
    case EEvent::SocketDown:
      // The socket did not come up: the listener would only try again and
      // again, and nothing would ever end the test.
      CancelListenSocket();
      return Fail("Unable to open the test socket: " + downText_);
    case EEvent::SocketOpened:
      // The first packet goes out right here, not on a timer tick. The cursor stays at 0, so the
      // first tick advances to the second server, or back to the same one if there is just one.
      cursor_ = 0;
      if (!SendPacket(*servers_[0])) {
        CancelListenSocket();
        return;  // SendPacket has reported and the test is gone
      }
      Timers().StartTimer(kSendIntervalMs, true, this, nullptr, &sendTimer_, "Wantest queryserver address");
      state_ = EState::Sending;
      return;
    case EEvent::Cancel:
      return Abort();
    default:
      ZORV_TRACE("> Not handled");
  }
}

// Sends one packet with a zero payload. The send time travels in the RTP timestamp and comes back
// in the echo, so nothing but the server is remembered per packet. When sending fails, the test is
// reported as failed and deleted before false is returned.
bool CWanTest::SendPacket(TServer& server) {
  uint8_t packet[kPacketSize] = {};
  RtpHeader header;
  header.m_SequenceNumber = sequence_;
  header.m_Timestamp = NowMs();
  uint8_t payload[kPacketSize - RtpHeader::kSize] = {};
  header.m_pPayload = payload;
  header.m_PayloadLength = sizeof payload;
  uint32_t written = 0;
  header.Encode(packet, sizeof packet, written);
  const uint16_t sequence = sequence_++;
  if (!Udp::SendTo(udp_, server.address.c_str(), settings_.serverPort, packet, sizeof packet, nullptr)) {
    const std::string text = Format("Unable to send a packet to %s", server.address.c_str());
    Fail(text);
    return false;
  }
  // Entered after the send, yet in time for the echo: events are serialised by the framework lock,
  // so the echo is handled only once this handler is done.
  sequenceTable_[sequence] = &server;
  ++server.sent;
  ++packetsSent_;
  return true;
}

// A stray datagram (too short, an unknown sequence number, or not from the
// server the packet went to) and a second echo of one packet are ignored.
void CWanTest::HandleData() {
  RtpHeader header;
  if (!header.Parse(data_, length_)) {
    ZORV_TRACE("Unable to decode packet");
    return;
  }
  auto found = sequenceTable_.find(header.m_SequenceNumber);
  if (found == sequenceTable_.end()) {
    ZORV_TRACE("Unable to find the correct server");
    return;
  }
  TServer& server = *found->second;
  char fromText[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from_->sin_addr, fromText, sizeof fromText);
  if (server.address != fromText || ntohs(from_->sin_port) != settings_.serverPort) {
    ZORV_TRACE("Echo from %s:%u ignored: not the server asked", fromText, ntohs(from_->sin_port));
    return;
  }
  // Erased only after the sender has been checked, so a copy from another port does not use up the
  // entry and the real echo still counts. Erasing also keeps repliesReceived_ from exceeding
  // packetsSent_.
  sequenceTable_.erase(found);
  // Unsigned subtraction stays right when the 32-bit clock wraps: sent at 0xFFFFFFF0 and back at
  // 0x10 gives 32 ms.
  server.samples.push_back(NowMs() - header.m_Timestamp);
  ++server.replies;
  ++repliesReceived_;
}

void CWanTest::OnSending(EEvent event) {
  switch (event) {
    case EEvent::Timer:
      // Progress is reported at the start of each new round, before its first packet. With 3
      // servers the first report is 3 * 100 / 150 = 2 and the last, after 147 packets, is 98; 100
      // is not reported.
      if (++cursor_ == servers_.size()) {
        cursor_ = 0;
        listener_->IWanTestProgress(
            context_, packetsSent_ * 100 / (static_cast<uint32_t>(servers_.size()) * kPacketsPerServer));
      }
      if (!SendPacket(*servers_[cursor_])) return;  // reported and gone (the destructor stops the timer)
      // Sending in rounds means every server has had its 50 packets at this point. Three servers
      // take 150 packets, the first without a tick, so 149 ticks or 2.98 s.
      if (packetsSent_ == servers_.size() * kPacketsPerServer) {
        ZORV_TRACE("All packets have been sent");
        // Must come before the change of state, since a timer event in WaitForAllData means that
        // the wait is over.
        StopSendTimer();
        Timers().StartTimer(kWaitMs, false, this, nullptr, &waitTimer_, "wantest wait timer");
        state_ = EState::WaitForAllData;
      }
      return;
    case EEvent::Data:
      return HandleData();
    case EEvent::Cancel:
      StopSendTimer();
      return Abort();
    default:
      ZORV_TRACE("> Not handled");
  }
}

void CWanTest::OnWaitForAllData(EEvent event) {
  switch (event) {
    case EEvent::Data:
      HandleData();
      // Checking here is enough: the echo of the last packet cannot be handled before the state
      // has changed, so a full set of replies is always completed in this state.
      if (repliesReceived_ == packetsSent_) {
        ZORV_TRACE("All packets (%u) are received", repliesReceived_);
        StopWaitTimer();
        Complete();
      }
      return;
    case EEvent::Timer:
      // The wait timer's handle was already cleared in ITimersTimerExpired, so there is nothing to
      // stop.
      ZORV_TRACE("Only %u of %u packets are received", repliesReceived_, packetsSent_);
      return Complete();
    case EEvent::Cancel:
      StopWaitTimer();
      return Abort();
    default:
      ZORV_TRACE("> Not handled");
  }
}

// Sorting comes first because the callback and BestServerOf read the front entries. The delete
// comes last so that the listener can still query the delays and loss inside IWanTestSuccess.
void CWanTest::Complete() {
  CancelListenSocket();
  Sort();
  TraceResults();
  StoreResults();
  listener_->IWanTestSuccess(context_, wans_.front()->number);
  delete this;
}

// Servers are sorted before WANs because a WAN is judged by its front server alone. If WAN 1 has
// one lossless server at 40 ms, and WAN 2 has one that lost 5 and a lossless one at 15 ms, the
// latter leads WAN 2 and puts it first. A WAN is never empty, since it is created along with its
// first server.
void CWanTest::Sort() {
  for (auto& wan : wans_) {
    InsertionSort(wan->servers, [](const std::unique_ptr<TServer>& a, const std::unique_ptr<TServer>& b) {
      return a->IsBetterThan(*b);
    });
  }
  InsertionSort(wans_, [](const std::unique_ptr<TWan>& a, const std::unique_ptr<TWan>& b) {
    return a->servers.front()->IsBetterThan(*b->servers.front());
  });
}

void CWanTest::TraceResults() {
  for (const auto& wan : wans_) {
    ZORV_TRACE("Wannumber %d", wan->number);
    for (const auto& server : wan->servers) {
      ZORV_TRACE("  Server:%d Sent:%u Loss:%d Min:%d Max:%d Avg:%d", server->number, kPacketsPerServer,
                 server->GetLost(), server->GetMinDelay(), server->GetMaxDelay(), server->GetAvgDelay());
    }
  }
}

void CWanTest::StoreResults() {
  IWanTestEnvironment* environment = settings_.environment;
  if (environment == nullptr || !environment->IWanTestEnvironment_StoreResults()) return;
  namespace Store = Session::Outbound::ConnectionServer::UserServer::StoreWanTestResults;
  std::vector<Store::SServerFigures> figures;
  // Goes through the table, so rows come by ascending WAN number, and within a WAN from best to
  // worst server. Servers that never answered are included, with delays of -1 and 100 percent
  // loss.
  for (const auto& [number, wan] : wanTable_) {
    for (const auto& server : wan->servers) {
      figures.push_back({number, server->GetMinDelay(), server->GetMaxDelay(), server->GetAvgDelay(),
                         server->GetLost(), static_cast<int32_t>(server->GetLostPercentage()), server->address});
    }
  }
  Store::Start(environment->IWanTestEnvironment_UserName(), environment->IWanTestEnvironment_PublicAddress(),
               figures);
}

}  // namespace _Private

CWanTest& CWanTest::GetInstance() {
  static CWanTest instance;
  return instance;
}

void CWanTest::SetSettings(const SWanTestSettings& settings) {
  Zorv::Ng::CFrameworkLock lock;
  settings_ = settings;
}

SWanTestSettings CWanTest::GetSettings() const {
  Zorv::Ng::CFrameworkLock lock;
  return settings_;
}

// The reference is written before the first event is fed, so the caller's variable is already set
// if a callback comes from within Feed.
void CWanTest::Start(IWanTest* listener, uintptr_t context, WanTestRef& test) {
  Zorv::Ng::CFrameworkLock lock;
  ZORV_TRACE("WanTest::CWanTest::Start");
  test = new _Private::CWanTest(listener, context, settings_);
  test->Feed(_Private::EEvent::Start);
}

void CWanTest::Cancel(WanTestRef test) {
  Zorv::Ng::CFrameworkLock lock;
  ZORV_TRACE("WanTest::CWanTest::Cancel");
  // Null is ignored, but a reference to a finished test is not detected: after the success or
  // failure callback the object is deleted and must not be passed here.
  if (test != nullptr) test->Feed(_Private::EEvent::Cancel);
}

// Takes no lock of its own; the callback it is meant for already runs under it. 0 stands for an
// unknown WAN, -1 for a known one whose best server never answered.
int32_t CWanTest::GetAverageDelay(WanTestRef test, int32_t wanNumber) {
  const _Private::TServer* server = test->BestServerOf(wanNumber);
  return server == nullptr ? 0 : server->GetAvgDelay();
}

uint32_t CWanTest::GetLossPercentage(WanTestRef test, int32_t wanNumber) {
  const _Private::TServer* server = test->BestServerOf(wanNumber);
  // An unknown WAN gives 0, the same value as a WAN without loss, so the number alone does not
  // tell them apart.
  return server == nullptr ? 0 : server->GetLostPercentage();
}

}  // namespace WanTest

namespace WanTest {
// Takes the lock because the count may be read from another thread while echoes arrive. The test
// must still be running.
uint32_t CWanTest::GetRepliesReceived(WanTestRef test) {
  Zorv::Ng::CFrameworkLock lock;
  return test->RepliesReceived();
}
}  // namespace WanTest
