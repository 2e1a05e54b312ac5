/*
 * Asks one randomly chosen time server for the time and reports the outcome to the requester. A
 * query runs as a chain of callbacks: Start picks the server, a DNS answer or a zero-delay timer
 * leads to OpenListener, the listener coming up sends the request, and a datagram that passes
 * CheckAnswer ends in Success. One timer runs alongside the whole chain. Success and Failed both
 * release the DNS request, socket and timers first, then call the requester, then delete the
 * query, so code that calls either must not touch the object afterwards.
 */
#include "net/Sntp.h"

#include <arpa/inet.h>

#include <ctime>

#include "framework/trace/Trace.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/config/ConfigurationStore.h"
#include "net/SntpPacket.h"
#include "net/dns/Dns.h"
#include "net/udp/Udp.h"
#include "platform/SecureRandom.h"

namespace Sntp {

namespace {

using namespace Zorv::Ng;
using Zorv::Ng::Connections::Udp::IUdp;
using Zorv::Ng::Connections::Udp::SUdpError;

// Covers the whole query, name resolution included, since the timer starts before the DNS request.
constexpr uint32_t kQueryTimeoutMs = 60000;

// One zone of a public NTP server pool per country; a setting replaces them.
const char* const kBuiltInServers[] = {
    "de.pool.ntp.org", "fr.pool.ntp.org", "uk.pool.ntp.org", "nl.pool.ntp.org", "se.pool.ntp.org",
    "ch.pool.ntp.org", "at.pool.ntp.org", "it.pool.ntp.org", "es.pool.ntp.org", "pl.pool.ntp.org",
    "us.pool.ntp.org", "ca.pool.ntp.org", "au.pool.ntp.org", "jp.pool.ntp.org",
};

// Falls back to 0, the first entry, when no random number is to be had. Callers index a list with
// the result, so the bound must be at least 1.
uint32_t RandomBelow(uint32_t bound) {
  uint32_t value = 0;
  return Zorv::Platform::SecureRandomBelow(bound, value) ? value : 0;
}

// Accepts dotted IPv4 text only and gives the address in network order; on failure `address` keeps
// its old value.
bool ParseAddress(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

}  // namespace

namespace _Private {

inline constexpr const char* kTextNoAddress = "No address returned";
// Also reported when the listener cannot be opened.
inline constexpr const char* kTextSendFailed = "Unable to send message to ntp server";
inline constexpr const char* kTextInvalidAnswer = "Invalid message received from time server";
inline constexpr const char* kTextNoAnswer = "The time server did not answer in time";

// One query, from Start to a single outcome. It must be created with new, because Success and
// Failed end in `delete this`; a cancelled query is deleted by the free Cancel instead and reports
// nothing.
class CSntp final : public Dns::IDns, public IUdp, public TimersV2::ITimers {
 public:
  CSntp(ISntp* requester, uint32_t context) : requester_(requester), context_(context) {}

  void Start();
  void Cancel() { ReleaseAll(); }

  void IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) override;
  void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) override;
  void IUdp_Up(uint32_t reference, uintptr_t context, const char* localAddress, uint16_t localPort) override;
  void IUdp_Down(uint32_t reference, uintptr_t context, const SUdpError& error) override;
  void IUdp_Data(uint32_t reference, uintptr_t context, const sockaddr_in& sender, const uint8_t* data,
                 uint32_t length) override;
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

 private:
  // Opens the listener; the request goes out once it is up. The last step
  // of whatever calls it: the outcome may come inside.
  void OpenListener(const std::string& address);
  void SendRequest();
  void ReleaseAll();
  void Failed(const std::string& text);
  void Success(int64_t unixTime);

