// What follows a crash: the crash handler (platform/CrashHandler.h) has
// written a report and started the program again as its helper
// ("-crashreport:<path>"); the helper asks the user in the problem report
// dialog and then, here:
//  - counts the crash ("Crashes", app/UsageStatistics.h);
//  - with the user's consent, reports the crash to the service's crash page
//    over HTTPS ("/applicationcrash.aspx?v=2&error=<short name>&info=<the
//    user's description>&dump=yes|no&OS=..&major=..&minor=..&build=..",
//    every value percent-encoded) and reads the upload server it names
//    ("FTPSVR=", "FTPDIR=");
//  - posts the mail report (subject "ApplicationCrash" or "ApplicationCrash
//    with info") whose body is the report text, followed, with consent, by
//    the crash report itself (its stack and module map);
//  - deletes the report file, whatever happened;
//  - starts the program again when the user left "Restart the application"
//    ticked.
//
//   SCrashAnswers answers{send, description, restart};
//   const SCrashOutcome outcome = ProcessCrashReport(path, answers, settings);
//
// The upload of the report to the server the page names needs an upload
// account, which is deployment configuration (the engine settings below),
// empty by default; without it nothing is uploaded and the report text
// says so.
//
// Threads: the helper's main thread; it blocks for the web requests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ProblemReport.h"
#include "net/web/WebSettings.h"

namespace Zorv::App {

// The upload account of the crash reports' server, engine settings
// (engine/brand/EngineSettings.h), empty by default.
inline constexpr const char* kCrashUploadLoginValue = "CrashUploadLogin";
inline constexpr const char* kCrashUploadKeyFileValue = "CrashUploadKeyFile";
inline constexpr const char* kCrashUploadPassPhraseValue = "CrashUploadPassPhrase";

// The program's command-line switch of the helper mode.
inline constexpr const char* kCrashReportSwitch = "crashreport";

// Where the crash handler writes its reports: "crashes" in the program's
// state folder.
std::string CrashReportFolder(const std::string& stateFolder);

struct SCrashAnswers {
  bool send = false;         // "Send information"
  std::string description;   // what the user typed
  bool restart = true;       // "Restart the application"
};

struct SCrashReportSettings {
  // The crash page, https only; empty: the brand's common site's page.
  std::string pageUrl;
  Ng::Web::SWebSettings web = Ng::Web::GetWebSettings();
  // Where the mail report goes (app/ProblemReport.h).
  SProblemReportSettings mail = GetProblemReportSettings();
  // Starts the program anew; false with the error's name and code.
  std::function<bool(std::string& errorName, uint32_t& errorCode)> restart;
};

struct SCrashOutcome {
  std::string reportText;      // the mail report's body before the crash report
  std::string subject;         // of the mail report
  std::string uploadServer;    // as the crash page named it
  std::string uploadFolder;
  bool webReported = false;    // the crash page answered
  bool mailReported = false;
  bool restarted = false;
  // When the restart failed: the message to show the user.
  std::string restartError;
};

// "<product>(<version>) <user>@<computer>(<address>) (<y-m-d h.m>).txt" for a
// crash at `unixTime`.
std::string CrashShortName(int64_t unixTime);
// The crash page's address with its parameters.
std::string BuildCrashPageUrl(const std::string& shortName, const std::string& description, bool dumped,
                              const SCrashReportSettings& settings);
// The upload server and folder from the crash page's answer; the folder
// is "." unless the answer names one.
void ParseCrashPageAnswer(const std::string& answer, std::string& server, std::string& folder);

SCrashOutcome ProcessCrashReport(const std::string& reportPath, const SCrashAnswers& answers,
                                 const SCrashReportSettings& settings);

}  // namespace Zorv::App
