#include "engine/bandwidth/BandwidthTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/brand/Guid.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/MD5Checksum.h"
#include "net/tcp/Tcp.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace Bandwidth {

namespace Connections = Zorv::Ng::Connections;
namespace DnsOld = Zorv::Ng::DnsOld;
namespace TimersV2 = Zorv::Ng::TimersV2;

namespace {

constexpr uint32_t kStageResolver = 1;
constexpr uint32_t kStageNameServer = 2;
constexpr uint32_t kStageWebPage = 3;

bool EqualsNoCase(const std::string& a, const char* b) { return Zorv::Platform::EqualsNoCase(a, b); }

}  // namespace

STestSettings DefaultTestSettings() {
  STestSettings settings;
  settings.nameServer = "ns." + Zorv::Engine::GetLabelDomain();
  settings.clientWebDnsPage = Zorv::Engine::GetClientBaseUrl() + "/dnsserver.aspx";
  settings.commonWebDnsPage = Zorv::Engine::FormatCommonUrl("dnsserver.aspx");
  return settings;
}

// The states. Every event a state does not handle is dropped.
class CTest::CState {
 public:
  virtual void OnStart(CTest&, const std::string&, int32_t) {}
  virtual void OnCancel(CTest&) {}
  virtual void OnDnsQueryFailed(CTest&) {}
  virtual void OnDnsQueryOk(CTest&, const std::vector<std::string>&) {}
  virtual void OnConnected(CTest&, uint32_t) {}
  virtual void OnDataReceived(CTest&, const std::string&) {}
  virtual void OnDisconnected(CTest&, uint32_t) {}
  virtual void OnConnectError(CTest&) {}
  virtual const char* GetName() const = 0;

 protected:
  ~CState() = default;
  static void SetState(CTest& test, CState& state) { test.SetState(state); }
};

#define ZORV_BANDWIDTH_STATE(Name)                      \
  class CTest::CState##Name final : public CTest::CState { \
   public:                                              \
    static CState& Instance() {                         \
      static CState##Name state;                        \
      return state;                                     \
    }                                                   \
    const char* GetName() const override { return #Name; }

ZORV_BANDWIDTH_STATE(Null)
void OnStart(CTest& test, const std::string& destination, int32_t port) override;
};

ZORV_BANDWIDTH_STATE(Downloading)
void OnDataReceived(CTest& test, const std::string& text) override { test.OnDownloadMessage(text); }
void OnDisconnected(CTest& test, uint32_t) override {
  test.StopStopwatch();
  test.CancelAllConnections();
  test.Failed(kReasonLinkClosedDownloading);
}
void OnCancel(CTest& test) override {
  test.StopStopwatch();
  test.CancelAllConnections();
  SetState(test, CStateNull::Instance());
}
};

ZORV_BANDWIDTH_STATE(Uploading)
void OnDataReceived(CTest& test, const std::string& text) override { test.OnUploadMessage(text); }
void OnDisconnected(CTest& test, uint32_t) override {
  test.StopStopwatch();
  test.CancelAllConnections();
  test.Failed(kReasonLinkClosedUploading);
}
void OnCancel(CTest& test) override {
  test.StopStopwatch();
  test.CancelAllConnections();
  SetState(test, CStateNull::Instance());
}
};

ZORV_BANDWIDTH_STATE(StartingTestConnections)
void OnConnected(CTest& test, uint32_t link) override {
  test.SendClientId(link);
  test.StartUploadWhenComplete();
}
void OnConnectError(CTest& test) override {
  test.CancelAllConnections();
  test.Failed(kReasonConnectFailed);
}
void OnDisconnected(CTest& test, uint32_t) override {
  test.CancelAllConnections();
  test.Failed(kReasonLinkClosed);
}
void OnCancel(CTest& test) override { test.CancelAllConnections(); }
};

ZORV_BANDWIDTH_STATE(WaitingForConfig)
void OnDataReceived(CTest& test, const std::string& text) override {
  test.config_ = ParseBandwidthConfiguration(text);
  if (!test.config_.IsValid()) {
    test.CancelAllConnections();
    test.Failed(kReasonInvalidConfiguration);
    return;
  }
  const SBandwidthConfiguration& c = test.config_;
  test.owner_->QualityParametersReceived(&test, test.window_, c.qUpload, c.qDownload, c.qDelay, c.qLoss);
  SetState(test, CStateStartingTestConnections::Instance());
  if (!test.StartExtraConnections()) {
    test.CancelAllConnections();
    test.Failed(kReasonConnectFailed);
    return;
  }
  // With no further link to wait for, the upload starts at once.
  test.StartUploadWhenComplete();
}
void OnDisconnected(CTest& test, uint32_t) override { test.Failed(kReasonConfigLinkClosed); }
void OnCancel(CTest& test) override {
  test.CancelAllConnections();
  SetState(test, CStateNull::Instance());
}
};

