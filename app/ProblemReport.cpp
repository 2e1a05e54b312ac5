/*
 * Turns a problem into one HTTPS POST, with the facts about machine, program and account in the
 * query string and the report text in the body. SendMailText formats the text into a heap record
 * and hands it to MailTextThread, directly or on a pool thread; that copies the shared settings,
 * has UploadMailText build the address and post it, then deletes the record. An upload failure
 * ends in a trace line and a false result that MailTextThread drops. The settings hold plain
 * pointers, so host and pool must outlive the reports using them.
 */
#include "app/ProblemReport.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <mutex>

#include "app/MachineIdentity.h"
#include "app/SystemInfo.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "framework/util/RegistryHelpers.h"
#include "net/web/WebTransfer.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr const char* kPageName = "/MailTextV2.aspx";
constexpr const char* kAgent = "Calvanet message";
constexpr int64_t kSecondsPerDay = 86400;

// When the program was loaded: the client's start time of every report.
const int64_t gClientStartTime = Platform::Clock().UnixTime();

std::mutex gSettingsMutex;
SProblemReportSettings gSettings;  // guarded by gSettingsMutex

// Keeps no state: every call asks the kernel singleton afresh, so BuildMailTextUrl can make one on
// its stack for each report.
class CKernelReportHost final : public IProblemReportHost {
 public:
  uint32_t GetHeartbeatIntervalMs() override { return Engine::CKernel::GetInstance().GetHeartbeatInterval(); }
  bool IsLoggedOn() override { return Engine::CKernel::GetInstance().IsLoggedOn(); }
  std::string GetConnectionTypeText() override {
    switch (Engine::CKernel::GetInstance().GetConnectionType()) {
      case Engine::kConnectionUdp: return "UDP";
      case Engine::kConnectionTcp: return "TCP";
      case Engine::kConnectionVtp: return "VTP";
      default: return "UNKNOWN";
    }
  }
  std::string GetLoggedOnUserName() override { return Engine::CKernel::GetInstance().GetLoggedOnUser(); }
};

// The local calendar time of `seconds`; false when it has none.
bool LocalCalendar(int64_t seconds, tm& local) {
  const auto value = static_cast<time_t>(seconds);
  return ::localtime_r(&value, &local) != nullptr;
}

std::string FormatDateTime(int64_t seconds) {
  tm local{};
  if (!LocalCalendar(seconds, local)) return {};
  char text[128];
  // The long form: the weekday and month by name, the year whole.
  return std::string(text, std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local));
}

std::string FormatIsoDateTime(int64_t seconds) {
  tm local{};
  if (!LocalCalendar(seconds, local)) return {};
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

std::string DefaultPageUrl() {
  std::string base = Engine::GetCommonBaseUrl();
  // The brand's site is named with http; the report goes over TLS only.
  if (base.rfind("http://", 0) == 0) base.erase(0, 7);
  // The page name brings its own leading slash, so the base must not end in one.
  return "https://" + base + kPageName;
}

// The account remembered on this machine, for a report sent before logon.
std::string RememberedUserName() {
  const std::string key = "SOFTWARE\\" + Engine::GetCompanyName() + "\\" + Engine::GetProductName() + "\\Accounts";
  // An empty result makes MailTextParameters leave PVUN out.
  return Ng::RegReadString(Platform::kRegCurrentUser, key, "Username", "");
}

class CStatusSink final : public Ng::Web::ITransferSink {
 public:
  bool OnAnswer(uint32_t status, int64_t) override {
    status_ = status;
    return true;
  }
  bool OnBody(const char*, size_t) override { return true; }
  uint32_t Status() const { return status_; }

 private:
  // Stays 0 until an answer arrives, which UploadMailText counts as a failure because 0 is below
  // 200.
  uint32_t status_ = 0;
};

void ThreadBody(void* argument) { MailTextThread(static_cast<SMailTextRecord*>(argument)); }

}  // namespace

void SetProblemReportSettings(const SProblemReportSettings& settings) {
  std::lock_guard lock(gSettingsMutex);
  // Replaces the whole struct: a field the caller left alone goes back to its default, not to the
  // value set before.
  gSettings = settings;
}

SProblemReportSettings GetProblemReportSettings() {
  std::lock_guard lock(gSettingsMutex);
  // Returns a copy made under the lock, so an upload can take its time without holding the mutex
  // or seeing a later change.
  return gSettings;
}

