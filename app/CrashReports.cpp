/*
 * Turns the report a crash left on disk into a web request, a mail record and a restart, in one
 * blocking pass driven by ProcessCrashReport. The file is read into memory first, which lets it be
 * deleted near the end. BuildCrashPageUrl makes the request, CAnswerSink collects the reply and
 * ParseCrashPageAnswer takes the upload server from it. The request has to come before the mail,
 * because the mail's text depends on that server. Without consent the request is skipped, but the
 * mail, the deletion and any restart still follow.
 */
#include "app/CrashReports.h"

#include <atomic>
#include <ctime>

#include "app/SystemInfo.h"
#include "app/UsageStatistics.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "net/web/WebTransfer.h"
#include "platform/CrashHandler.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr const char* kPageName = "/applicationcrash.aspx";
constexpr const char* kAgent = "Calvanet request";

// Only stores what arrives; whether the status counts as success is decided by ProcessCrashReport
// after the transfer has run.
class CAnswerSink final : public Ng::Web::ITransferSink {
 public:
  bool OnAnswer(uint32_t status, int64_t) override {
    status_ = status;
    return true;
  }
  bool OnBody(const char* data, size_t size) override {
    // The limit is tested before the append, so the body can end above 65536 by part of one chunk:
    // 65000 bytes held and 4000 arriving give 69000. Later chunks are dropped, yet the callback
    // still returns true.
    if (body_.size() < 65536) body_.append(data, size);
    return true;
  }
  uint32_t Status() const { return status_; }
  const std::string& Body() const { return body_; }

 private:
  uint32_t status_ = 0;
  std::string body_;
};

std::string DefaultPageUrl() {
  std::string base = Engine::GetCommonBaseUrl();
  // A plain http scheme has to go, since https is put in front below and ProcessCrashReport
  // refuses a page with another scheme.
  if (base.rfind("http://", 0) == 0) base.erase(0, 7);
  return "https://" + base + kPageName;
}

