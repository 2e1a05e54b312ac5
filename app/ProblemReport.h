// Silent problem reports: when the client meets a state that should not
// happen (a mutex that cannot be made, a hidden window shown, an unexpected
// answer), it posts a short report to the service's report page, with a
// description of the machine, the program's version and the account. The
// user sees nothing of it; a report that cannot be delivered is lost.
//
//   SendMailText(true, false, "", "Hidden dialog shown", "dialog %d", id);
//
// The report is an HTTPS POST to "MailTextV2.aspx" on the brand's common
// site (its address made from the brand's domain, engine/brand/LabelInfo.h; a
// setting of the reporter can name another page), the body being the
// report's text. The parameters, each percent-encoded, are: subject, ip
// (the machine's resolved address), user (the system user), cp (the host
// name), time, HB (the engine's heartbeat interval), ADR (a reply address,
// when given), PV, MAJORV, MINORV, BUILDV (the product version), OS (the
// kernel's release), UT (the machine's uptime), VUN (the logged-on user) or
// else PVUN (the remembered one), PRODUCT, DOMAIN, CST and CUT (the client's
// start time and how long it has run), CM (the connection type, when logged
// on), MAC (the adapter's address), TVM and AVM (the address space and
// what is free of it, in MiB). No password, key or other secret is sent.
//
// Threads: SendMailText from any thread; each report with `onThread` runs
// on a framework pool thread of its own. The reporter's settings and host
// are set at start-up, before the first report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/web/WebSettings.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}  // namespace Zorv::Ng

namespace Zorv::App {

// One report, owned by the upload, which deletes it at its end.
struct SMailTextRecord {
  std::string replyAddress;
  std::string subject;
  std::string body;
};

// What a report reads of the running client; the engine's answers unless
// another host is installed.
class IProblemReportHost {
 public:
  virtual uint32_t GetHeartbeatIntervalMs() = 0;
  virtual bool IsLoggedOn() = 0;
  // "UDP", "TCP", "VTP" or "UNKNOWN".
  virtual std::string GetConnectionTypeText() = 0;
  virtual std::string GetLoggedOnUserName() = 0;

 protected:
  ~IProblemReportHost() = default;
};

struct SProblemReportSettings {
  // The report page, https only; empty: the brand's common site's page.
  std::string pageUrl;
  // Trust, proxy and time-outs of the upload.
  Ng::Web::SWebSettings web = Ng::Web::GetWebSettings();
  // nullptr: the engine.
  IProblemReportHost* host = nullptr;
  // Where a report sent on a thread of its own runs; nullptr: the
  // framework's pool (whose threads the framework joins as it ends).
  Ng::CFrameworkThreadPool* pool = nullptr;
};

void SetProblemReportSettings(const SProblemReportSettings& settings);
SProblemReportSettings GetProblemReportSettings();

// The report page's address with every parameter, in the order above.
std::string BuildMailTextUrl(const SMailTextRecord& record, const SProblemReportSettings& settings);
// The (name, value) pairs of that address, not yet encoded.
std::vector<std::pair<std::string, std::string>> MailTextParameters(const SMailTextRecord& record,
                                                                    IProblemReportHost& host);
// Percent-encodes everything but letters, digits and "-", "_", ".", "~".
std::string EncodeUrlParameter(const std::string& value);

// Uploads the report now, on the calling thread; true when the page
// answered with a status of 200 to 299.
bool UploadMailText(const SMailTextRecord& record, const SProblemReportSettings& settings);
// Uploads the record and deletes it.
void MailTextThread(SMailTextRecord* record);

// Formats the body; with `withTraceAndLog` appends the "Trace:" and "Log:"
// sections (no recent lines are kept, so they stay empty). With `onThread`
// the upload runs on a pool thread ("MailText") and this returns at once.
void SendMailText(bool onThread, bool withTraceAndLog, const std::string& replyAddress, const std::string& subject,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace Zorv::App