  // May be null; the outcome is then dropped.
  ISntp* const requester_;
  const uint32_t context_;
  uint32_t dnsReference_ = 0;
  uint32_t udpReference_ = 0;
  TimersV2::TimerHandle timer_ = TimersV2::kNoTimer;
  // A dotted address needs no DNS request; it is taken up on the next
  // pass of the timer thread, after Start has returned.
  TimersV2::TimerHandle addressTimer_ = TimersV2::kNoTimer;
  std::string serverName_;
  std::string serverAddress_;
  // Set by OpenListener before the socket opens, so that CheckAnswer can compare it with a
  // datagram's sender.
  uint32_t server_ = 0;  // network order
  SSntpRequest request_;
  // While Open runs (it may report Up or Down inside), a failure waits
  // here: the query must not delete itself under the listener's set-up.
  bool opening_ = false;
  // Kept apart from the text, which may itself be empty.
  bool failedWhileOpening_ = false;
  std::string failureWhileOpening_;
};

TimersV2::Timers& SntpTimers();

void CSntp::Start() {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::Start", static_cast<void*>(this));
  const std::vector<std::string> servers = TimeServers();
  // TimeServers returns at least one name, so the index is valid.
  serverName_ = servers[RandomBelow(static_cast<uint32_t>(servers.size()))];
  ZORV_TRACE("parameter:sNtpServer{%s}", serverName_.c_str());
  SntpTimers().StartTimer(kQueryTimeoutMs, this, nullptr, &timer_, "Sntp timer");
  uint32_t address = 0;
  if (ParseAddress(serverName_, address)) {
    SntpTimers().StartTimer(0, this, nullptr, &addressTimer_, "Sntp address");
    return;
  }
  Dns::StartQuery(Dns::kTransportUdp, Dns::kTypeAddress, serverName_, this, context_, &dnsReference_);
}

void CSntp::IDns_Success(uint32_t, uint32_t, const std::vector<std::string>& results) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::IDns_Success", static_cast<void*>(this));
  // The request is over, so its reference is cleared before any path reaches ReleaseAll, which
  // would cancel it.
  dnsReference_ = 0;
  if (results.empty()) return Failed(kTextNoAddress);
  OpenListener(results[RandomBelow(static_cast<uint32_t>(results.size()))]);
}

void CSntp::IDns_Failed(uint32_t, uint32_t, const std::string& text, int32_t) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::IDns_Failed", static_cast<void*>(this));
  dnsReference_ = 0;
  Failed(text);
}

void CSntp::OpenListener(const std::string& address) {
  if (!ParseAddress(address, server_)) return Failed(kTextNoAddress);
  serverAddress_ = address;
  // The listener may come up inside Open (the reference is ours by then):
  // the request goes out when it does.
  opening_ = true;
  const bool opened =
      Connections::Udp::Open(Connections::Udp::kProtocolUdp, context_, this, udpReference_, 0, 0, 0, false);
  opening_ = false;
  // Takes precedence over a failure stored during Open; opening_ is already false, so this call
  // really ends the query.
  if (!opened) return Failed(kTextSendFailed);
  if (failedWhileOpening_) Failed(failureWhileOpening_);
}

void CSntp::IUdp_Up(uint32_t, uintptr_t, const char*, uint16_t) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::IUdp_Up", static_cast<void*>(this));
  SendRequest();
}

void CSntp::SendRequest() {
  // The fraction is the part of our time stamp nobody else can know.
  uint32_t fraction = 0;
  Zorv::Platform::SecureRandomBytes(&fraction, sizeof fraction);
  // Kept in the member because CheckAnswer needs the request again when a datagram arrives.
  request_ = BuildRequest(CNtpTimestamp::Now(), fraction);
  if (!Connections::Udp::SendTo(udpReference_, serverAddress_.c_str(), kNtpPort, request_.bytes, kPacketLength,
                                nullptr)) {
    Failed(kTextSendFailed);
  }
}

void CSntp::IUdp_Down(uint32_t, uintptr_t, const SUdpError& error) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::IUdp_Down", static_cast<void*>(this));
  Failed(error.text);
}

void CSntp::IUdp_Data(uint32_t, uintptr_t, const sockaddr_in& sender, const uint8_t* data, uint32_t length) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::IUdp_Data", static_cast<void*>(this));
  const SAnswerCheck check =
      CheckAnswer(request_, server_, sender.sin_addr.s_addr, ntohs(sender.sin_port), data, length);
  switch (check.verdict) {
    // A datagram that is not ours leaves the query waiting, so a stray packet cannot end it; the
    // real answer may still come until the timer expires. A refused one ends the query at once.
    case EAnswer::NotOurs:
      ZORV_TRACE("Sntp::_Private::CSntp::IUdp_Data - ignored %u bytes: %s", length, check.reason);
      return;
    case EAnswer::Refused:
      ZORV_TRACE("Sntp::_Private::CSntp::IUdp_Data - refused: %s", check.reason);
      return Failed(kTextInvalidAnswer);
    case EAnswer::Accepted:
      break;
  }
  const int64_t unixTime = check.serverTime.ToUnixTime();
  // Local time serves the trace only; the requester gets the Unix seconds. The text stays empty if
  // the conversion fails.
  const time_t local = static_cast<time_t>(unixTime);
  tm broken{};
  char text[64] = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"  // the trace shows the locale's own date form
  if (localtime_r(&local, &broken)) std::strftime(text, sizeof text, "%x %X", &broken);