// Line feeds and carriage returns as "%0a" and "%0d", the rest as typed.
std::string LineBreaksEncoded(const std::string& text) {
  // Keeps the description on one line of the mail: "a\r\nb" becomes "a%0d%0ab". A percent sign the
  // user typed stays as it is, so this is not a full URL encoding.
  std::string encoded;
  for (const char c : text) {
    if (c == '\n') {
      encoded += "%0a";
    } else if (c == '\r') {
      encoded += "%0d";
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool StartsWithNoCase(const std::string& line, const char* prefix) {
  const size_t length = std::char_traits<char>::length(prefix);
  return line.size() >= length && Platform::ToLowerAscii(line.substr(0, length)) == Platform::ToLowerAscii(prefix);
}

// The crash's time as the report gives it; now when it has none.
int64_t ReportTime(const std::string& report) {
  // The first "time" line wins. A value without leading digits gives 0 from atoll, not the current
  // time.
  for (const auto& line : Platform::ParseCrashReport(report)) {
    if (line.key == "time") return std::atoll(line.value.c_str());
  }
  return std::time(nullptr);
}

}  // namespace

std::string CrashReportFolder(const std::string& stateFolder) { return Platform::JoinPath(stateFolder, "crashes"); }

std::string CrashShortName(int64_t unixTime) {
  Ng::CFileVersion self;
  Ng::CVersionNumber version;
  self.GetProductVersionNumber(version);
  const auto value = static_cast<time_t>(unixTime);
  tm local{};
  ::localtime_r(&value, &local);
  // tm counts years from 1900 and months from 0, so May, tm_mon 4, is written as 05. The time is
  // local to this computer.
  return Platform::Format("%s(%s) %s@%s(%s) (%d-%.2d-%.2d %.2d.%.2d).txt", Engine::GetProductName().c_str(),
                          version.ToString().c_str(), GetWindowsUserName().c_str(), GetComputerNameString().c_str(),
                          GetHostIpAddress().c_str(), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min);
}

std::string BuildCrashPageUrl(const std::string& shortName, const std::string& description, bool dumped,
                              const SCrashReportSettings& settings) {
  std::string url = settings.pageUrl.empty() ? DefaultPageUrl() : settings.pageUrl;
  // The description must come in as typed: it is percent-encoded here, and text already passed
  // through LineBreaksEncoded would be encoded twice.
  url += "?v=2&error=" + EncodeUrlParameter(shortName) + "&info=" + EncodeUrlParameter(description);
  url += dumped ? "&dump=yes" : "&dump=no";
  // When the system version cannot be read, the OS parameter is left out altogether. Platform 3
  // with version 6.1.20 gives "&OS=3_6.1.20".
  if (uint32_t platform = 0, major = 0, minor = 0, build = 0; GetOsVersion(platform, major, minor, build)) {
    url += Platform::Format("&OS=%u_%u.%u.%u", platform, major, minor, build);
  }
  Ng::CFileVersion self;
  Ng::CVersionNumber version;
  self.GetProductVersionNumber(version);
  url += Platform::Format("&major=%u&minor=%u&build=%u", static_cast<unsigned>(version.Major()),
                          static_cast<unsigned>(version.Minor()), static_cast<unsigned>(version.Build()));
  return url;
}

void ParseCrashPageAnswer(const std::string& answer, std::string& server, std::string& folder) {
  server.clear();
  folder = ".";
  size_t start = 0;
  while (start < answer.size()) {
    // The last line may lack a line feed; end is then the answer's size, and start = end + 1
    // finishes the loop.
    size_t end = answer.find('\n', start);
    if (end == std::string::npos) end = answer.size();
    std::string line = answer.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Both keys are seven characters long and count only at the start of a line. A repeated key
    // overwrites the earlier value, and a bare "FTPDIR=" replaces the default "." with an empty
    // folder.
    if (StartsWithNoCase(line, "FTPSVR=")) server = line.substr(7);
    if (StartsWithNoCase(line, "FTPDIR=")) folder = line.substr(7);
    start = end + 1;
  }
}

SCrashOutcome ProcessCrashReport(const std::string& reportPath, const SCrashAnswers& answers,
                                 const SCrashReportSettings& settings) {
  ZORV_TRACE("CCrashHandler::UnhandledExceptionFilter");
  SCrashOutcome outcome;
  CUsageStatistics statistics;
  statistics.LoadUsageStatistics();
  // Counted before consent is looked at, so a crash the user declines to report is counted too.
  statistics.CountUsageEvent(kUsageCrashes);

  std::string report;
  // An empty file is treated like an unreadable one: no dump, and the short name then takes the
  // current time.
  const bool dumped = Platform::ReadWholeFile(reportPath, report) && !report.empty();
  std::string description = LineBreaksEncoded(answers.description);
  const std::string shortName = CrashShortName(dumped ? ReportTime(report) : std::time(nullptr));
  if (answers.send) {
    const std::string url = BuildCrashPageUrl(shortName, answers.description, dumped, settings);
    // The comparison is case-sensitive and guards a configured page address. A refusal skips only
    // this request: the server stays empty, the text below says so, and the mail is still sent.
    if (url.rfind("https://", 0) != 0) {
      ZORV_TRACE("CrashReport - the crash page is not an https address: nothing is sent");
    } else {
      Ng::Web::CWebTransfer transfer;
      CAnswerSink sink;
      const std::atomic<bool> cancelled{false};
      const auto result = transfer.Run(url, kAgent, settings.web, sink, cancelled);
      // A completed transfer is not enough: an error page such as a 404 also completes, and its
      // body must not be read for a server.
      if (result.outcome == Ng::Web::STransferResult::EOutcome::Complete && sink.Status() >= 200 &&
          sink.Status() <= 299) {
        outcome.webReported = true;
        ParseCrashPageAnswer(sink.Body(), outcome.uploadServer, outcome.uploadFolder);
      } else {
        ZORV_TRACE("CrashReport - the crash page was not reached: %s (%u)", result.errorText.c_str(), sink.Status());
      }
    }
    // The server is checked first because it is also empty when the request failed or was refused,
    // whatever the state of the dump or account.
    if (outcome.uploadServer.empty()) {
      outcome.reportText += "No dumpfile created because no ftpserver specified<br/>";
    } else if (!dumped) {
      outcome.reportText += "No dumpfile created<br/>";
    } else if (Engine::ReadEngineText(kCrashUploadLoginValue, "").empty() ||
               Engine::ReadEngineText(kCrashUploadKeyFileValue, "").empty()) {
      outcome.reportText += "Dumpfile not uploaded: no upload account configured<br/>";
    } else {
      outcome.reportText += "Upload failed (this build has no SFTP client; the report goes with this mail)<br/>";
    }
    if (dumped) {
      outcome.reportText += "Shortname: " + shortName + "<br/>";
      outcome.reportText += "Longname : " + reportPath + "<br/>";
    } else {
      outcome.reportText += "No dumpfile created<br/>";
    }
  } else {
    outcome.reportText = "No crash-info sent";
  }

  outcome.subject = "ApplicationCrash";
  std::string body = outcome.reportText;
  if (answers.send && !description.empty()) {
    body += "Info     : " + description + "<br/>";
    // Copied back before the crash report is appended to body, so the outcome's text never
    // contains the stack or module map.
    outcome.reportText = body;
    outcome.subject = "ApplicationCrash with info";
  }
  // The crash report itself only with the user's consent.
  if (answers.send && dumped) body += "\r\n\r\n" + report;
  SMailTextRecord record{"", outcome.subject, body + "\r\n\r\nTrace:\r\n\r\n\r\nLog:\r\n"};
  outcome.mailReported = UploadMailText(record, settings.mail);

  // The mail result is not consulted: the report is deleted even if sending failed.
  if (!reportPath.empty()) Platform::DeleteFile(reportPath);

  // An empty restart function is skipped, as calling one would throw; restarted then stays false
  // and restartError empty.
  if (answers.restart && settings.restart) {
    std::string errorName;
    uint32_t errorCode = 0;
    outcome.restarted = settings.restart(errorName, errorCode);
    if (!outcome.restarted) {
      outcome.restartError = Platform::Format(
          "Unable to restart the voip application due to error %s (%u)\r\nPlease restart it manually.",
          errorName.c_str(), errorCode);
    }
  }
  return outcome;
}

}  // namespace Zorv::App
