/*
 * Asks a version server whether this application's version is acceptable and lets other threads
 * wait for the answer. Start leads through a DNS lookup, a connection and a request to the
 * response, each step begun by the callback of the one before. A failed step goes to Failed, which
 * sets a timer that begins again at the lookup until a first answer has come. The query id, link
 * and retry timer handle tell which step is under way, so each callback clears its own before
 * going on.
 */
#include "framework/management/VersionServer.h"

#include <cctype>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/StatusMessage.h"
#include "framework/trace/Trace.h"
#include "framework/util/ComponentVersion.h"
#include "net/tcp/ConnectionError.h"
#include "net/tcp/Tcp.h"
#include "platform/Clock.h"

namespace Zorv::Ng::VersionServer::_Private {
namespace {

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

CVersionServer& CVersionServer::GetVersionServer() {
  static CVersionServer instance;
  return instance;
}

CVersionServer::CVersionServer() : CVersionServer(SParts{}) {}

// Each part left null falls back to the process-wide instance.
CVersionServer::CVersionServer(SParts parts)
    : engine_(parts.engine ? parts.engine : &Connections::CTcp::GetInstance()),
      timers_(parts.timers ? parts.timers : &TimersV2::_Private::TimersImplementation::GetInstance()),
      status_(parts.status ? parts.status : &Fcr::CFcrMessageConnection::GetInstance()) {}

// The DNS query, the connection and the timer were given this object as their callback, so they
// are cancelled before it goes away.
CVersionServer::~CVersionServer() { Stop(); }

void CVersionServer::Configure(const SSettings& settings) {
  CFrameworkLock lock;
  settings_ = settings;
}

void CVersionServer::Start() {
  CFrameworkLock lock;
  // A lookup or connection under way is left to finish. A waiting retry is cancelled instead, so
  // the lookup starts now and the timer can't start a second one.
  if (dnsQuery_ != 0 || link_ != 0) return;
  if (retryTimer_ != TimersV2::kNoTimer) {
    timers_->StopTimer(retryTimer_);
    retryTimer_ = TimersV2::kNoTimer;
  }
  Lookup();
}

void CVersionServer::Stop() {
  CFrameworkLock lock;
  if (dnsQuery_ != 0) Dns::CancelQuery(&dnsQuery_);
  if (link_ != 0) engine_->Client().Cancel(link_);
  link_ = 0;
  if (retryTimer_ != TimersV2::kNoTimer) timers_->StopTimer(retryTimer_);
  retryTimer_ = TimersV2::kNoTimer;
}

void CVersionServer::Lookup() {
  if (settings_.dnsServer.empty()) {
    Dns::StartQuery(Dns::kTransportUdp, Dns::kTypeAddress, settings_.hostName, this, 0, &dnsQuery_);
  } else {
    Dns::StartQuery(Dns::kTransportUdp, Dns::kTypeAddress, settings_.hostName, settings_.dnsServer, this, 0,
                    &dnsQuery_);
  }
}

void CVersionServer::IDns_Success(uint32_t, uint32_t, const std::vector<std::string>& results) {
  dnsQuery_ = 0;
  if (results.empty()) {
    Failed("DNS query failed (code=0)(error=no address)");
    return;
  }
  // The tick count picks one of the addresses, spreading connections over them: with 3 results and
  // tick 1000, 1000 % 3 = 1 takes the second. The check above also keeps the modulo from dividing
  // by zero.
  const std::string& address = results[Platform::TickCount64() % results.size()];
  Connections::SConnectionError error;
  uint32_t link = 0;
  if (!engine_->Client().StartConnection(this, nullptr, address, settings_.port, link,
                                         Connections::kConnectionTypeZorvAsync, false, std::nullopt, &error)) {
    Failed("Could not start connection to " + address + " reason [" + Connections::ConnectionErrorMessage(error) + "]");
    return;
  }
  link_ = link;
}

void CVersionServer::IDns_Failed(uint32_t, uint32_t, const std::string& text, int32_t code) {
  dnsQuery_ = 0;
  Failed("DNS query failed (code=" + std::to_string(code) + ")(error=" + text + ")");
}

void CVersionServer::IAsyncTcp64ClientConnect(void*, uint32_t link) {
  // The same message object serves the request and the decoded response, so leftovers of an
  // earlier attempt must be cleared first.
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.MessageType.Set(CVersionServerMessage::mtVersionRequest);
  auto& info = message_.m_cVersionInfo;
  info.SetPresent(true);
  info.ApplicationName.Set(Upper(settings_.applicationName));
  info.Specifier.Set(Upper(settings_.instanceText.empty() ? "0" : settings_.instanceText));
  info.Hostname.Set(Upper(settings_.computerName));
  info.MajorVersion.Set(settings_.majorVersion);
  info.MinorVersion.Set(settings_.minorVersion);
  info.BuildVersion.Set(settings_.buildVersion);
  info.FrameworkVersion.Set(kFrameworkComponentVersion);
  info.AppLanguage.Set("C++");
  info.OsType.Set("Linux");
  info.OsSpecificInfo.Set(settings_.osSpecificInfo);
  for (const auto& [name, version] : GetComponentVersions()) {
    // Using the current count as the index appends an element: the first library goes to 0, the
    // next to 1.
    auto& element = info.LibraryVersion.GetElement(info.LibraryVersion.GetCount());
    element.Name.Set(name);
    element.Version.Set(version);
  }
  message_.Encode();
  const uint8_t* start = message_.GetEncodedData() + message_.GetEncodedEnd() - message_.GetEncodedLength();
  if (!engine_->Client().Write(link, start, message_.GetEncodedLength())) {
    engine_->Client().Cancel(link);
    // The link is cleared before the retry is scheduled; while it is non-zero, Start returns
    // without doing anything.
    link_ = 0;
    Failed("Unable to send message to versionserver");
  }
}

void CVersionServer::IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t,
                                                   const Connections::SConnectionError* error) {
  link_ = 0;
  Failed("Could not connect to versionserver [" + (error ? Connections::ConnectionErrorMessage(*error) : std::string()) + "]");
}

void CVersionServer::IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) {
  link_ = 0;
  Failed("Connection was closed before a response was received");
}

