// The version check: asks the service's client web site which of the
// program's files are out of date. The request's URL describes this
// installation; the reply is read line by line ("name=version") and told to
// a listener: whether an update is available (a check), or every file to
// download, every obsolete file, the server folder of the downloads and the
// offer to move to another client (a file list).
//
//   CVersionCheckRequest* request = nullptr;
//   if (CVersionChecker::GetInstance().Check(vcirManualCalled, user, this, nullptr, request)) ...
//   ... IVersionCheckerCheck_UpdateAvailable(data, request) or _NoUpdateAvailable or
//       IVersionChecker_Failed(data, request, reason): forget the handle there
//
// Every request ends with exactly one final listener call (UpdateAvailable,
// NoUpdateAvailable, Done or Failed) unless the caller cancels it first; the
// handle is dead after it. Every value put into the URL is percent-encoded,
// and only an https address is asked.
//
// A reply comes from outside: a line that looks like a web page fails the
// request; a file name that is absolute, holds a ".." part, a backslash or a
// zero byte is never looked at and never listed, so every listed path lies
// inside the program's folder.
//
// Threads: no lock of its own. Check, GetFiles and Cancel are called with
// the framework lock held (as the web requests want); the listener calls
// come on the web request's thread, also with that lock held. Cancel may be
// called from inside a listener call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "framework/util/VersionNumber.h"
#include "vtp/sessions/WebRequestVtpWrapper.h"

namespace Zorv::VersionChecker {

enum ECheckReason : int32_t {
  vcirAutomaticCycle = 1,
  vcirManualCalled = 2,
  vcirBaloonClicked = 3,
  vcirWrongVersion = 4,
};
// The value's name; "Unknown" for any other value.
const char* CheckReasonName(int32_t reason);

// One file of the list; also the upgrade record (IsUpgrade).
struct CNewFile {
  bool deleteFlag = false;
  bool downloaded = false;
  std::string path;  // the program's folder and the name
  std::string name;  // relative to the program's folder, '/' separated
  std::string oldVersion;
  std::string newVersion;
  bool installed = false;
  bool upgradeTargetSeen = false;
  bool messageAddressSeen = false;
  bool downloadAddressSeen = false;
  std::string targetClient;
  std::string messageAddress;   // host and path, without scheme
  std::string downloadAddress;  // with "?" and this program's product name
  std::string clientFolder;
  // Set for a data file (a language file, a skin) that lives in a folder of
  // the user's: the path is this folder and the last part of the name.
  std::string dataFolder;

  bool IsUpgrade() const { return upgradeTargetSeen && messageAddressSeen && downloadAddressSeen; }
  // Whether `folder` (ending in '/') holds the other client's program (the
  // target client's name, an executable file); then it becomes the client
  // folder.
  bool FindInstalledClient(const std::string& folder);
};

// What the URL tells about this installation, and where its files are.
struct SInstallation {
  std::string clientBaseUrl;  // "https://client.example", no trailing '/'
  std::string exeFolder;      // with a trailing '/'
  std::string productName;
  std::optional<int32_t> requestVersion;  // the `rv` switch
  std::string localIp = "Unresolved";
  std::string macAddress;  // 12 upper-case hexadecimal digits, or empty
  std::optional<Ng::CVersionNumber> productVersion;
  std::string specialBuild;
  std::optional<std::array<int32_t, 4>> systemVersion;   // platform id, major, minor, build
  std::optional<std::array<int32_t, 3>> browserVersion;  // major, minor, build
  std::optional<int64_t> uptimeSeconds;
  std::optional<int32_t> connectionType;  // set while logged on: 0 UDP, 1 TCP, 2 VTP
  // The user's folders of language files (".lang") and skins (".skin"),
  // with a trailing '/': such files update there, so that a program the
  // user cannot write still gets them. Empty: the program's folder.
  std::string languageFolder;
  std::string skinFolder;
};

class IVersionCheckEnvironment {
 public:
  virtual ~IVersionCheckEnvironment() = default;
  // Read afresh for each request and for each upgrade key.
  virtual SInstallation DescribeInstallation() = 0;
};

struct CVersionCheckRequest;

class IVersionChecker {
 public:
  virtual void IVersionChecker_Failed(void* userData, CVersionCheckRequest* request, const std::string& reason) = 0;