#pragma GCC diagnostic pop
  ZORV_TRACE("parameter:result{%s}", text);
  Success(unixTime);
}

void CSntp::ITimersTimerExpired(TimersV2::TimerHandle handle, void*) {
  // Both timers report here and the handle tells them apart. The address timer stands in for the
  // DNS answer and continues the query, whereas the other one ends it.
  if (handle == addressTimer_) {
    addressTimer_ = TimersV2::kNoTimer;
    return OpenListener(serverName_);
  }
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::ITimersTimerExpired", static_cast<void*>(this));
  // An expired timer is forgotten first, so that ReleaseAll does not stop it again.
  timer_ = TimersV2::kNoTimer;
  Failed(kTextNoAnswer);
}

// Runs before the requester is called and before the object is deleted, as the DNS request, the
// socket and the timers all hold a pointer to this query.
void CSntp::ReleaseAll() {
  Dns::CancelQuery(&dnsReference_);
  Connections::Udp::Close(udpReference_);
  if (timer_ != TimersV2::kNoTimer) SntpTimers().StopTimer(timer_);
  if (addressTimer_ != TimersV2::kNoTimer) SntpTimers().StopTimer(addressTimer_);
  timer_ = addressTimer_ = TimersV2::kNoTimer;
}

void CSntp::Failed(const std::string& text) {
  // Only the first failure is kept: if SendTo fails inside Open and the listener then goes down,
  // the send failure is reported. OpenListener calls Failed again once Open has returned.
  if (opening_) {
    if (!failedWhileOpening_) failureWhileOpening_ = text;
    failedWhileOpening_ = true;
    return;
  }
  ZORV_TRACE("Sntp::_Private::CSntp::Failed - %s", text.c_str());
  ReleaseAll();
  // The object still exists during this call, which matters because `text` may be its own
  // failureWhileOpening_. The requester must drop its handle here and not pass it to Cancel, which
  // would delete the query a second time.
  if (requester_) requester_->ISntpFailed(this, context_, text);
  delete this;
}

void CSntp::Success(int64_t unixTime) {
  ZORV_TRACE("%s (%p)", "Sntp::_Private::CSntp::Success", static_cast<void*>(this));
  ReleaseAll();
  if (requester_) requester_->ISntpSuccess(this, context_, unixTime);
  delete this;
}

TimersV2::Timers* gTimers = nullptr;  // guarded by the framework lock

// Looked up afresh at each call, so the timers must not be exchanged while a query runs: its
// handles would be stopped on a different object from the one that started them.
TimersV2::Timers& SntpTimers() { return gTimers ? *gTimers : TimersV2::_Private::TimersImplementation::GetInstance(); }

// Null brings back the framework's own timers.
void SetSntpTimers(TimersV2::Timers* timers) { gTimers = timers; }

}  // namespace _Private

// Reads the setting on each call, so a change applies to the next query. A missing setting, one
// that is not a string, or one holding nothing but separators gives the built-in list.
std::vector<std::string> TimeServers() {
  Configuration::CConfigurationValue value;
  std::vector<std::string> servers;
  if (Configuration::CConfigurationStore::GetInstance().GetValue(kTimeServersKey, kTimeServersValue, value) &&
      value.GetType() == Configuration::CConfigurationValue::kTypeString) {
    std::string current;
    // The added space ends the last name, which would otherwise not be stored. Runs of separators
    // yield no empty names: "one, two" gives "one" at the comma, nothing at the space, then "two".
    for (char c : value.GetString() + " ") {
      if (c == ' ' || c == ',' || c == ';' || c == '\t') {
        if (!current.empty()) servers.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
  }
  if (servers.empty()) servers.assign(std::begin(kBuiltInServers), std::end(kBuiltInServers));
  return servers;
}

void Start(ISntp* requester, uint32_t context, SntpHandle& handle) {
  // The handle is set before the query starts, so the caller already holds it if an outcome
  // arrives inside Start. For the same reason nothing may use the query after that call.
  handle = new _Private::CSntp(requester, context);
  handle->Start();
}

// For queries that have not reported yet. Clearing the handle makes a second Cancel through the
// same variable do nothing.
void Cancel(SntpHandle& handle) {
  if (!handle) return;
  handle->Cancel();
  delete handle;
  handle = nullptr;
}

}  // namespace Sntp