// The first data to arrive is taken as the complete response, and the connection is ended whether
// or not it decodes.
void CVersionServer::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) {
  engine_->Client().Cancel(link);
  link_ = 0;
  message_.Clear();
  if (!message_.Decode(data, length)) {
    Failed("Versionserver responded with an invalid message type");
    return;
  }
  if (!message_.m_cVersionResponse.IsPresent()) {
    Failed("Versionserver response misses versionresponse ie");
    return;
  }
  // The answer is stored before the event is set, so a woken waiter finds it. A later answer
  // replaces the value but doesn't set the event again.
  answer_ = message_.m_cVersionResponse.Response.Get();
  if (!answered_) {
    answered_ = true;
    answerEvent_.Set();
  }
}

void CVersionServer::Failed(const std::string& text) {
  ZORV_LOG("%s", text.c_str());
  failures_.push_back(text);
  // The failure is recorded in any case, but once an answer is known no further attempt is
  // scheduled.
  if (answered_) return;
  timers_->StartTimer(kRetryMs, false, this, nullptr, &retryTimer_,
                      "Zorv::Ng::VersionServer::_Private::CVersionServer::Failed");
}

void CVersionServer::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  // This timer fires once, so its handle is spent. Clearing it keeps HasRetryPending truthful and
  // stops Start and Stop from using it again.
  retryTimer_ = TimersV2::kNoTimer;
  Lookup();
}

void CVersionServer::SendStatus(int32_t type) {
  Fcr::CStatusMessage status(kStatusNumber, type);
  status.AddStringFieldFlagged(1000, settings_.computerName);
  status_->SendStatusMessage(status, "", 0, -1, 0, 1);
}

int32_t CVersionServer::WaitForResult() {
  int32_t answer = 0;
  WaitForResult(Platform::kInfinite, answer);
  return answer;
}

// Reports an error status before waiting and replaces it with ok just for answers 3 to 5. Answer 4
// sends ok; answer 2 leaves the error standing, yet the method still returns true, as that only
// means an answer came. On a timeout the caller's variable is unchanged and the error status
// stays.
bool CVersionServer::WaitForResult(uint32_t timeoutMs, int32_t& answer) {
  {
    // The inner scope releases the framework lock before the wait; held through it, the lock would
    // block Start and Stop on other threads.
    CFrameworkLock lock;
    SendStatus(Fcr::CStatusMessage::kError);
  }
  if (!answerEvent_.Wait(timeoutMs)) return false;
  CFrameworkLock lock;
  answer = answer_;
  if (answer >= 3 && answer <= 5) SendStatus(Fcr::CStatusMessage::kOk);
  return true;
}

std::vector<std::string> CVersionServer::GetFailures() const {
  CFrameworkLock lock;
  // Returns a copy made under the lock, so the caller can read it while new failures are added.
  return failures_;
}

bool CVersionServer::HasRetryPending() const {
  CFrameworkLock lock;
  return retryTimer_ != TimersV2::kNoTimer;
}

}  // namespace Zorv::Ng::VersionServer::_Private