 protected:
  ~IVersionChecker() = default;
};

class IVersionCheckerCheck : public IVersionChecker {
 public:
  virtual void IVersionCheckerCheck_UpdateAvailable(void* userData, CVersionCheckRequest* request) = 0;
  virtual void IVersionCheckerCheck_NoUpdateAvailable(void* userData, CVersionCheckRequest* request) = 0;

 protected:
  ~IVersionCheckerCheck() = default;
};

class IVersionCheckerFiles : public IVersionChecker {
 public:
  virtual void IVersionCheckerFiles_Directory(void* userData, CVersionCheckRequest* request,
                                              const std::string& folder) = 0;
  // The record lives during the call only: copy it.
  virtual void IVersionCheckerFiles_File(void* userData, CVersionCheckRequest* request, const CNewFile& file) = 0;
  virtual void IVersionCheckerFiles_Done(void* userData, CVersionCheckRequest* request) = 0;

 protected:
  ~IVersionCheckerFiles() = default;
};

struct CVersionCheckRequest {
  void* userData = nullptr;
  IVersionChecker* base = nullptr;
  IVersionCheckerCheck* check = nullptr;
  IVersionCheckerFiles* files = nullptr;
  Vtp::CWebRequestVtpWrapper::CRequest* webRequest = nullptr;
};

class CVersionChecker final : public Vtp::IWebRequestVtpWrapperText {
 public:
  static constexpr const char* kNotAvailable = "The server seems not to be available";
  static constexpr int32_t kRequestVersion = 6;

  // The process-wide checker; SetEnvironment before the first request.
  static CVersionChecker& GetInstance();

  // `wrapper` nullptr: the process-wide web requests.
  explicit CVersionChecker(Vtp::CWebRequestVtpWrapper* wrapper = nullptr);
  ~CVersionChecker();
  CVersionChecker(const CVersionChecker&) = delete;
  CVersionChecker& operator=(const CVersionChecker&) = delete;

  void SetEnvironment(IVersionCheckEnvironment* environment) { environment_ = environment; }

  // False (no handle, no listener call) when the request could not start.
  bool Check(int32_t reason, const std::string& userName, IVersionCheckerCheck* listener, void* userData,
             CVersionCheckRequest*& request);
  bool GetFiles(int32_t reason, const std::string& userName, IVersionCheckerFiles* listener, void* userData,
                CVersionCheckRequest*& request);
  // No listener call follows; a dead handle is ignored.
  void Cancel(CVersionCheckRequest* request);

  std::string CreateUrl(int32_t reason, const std::string& userName);
  // The environment's description, the folder ending in '/'.
  SInstallation DescribeInstallation();

  // A name the server gives that may be joined to the program's folder:
  // relative, no "..", "." or empty part, no backslash, no zero byte.
  static bool IsSafeFileName(std::string_view name);

  // Requests running now.
  size_t Count() const { return requests_.size(); }

  // Vtp::IWebRequestVtpWrapperText
  void IWebRequestVtpWrapper_Failed(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                    const std::string& reason) override;
  void IWebRequestVtpWrapperText_Line(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                      const std::string& line) override;
  void IWebRequestVtpWrapperText_Done(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle) override;

 private:
  bool Start(int32_t reason, const std::string& userName, std::unique_ptr<CVersionCheckRequest> record,
             CVersionCheckRequest*& request);
  CVersionCheckRequest* Live(void* context);
  void Free(CVersionCheckRequest* request);
  // A check: update available, then the request ends.
  void UpdateAvailable(CVersionCheckRequest* request);
  void ReportUpgradeIfComplete(CVersionCheckRequest* request);
  CNewFile& PendingUpgrade();
  SInstallation Describe() { return DescribeInstallation(); }

  Vtp::CWebRequestVtpWrapper& wrapper_;
  IVersionCheckEnvironment* environment_ = nullptr;
  std::set<CVersionCheckRequest*> requests_;  // owned
  std::unique_ptr<CNewFile> pendingUpgrade_;
};

}  // namespace Zorv::VersionChecker