ZORV_BANDWIDTH_STATE(ConnectingForConfig)
void OnConnected(CTest& test, uint32_t link) override {
  test.SendClientId(link);
  test.SendClientConfig(link);
  SetState(test, CStateWaitingForConfig::Instance());
}
void OnConnectError(CTest& test) override { test.Failed(kReasonConnectFailed); }
void OnCancel(CTest& test) override {
  test.CancelAllConnections();
  SetState(test, CStateNull::Instance());
}
};

ZORV_BANDWIDTH_STATE(WaitingForAddresses)
void OnDnsQueryOk(CTest& test, const std::vector<std::string>& addresses) override {
  test.SaveAddressList(addresses);
  SetState(test, CStateConnectingForConfig::Instance());
  if (!test.StartConfigConnection(test.addressList_.front())) test.Failed(kReasonConnectFailed);
}
void OnDnsQueryFailed(CTest& test) override { test.Failed(kReasonDnsFailed); }
void OnCancel(CTest& test) override {
  test.CancelDnsQuery();
  SetState(test, CStateNull::Instance());
}
};

#undef ZORV_BANDWIDTH_STATE

void CTest::CStateNull::OnStart(CTest& test, const std::string& destination, int32_t port) {
  test.destination_ = destination;
  test.port_ = port;
  if (DestinationIsUrl(destination)) {
    SetState(test, CStateWaitingForAddresses::Instance());
    test.StartDnsQuery(kStageResolver);
    return;
  }
  test.addressList_.push_back(destination);
  SetState(test, CStateConnectingForConfig::Instance());
  if (!test.StartConfigConnection(destination)) test.Failed(kReasonConnectFailed);
}

// ---------------------------------------------------------------------------

CTest::CTest(ITest* owner, uintptr_t window, const STestSettings& settings)
    : owner_(owner), window_(window), settings_(settings), state_(&CStateNull::Instance()) {
  std::string guid;
  if (!CreateGuidString(guid)) {
    // No random source: the id still differs from run to run.
    guid = Zorv::Platform::Format("%p-%llu", static_cast<void*>(this),
                                  static_cast<unsigned long long>(Zorv::Platform::Clock().PerformanceCounter()));
  }
  clientId_ = Zorv::Ng::Md5Hash64(guid);
}

CTest::~CTest() {
  // Whatever path ends the test, nothing may call it back afterwards.
  if (deadline_ != TimersV2::kNoTimer) Timers().StopTimer(deadline_);
  CancelDnsQuery();
  CancelAllConnections();
}

void CTest::Start(ITest* owner, uintptr_t window, CTest** test, const std::string& destination, int32_t port,
                  const STestSettings& settings) {
  ZORV_TRACE_SCOPE();
  Zorv::Ng::CFrameworkLock lock;
  CTest* created = new CTest(owner, window, settings);
  ZORV_TRACE("Bandwidth::CTest::Start (%p)", static_cast<void*>(created));
  *test = created;
  created->Timers().StartTimer(settings.deadlineMs, false, created, nullptr, &created->deadline_,
                               "Bandwidth::CTest deadline");
  created->state_->OnStart(*created, destination, port);
}

void CTest::Cancel(CTest** test) {
  ZORV_TRACE_SCOPE();
  Zorv::Ng::CFrameworkLock lock;
  CTest* running = *test;
  if (!running) return;
  ZORV_TRACE("Bandwidth::CTest::Cancel (%p) in %s", static_cast<void*>(running), running->StateName());
  running->state_->OnCancel(*running);
  delete running;
  *test = nullptr;
}

const char* CTest::StateName() const { return state_->GetName(); }