std::string EncodeUrlParameter(const std::string& value) {
  std::string text;
  for (const char c : value) {
    // Where char is signed, a byte above 0x7F would be negative and print as eight hex digits.
    // Through unsigned char, the UTF-8 bytes C3 A9 become "%C3%A9", and a space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '_' || byte == '.' || byte == '~';
    text += kept ? std::string(1, c) : Platform::Format("%%%02X", byte);
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> MailTextParameters(const SMailTextRecord& record,
                                                                    IProblemReportHost& host) {
  std::vector<std::pair<std::string, std::string>> parameters;
  auto add = [&](const char* name, std::string value) { parameters.emplace_back(name, std::move(value)); };
  // Read once, so that "time" and the running time in CUT refer to the same moment.
  const int64_t now = Platform::Clock().UnixTime();
  add("subject", record.subject);
  add("ip", GetHostIpAddress());
  add("user", GetWindowsUserName());
  add("cp", GetComputerNameString());
  add("time", FormatDateTime(now));
  add("HB", std::to_string(host.GetHeartbeatIntervalMs()));
  if (!record.replyAddress.empty()) add("ADR", record.replyAddress);
  Ng::CFileVersion self;
  // The four version parameters appear together or not at all.
  if (Ng::CVersionNumber version; self.GetProductVersionNumber(version)) {
    add("PV", version.ToString());
    add("MAJORV", std::to_string(version.Major()));
    add("MINORV", std::to_string(version.Minor()));
    add("BUILDV", std::to_string(version.Build()));
  }
  if (uint32_t platform = 0, major = 0, minor = 0, build = 0; GetOsVersion(platform, major, minor, build)) {
    add("OS", Platform::Format("%u_%u.%u.%u", platform, major, minor, build));
  }
  if (STimeSpan uptime; GetSystemUptime(uptime)) add("UT", FormatTimeSpan(uptime));
  // At most one of VUN and PVUN is sent, so the receiver can tell a logged-on user from a merely
  // remembered one; with both names empty, neither appears.
  if (const std::string user = host.GetLoggedOnUserName(); !user.empty()) {
    add("VUN", user);
  } else if (const std::string remembered = RememberedUserName(); !remembered.empty()) {
    add("PVUN", remembered);
  }
  add("PRODUCT", Engine::GetProductName());
  add("DOMAIN", Engine::GetLabelDomain());
  add("CST", FormatIsoDateTime(gClientStartTime));
  const STimeSpan running = TimeSpanFromSeconds(now - gClientStartTime);
  // A span of 1 day, 2 hours, 3 minutes and 4 seconds reads "1 days 02:03:04".
  add("CUT", Platform::Format("%lld days %02d:%02d:%02d", static_cast<long long>(running.days), running.hours,
                              running.minutes, running.seconds));
  if (host.IsLoggedOn()) add("CM", host.GetConnectionTypeText());
  if (const std::string mac = GetNetworkAdapterInfo().FormatMacAddress('-'); !mac.empty()) add("MAC", mac);
  if (double total = 0, available = 0; GetVirtualMemoryMiB(total, available)) {
    add("TVM", Platform::Format("%.0f", total));
    add("AVM", Platform::Format("%.0f", available));
  }
  return parameters;
}

std::string BuildMailTextUrl(const SMailTextRecord& record, const SProblemReportSettings& settings) {
  // Declared outside the choice below because the reference may bind to it and is used until the
  // parameters are built.
  CKernelReportHost kernelHost;
  IProblemReportHost& host = settings.host != nullptr ? *settings.host : kernelHost;
  std::string url = settings.pageUrl.empty() ? DefaultPageUrl() : settings.pageUrl;
  char separator = '?';
  for (const auto& [name, value] : MailTextParameters(record, host)) {
    // The name is a std::string, so adding the char joins text; with a plain char pointer it would
    // move the pointer instead. The first pair gets "?" and later ones "&", as in
    // "?subject=a%20b&ip=...", so a configured page address must not carry a query of its own.
    url += separator + name + "=" + EncodeUrlParameter(value);
    separator = '&';
  }
  return url;
}

bool UploadMailText(const SMailTextRecord& record, const SProblemReportSettings& settings) {
  const std::string url = BuildMailTextUrl(record, settings);
  if (url.rfind("https://", 0) != 0) {
    ZORV_TRACE("MailTextThread - the report page is not an https address: nothing is sent");
    return false;
  }
  Ng::Web::CWebTransfer transfer;
  CStatusSink sink;
  // Never set, so nothing here cancels a transfer once it has begun.
  const std::atomic<bool> cancelled{false};
  const Ng::Web::STransferResult result = transfer.Post(url, kAgent, settings.web, record.body, sink, cancelled);
  if (result.outcome != Ng::Web::STransferResult::EOutcome::Complete) {
    ZORV_TRACE("MailTextThread - the report was not delivered: %s", result.errorText.c_str());
    return false;
  }
  // A completed transfer only means that an answer came; a 404 or 500 also gets this far and must
  // still count as undelivered.
  if (sink.Status() < 200 || sink.Status() > 299) {
    ZORV_TRACE("MailTextThread - the report page answered %u", sink.Status());
    return false;
  }
  return true;
}

void MailTextThread(SMailTextRecord* record) {
  ZORV_TRACE("CCalvanetApp::MailTextThread");
  // The settings are read when the upload starts, so on a pool thread a change made after
  // SendMailText returned still applies.
  UploadMailText(*record, GetProblemReportSettings());
  delete record;
}

void SendMailText(bool onThread, bool withTraceAndLog, const std::string& replyAddress, const std::string& subject,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted before any thread starts, because the variable arguments and what they point to may
  // be gone once the caller continues.
  std::string body = Platform::FormatV(format, args);
  va_end(args);
  if (withTraceAndLog) body += "\r\n\r\nTrace:\r\n\r\n\r\nLog:\r\n";
  auto* record = new SMailTextRecord{replyAddress, subject, std::move(body)};
  if (!onThread) {
    MailTextThread(record);
    return;
  }
  Ng::CFrameworkThreadPool* pool = GetProblemReportSettings().pool;
  if (pool == nullptr) pool = &Ng::CFrameworkThreadPool::GetInstance();
  // Once the thread has started, the record belongs to it and may already be deleted, so it must
  // not be touched here. Only a failed start leaves it with this function, and that report is
  // lost.
  if (!pool->StartThread(&ThreadBody, record, "MailText")) delete record;
}

}  // namespace Zorv::App