bool CTest::DestinationIsUrl(const std::string& destination) {
  int a, b, c, d;
  return std::sscanf(destination.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4;
}

Connections::CAsyncTcp64& CTest::Tcp() {
  return settings_.tcp ? *settings_.tcp : Connections::CTcp::GetInstance();
}
DnsOld::CDnsQuery& CTest::Dns() { return settings_.dns ? *settings_.dns : DnsOld::CDnsQuery::GetInstance(); }
TimersV2::Timers& CTest::Timers() {
  return settings_.timers ? *settings_.timers : TimersV2::_Private::TimersImplementation::GetInstance();
}
uint64_t CTest::Now() { return (settings_.clock ? *settings_.clock : Zorv::Platform::Clock()).TickCount64(); }

void CTest::Failed(const std::string& reason) {
  ZORV_TRACE("Bandwidth::CTest::Failed (%p) in %s: %s", static_cast<void*>(this), StateName(), reason.c_str());
  owner_->BandwidthTestFailed(this, window_, reason);
  delete this;
}

// --- DNS -------------------------------------------------------------------

void CTest::StartDnsQuery(uint32_t stage) {
  ZORV_TRACE("Bandwidth::CTest::StartDnsQuery (%p) stage %u", static_cast<void*>(this), stage);
  bool queued = false;
  switch (stage) {
    case kStageResolver:
      queued = Dns().Query(destination_, DnsOld::CDnsQuery::kTypeAddress, this, stage);
      break;
    case kStageNameServer:
      queued = Dns().Query(destination_, settings_.nameServer, DnsOld::CDnsQuery::kTypeAddress, this, stage);
      break;
    default:
      queued = Dns().QueryHttp(destination_,
                               nameServerAnswered_ ? settings_.commonWebDnsPage : settings_.clientWebDnsPage,
                               DnsOld::CDnsQuery::kTypeAddress, this, stage);
      break;
  }
  // A query the worker refuses fails its stage at once, rather than
  // leaving the test waiting for an answer that never comes.
  if (!queued) IDnsQueryFailed(stage, "the DNS worker refused the query", 0);
}

void CTest::CancelDnsQuery() {
  if (!destination_.empty() && DestinationIsUrl(destination_)) Dns().Cancel(this);
}

void CTest::IDnsQueryFailed(uint32_t stage, const std::string& errorText, const uint32_t&) {
  ZORV_TRACE("Bandwidth::CTest::IDnsQueryFailed (%p) stage %u: %s", static_cast<void*>(this), stage,
             errorText.c_str());
  if (stage < kStageWebPage) {
    StartDnsQuery(stage + 1);
  } else {
    state_->OnDnsQueryFailed(*this);
  }
}

void CTest::IDnsQuerySuccess(uint32_t stage, const std::vector<std::string>& addresses,
                             const std::vector<std::string>& names, const std::vector<std::string>&) {
  ZORV_TRACE("Bandwidth::CTest::IDnsQuerySuccess (%p) stage %u: %zu addresses, %zu names", static_cast<void*>(this),
             stage, addresses.size(), names.size());
  if (!addresses.empty() && !names.empty()) {
    state_->OnDnsQueryOk(*this, addresses);
    return;
  }
  // Addresses without a name are too little: the next stage is asked.
  if (stage == kStageNameServer) nameServerAnswered_ = true;
  if (stage < kStageWebPage) {
    StartDnsQuery(stage + 1);
  } else {
    state_->OnDnsQueryFailed(*this);
  }
}

void CTest::SaveAddressList(std::vector<std::string> list) {
  static thread_local std::minstd_rand random(std::random_device{}());
  addressList_.clear();
  while (!list.empty()) {
    const size_t index = random() % list.size();
    addressList_.push_back(std::move(list[index]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// --- Links -----------------------------------------------------------------

bool CTest::StartConfigConnection(const std::string& address) {
  ZORV_TRACE("Bandwidth::CTest::StartConfigConnection (%p) %s:%d", static_cast<void*>(this), address.c_str(),
             port_);
  if (port_ <= 0 || port_ > 65535) return false;
  uint32_t link = 0;
  Connections::SConnectionError error;
  if (!Tcp().Client().StartConnection(this, nullptr, address, static_cast<uint16_t>(port_), link,
                                      Connections::kConnectionTypeZorvAsync, false, std::nullopt, &error)) {
    ZORV_TRACE("Bandwidth::CTest::StartConfigConnection - refused (%u, %u)", error.code, error.detail);
    return false;
  }
  pendingLinks_.push_back(link);
  return true;
}

bool CTest::StartExtraConnections() {
  for (int64_t i = 1; i < config_.connectionCount; ++i) {
    if (!StartConfigConnection(addressList_[addressIndex_])) return false;
  }
  return true;
}

void CTest::CancelAllConnections() {
  for (uint32_t link : establishedLinks_) Tcp().Client().Cancel(link);
  establishedLinks_.clear();
  for (uint32_t link : pendingLinks_) Tcp().Client().Cancel(link);
  pendingLinks_.clear();
}

bool CTest::ConnectionsComplete() const {
  return static_cast<int64_t>(establishedLinks_.size()) >= config_.LinkCount();
}

bool CTest::StartUploadWhenComplete() {
  if (!ConnectionsComplete()) return false;
  StartStopwatch();
  SetState(CStateUploading::Instance());
  SendMessages(config_.burstCount);
  return true;
}

void CTest::Send(const std::string& text, uint32_t link) {
  Tcp().Client().Write(link, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void CTest::SendClientId(uint32_t link) {
  Send(Zorv::Platform::Format("clientid=%llu", static_cast<unsigned long long>(clientId_)), link);
}

void CTest::SendClientConfig(uint32_t link) { Send("VERSION=2", link); }

void CTest::SendMessageAck(uint32_t link) { Send("ack", link); }

void CTest::SendMessages(int64_t n) {
  n = std::min(n, config_.uploadCount - sent_);
  if (n <= 0 || establishedLinks_.empty()) return;
  std::string message(static_cast<size_t>(config_.messageSize), '\0');
  message.replace(0, 4, "data");
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t link = establishedLinks_[static_cast<size_t>(sent_) % establishedLinks_.size()];
    Tcp().Client().Write(link, message.data(), static_cast<uint32_t>(message.size()));
    ++sent_;
  }
}

void CTest::IAsyncTcp64ClientConnect(void*, uint32_t link) {
  ZORV_TRACE("Bandwidth::CTest::IAsyncTcp64ClientConnect (%p) link %u in %s", static_cast<void*>(this), link,
             StateName());
  std::erase(pendingLinks_, link);
  establishedLinks_.push_back(link);
  state_->OnConnected(*this, link);
}

void CTest::IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t,
                                          const Connections::SConnectionError* error) {
  ZORV_TRACE("Bandwidth::CTest::IAsyncTcp64ClientConnectError (%p) link %u in %s (%u)", static_cast<void*>(this),
             link, StateName(), error ? error->code : 0);
  std::erase(pendingLinks_, link);
  state_->OnConnectError(*this);
}

void CTest::IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                                   const Connections::SConnectionError*) {
  ZORV_TRACE("Bandwidth::CTest::IAsyncTcp64ClientClose (%p) parameter:Connection{%u} in %s",
             static_cast<void*>(this), link, StateName());
  std::erase(establishedLinks_, link);
  std::erase(pendingLinks_, link);
  state_->OnDisconnected(*this, link);
}

void CTest::IAsyncTcp64ClientData(void*, uint32_t, const uint8_t* data, uint32_t length) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
  state_->OnDataReceived(*this, nul ? std::string(bytes, nul) : std::string());
}

void CTest::ITimersTimerExpired(TimersV2::TimerHandle handle, void*) {
  if (handle != deadline_) return;
  deadline_ = TimersV2::kNoTimer;  // a one-shot timer's record goes when this returns
  CancelAllConnections();
  Failed(kReasonDeadline);
}

// --- The two phases --------------------------------------------------------

int32_t CTest::Percentage(int64_t count, int64_t total) {
  return static_cast<int32_t>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
}

int64_t CTest::Rate(int64_t count, uint64_t elapsedMs) const {
  const double bytes = static_cast<double>(count) * static_cast<double>(config_.messageSize);
  return static_cast<int64_t>(bytes / static_cast<double>(std::max<uint64_t>(elapsedMs, 1)) * 1000.0);
}

void CTest::OnUploadMessage(const std::string& text) {
  if (!EqualsNoCase(text, "ack")) return;
  ++acknowledged_;
  if (acknowledged_ == config_.uploadCount) {
    StopStopwatch();
    owner_->BandwidthUploadProgress(this, window_, 100, Rate(acknowledged_, stopwatchStop_ - stopwatchStart_));
    StartStopwatch();
    SetState(CStateDownloading::Instance());
    return;
  }
  const int32_t percent = Percentage(acknowledged_, config_.uploadCount);
  if (percent != lastPercentage_) {
    lastPercentage_ = percent;
    owner_->BandwidthUploadProgress(this, window_, percent, Rate(acknowledged_, Now() - stopwatchStart_));
  }
  if (sent_ != config_.uploadCount && OutstandingMessagesLessThan(config_.minOutstanding)) {
    SendMessages(config_.burstCount);
  }
}

void CTest::OnDownloadMessage(const std::string& text) {
  if (!EqualsNoCase(text, "data") || establishedLinks_.empty()) return;
  // The acknowledgements go round the links, whichever link the message came on.
  SendMessageAck(establishedLinks_[static_cast<size_t>(acknowledgementsSent_) % establishedLinks_.size()]);
  ++acknowledgementsSent_;
  ++received_;
  if (received_ == config_.downloadCount) {
    StopStopwatch();
    owner_->BandwidthDownloadProgress(this, window_, 100, Rate(received_, stopwatchStop_ - stopwatchStart_));
    CancelAllConnections();
    ZORV_TRACE("Bandwidth::CTest (%p) succeeded", static_cast<void*>(this));
    owner_->BandwidthTestSuccess(this, window_);
    delete this;
    return;
  }
  const int32_t percent = Percentage(received_, config_.downloadCount);
  if (percent != lastPercentage_) {
    lastPercentage_ = percent;
    owner_->BandwidthDownloadProgress(this, window_, percent, Rate(received_, Now() - stopwatchStart_));
  }
}

}  // namespace Bandwidth
