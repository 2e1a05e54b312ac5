/*
 * Asks a web site which files of an installation are out of date and turns the reply lines into
 * listener calls. Check and GetFiles fill a request record and pass it to Start, which builds the
 * URL, enters the record in requests_ and starts the web request. A check ends at its first hit,
 * while a file list runs on to Done. The callbacks look a record up in requests_ before they touch
 * it, since a listener may cancel during a call. A half-read upgrade offer is kept on the checker,
 * not on the request.
 */
#include "update/VersionChecker.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "engine/brand/QueryText.h"
#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "framework/util/StringHelpers.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::VersionChecker {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && StartsWithNoCase(text.substr(text.size() - word.size()), word);
}

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A reply line that could not come from a version file (an error page, a portal).
bool LooksLikeWebPage(std::string_view line) {
  // One such character anywhere is enough, so a file name or value that holds '?' or '&' fails the
  // whole request too.
  return line.find_first_of("<>{};?&") != std::string_view::npos || line.find("http://") != std::string_view::npos;
}

enum class EKey { UpgradeTo, UpgradeMessageUrl, UpgradeDownloadUrl, Directory, Delete, File };

// Keys are matched by their beginning, without regard to case, so upgradeToX counts as UpgradeTo.
// None of these words is the beginning of another, so the order of the tests does not matter.
// Whatever matches none is taken as a file's name.
EKey Classify(std::string_view key) {
  if (StartsWithNoCase(key, "UpgradeTo")) return EKey::UpgradeTo;
  if (StartsWithNoCase(key, "UpgradeMessageURL")) return EKey::UpgradeMessageUrl;
  if (StartsWithNoCase(key, "UpgradeDownloadURL")) return EKey::UpgradeDownloadUrl;
  if (StartsWithNoCase(key, "DIRECTORY")) return EKey::Directory;
  if (StartsWithNoCase(key, "DELETE")) return EKey::Delete;
  return EKey::File;
}

// Each unit is divided out and then reduced by the next larger one. For 273906 seconds: 273906 /
// 86400 = 3 days, 76 hours % 24 = 4, 4565 minutes % 60 = 5, and 6 seconds are left, which gives 3
// days 04:05:06.
std::string FormatUptime(int64_t seconds) {
  return Platform::Format("%lld days %02d:%02d:%02d", static_cast<long long>(seconds / 86400),
                          static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60));
}

const char* ConnectionTypeText(int32_t type) {
  switch (type) {
    case 0:
      return "UDP";
    case 1:
      return "TCP";
    case 2:
      return "VTP";
    default:
      return "UNKNOWN";
  }
}

// Whether the wanted version of an existing file is newer than the file.
bool IsNewer(const std::string& path, const std::string& value, std::string& oldVersion, std::string& newVersion) {
  if (EndsWithNoCase(path, ".lang")) {
    // Nine digits at most keep std::stoi within its range: 999999999 fits, while 9999999999 would
    // make it throw.
    if (!IsAllDigits(value) || value.size() > 9) return false;
    Ui::CTranslator translator;
    int32_t version = 0;
    if (!translator.ReadLangVersion(path, version)) return false;
    const int32_t wanted = std::stoi(value);
    if (version >= wanted) return false;
    oldVersion = std::to_string(version);
    newVersion = std::to_string(wanted);
    return true;
  }
  Ng::CVersionNumber wanted;
  if (!wanted.FromString(Platform::ToLowerAscii(value))) return false;
  Ng::CFileVersion file(path);
  Ng::CVersionNumber installed;
  // A file whose product version cannot be read gives false and so is not reported. The two
  // strings are filled only when the answer is true.
  if (!file.IsValid() || !file.GetProductVersionNumber(installed) || !(installed < wanted)) return false;
  oldVersion = installed.ToString();
  newVersion = wanted.ToString();
  return true;
}

}  // namespace

bool CNewFile::FindInstalledClient(const std::string& folder) {
  const std::string program = folder + targetClient;
  // With an empty name the joined path would be the folder itself, and a folder can pass the X_OK
  // test, where it means permission to search.
  if (targetClient.empty() || !Platform::FileExists(program) || ::access(program.c_str(), X_OK) != 0) return false;
  clientFolder = folder;
  return true;
}

const char* CheckReasonName(int32_t reason) {
  switch (reason) {
    case vcirAutomaticCycle:
      return "vcirAutomaticCycle";
    case vcirManualCalled:
      return "vcirManualCalled";
    case vcirBaloonClicked:
      return "vcirBaloonClicked";
    case vcirWrongVersion:
      return "vcirWrongVersion";
    default:
      return "Unknown";
  }
}

CVersionChecker& CVersionChecker::GetInstance() {
  static CVersionChecker checker;
  return checker;
}

CVersionChecker::CVersionChecker(Vtp::CWebRequestVtpWrapper* wrapper)
    : wrapper_(wrapper != nullptr ? *wrapper : Vtp::CWebRequestVtpWrapper::GetInstance()) {}

CVersionChecker::~CVersionChecker() {
  while (!requests_.empty()) Cancel(*requests_.begin());
}

bool CVersionChecker::IsSafeFileName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound includes size() so that the empty part after a trailing slash is seen: for a/ the
  // second round starts at 2, which is the size, and refuses.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// The user's folder that a data file of this name goes to; empty: none.
std::string DataFolderFor(const SInstallation& about, std::string_view name) {
  if (EndsWithNoCase(name, ".lang")) return about.languageFolder;
  if (EndsWithNoCase(name, ".skin")) return about.skinFolder;
  return {};
}

}  // namespace

SInstallation CVersionChecker::DescribeInstallation() {
  SInstallation installation;
  // Without an environment the base URL stays empty, so the address does not begin with https and
  // Start refuses the request.
  if (environment_ != nullptr) installation = environment_->DescribeInstallation();
  for (std::string* folder : {&installation.exeFolder, &installation.languageFolder, &installation.skinFolder}) {
    // Names are joined to a folder directly, hence the slash. An empty folder must stay empty: for
    // the two data folders that means none is set, and a slash would turn it into the root folder.
    if (!folder->empty() && folder->back() != '/') *folder += '/';
  }
  return installation;
}

std::string CVersionChecker::CreateUrl(int32_t reason, const std::string& userName) {
  ZORV_TRACE("%s", "VersionChecker::CVersionChecker::CreateUrl");
  const SInstallation about = Describe();
  std::string url = about.clientBaseUrl;
  url += Platform::Format("/latestversion.aspx?requestversion=%d&ip=%s&mac=%s",
                          about.requestVersion.value_or(kRequestVersion), EncodeQueryValue(about.localIp).c_str(),
                          EncodeQueryValue(about.macAddress).c_str());
  if (reason == vcirManualCalled) url += "&manual=yes";
  if (reason == vcirBaloonClicked) url += "&baloonclicked=yes";
  url += Platform::Format("&ir=%d", reason);
  if (!userName.empty()) url += "&username=" + EncodeQueryValue(userName);
  if (about.productVersion) {
    url += Platform::Format("&MAJORV=%d&MINORV=%d&BUILDV=%d", about.productVersion->Major(),
                            about.productVersion->Minor(), about.productVersion->Build());
  }
  if (!about.specialBuild.empty()) url += "&specialbuild=" + EncodeQueryValue(about.specialBuild);
  if (const auto& v = about.systemVersion) url += Platform::Format("&OS=%d_%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  if (const auto& v = about.browserVersion) url += Platform::Format("&BV=%d.%d.%d", (*v)[0], (*v)[1], (*v)[2]);
  if (about.uptimeSeconds) url += "&UT=" + EncodeQueryValue(FormatUptime(*about.uptimeSeconds));
  if (about.connectionType) url += Platform::Format("&CM=%s", ConnectionTypeText(*about.connectionType));
  return url;
}

// The listener is stored twice: base serves the failure call that both kinds share, and a non-null
// check marks the record as a check when its lines arrive. The listener must therefore not be
// null.
bool CVersionChecker::Check(int32_t reason, const std::string& userName, IVersionCheckerCheck* listener,
                            void* userData, CVersionCheckRequest*& request) {
  ZORV_TRACE("%s", "VersionChecker::CVersionChecker::Check");
  auto record = std::make_unique<CVersionCheckRequest>();
  record->userData = userData;
  record->base = listener;
  record->check = listener;
  return Start(reason, userName, std::move(record), request);
}

bool CVersionChecker::GetFiles(int32_t reason, const std::string& userName, IVersionCheckerFiles* listener,
                               void* userData, CVersionCheckRequest*& request) {
  ZORV_TRACE("%s", "VersionChecker::CVersionChecker::GetFiles");
  auto record = std::make_unique<CVersionCheckRequest>();
  record->userData = userData;
  record->base = listener;
  record->files = listener;
  return Start(reason, userName, std::move(record), request);
}

// Owns the record until the web request has been accepted. On either false return the unique_ptr
// frees it, and request keeps the caller's old value.
bool CVersionChecker::Start(int32_t reason, const std::string& userName, std::unique_ptr<CVersionCheckRequest> record,
                            CVersionCheckRequest*& request) {
  const std::string url = CreateUrl(reason, userName);
  if (!StartsWithNoCase(url, "https://")) {
    ZORV_TRACE("VersionChecker::CVersionChecker::Start - not an https address: %s", url.c_str());
    return false;
  }
  CVersionCheckRequest* raw = record.get();
  // Entered before the web request starts, because the callbacks drop a context that requests_
  // does not hold.
  requests_.insert(raw);
  if (!wrapper_.RequestText(url.c_str(), this, raw, raw->webRequest)) {
    ZORV_TRACE("VersionChecker::CVersionChecker::Start - the request was refused (%s)", url.c_str());
    requests_.erase(raw);
    return false;
  }
  request = record.release();
  return true;
}

void CVersionChecker::Cancel(CVersionCheckRequest* request) {
  ZORV_TRACE("%s", "VersionChecker::CVersionChecker::Cancel");
  // The lookup compares the pointer without following it, so a handle whose record is already
  // deleted just returns here.
  if (requests_.count(request) == 0) return;
  if (request->webRequest != nullptr) wrapper_.Cancel(request->webRequest);
  Free(request);
}

CVersionCheckRequest* CVersionChecker::Live(void* context) {
  auto* request = static_cast<CVersionCheckRequest*>(context);
  return requests_.count(request) != 0 ? request : nullptr;
}

void CVersionChecker::Free(CVersionCheckRequest* request) {
  requests_.erase(request);
  delete request;
}

// The listener may cancel the request during the call; the Cancel after it then finds nothing.
// Otherwise that Cancel also stops the web request, so the rest of the reply is not handled.
void CVersionChecker::UpdateAvailable(CVersionCheckRequest* request) {
  request->check->IVersionCheckerCheck_UpdateAvailable(request->userData, request);
  Cancel(request);
}

// The record belongs to the checker and outlives a request, so the three upgrade keys can arrive
// in any order and even in different replies.
CNewFile& CVersionChecker::PendingUpgrade() {
  if (!pendingUpgrade_) pendingUpgrade_ = std::make_unique<CNewFile>();
  return *pendingUpgrade_;
}

void CVersionChecker::ReportUpgradeIfComplete(CVersionCheckRequest* request) {
  if (!pendingUpgrade_ || !pendingUpgrade_->IsUpgrade()) return;
  // Taken out of the member before the listener runs, so the offer is reported once and a later
  // upgrade key starts a new, empty record.
  const std::unique_ptr<CNewFile> upgrade = std::move(pendingUpgrade_);
  request->files->IVersionCheckerFiles_File(request->userData, request, *upgrade);
}

void CVersionChecker::IWebRequestVtpWrapperText_Line(void* context, Vtp::CWebRequestVtpWrapper::CRequest*,
                                                     const std::string& received) {
  CVersionCheckRequest* request = Live(context);
  if (request == nullptr) return;
  // A line ends at its line feed; a server that ends lines with "\r\n"
  // leaves the carriage return, which is no part of the value.
  std::string_view line = received;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (LooksLikeWebPage(line)) {
    ZORV_TRACE("VersionChecker::CVersionChecker - not a version file: %s", received.c_str());
    request->base->IVersionChecker_Failed(request->userData, request, kNotAvailable);
    Cancel(request);
    return;
  }
  std::vector<std::string> pieces;
  Ng::SplitString(line, "=", pieces);
  // Lines without exactly one equals sign are skipped and do not fail the request. An empty value,
  // as in missing.bin=, still gives two pieces.
  if (pieces.size() != 2) return;
  const std::string& key = pieces[0];
  const std::string& value = pieces[1];
  const EKey kind = Classify(key);
  const bool isCheck = request->check != nullptr;

  switch (kind) {
    case EKey::UpgradeTo:
    case EKey::UpgradeMessageUrl:
    case EKey::UpgradeDownloadUrl: {
      // One upgrade key is enough for a check, whatever its value. Returning before PendingUpgrade
      // keeps checks from touching a half-read offer.
      if (isCheck) return UpdateAvailable(request);
      const SInstallation about = Describe();
      CNewFile& upgrade = PendingUpgrade();
      if (kind == EKey::UpgradeTo) {
        const std::string name = "Setup" + value + "-" + about.productName + ".exe";
        // IsSafeFileName alone would let a folder through here: with the product Plovik the value
        // ../x gives Setup../x-Plovik.exe, whose parts Setup.. and x-Plovik.exe both pass. The
        // name must be a single part.
        if (!IsSafeFileName(name) || name.find('/') != std::string::npos) {
          ZORV_TRACE("VersionChecker::CVersionChecker - upgrade target refused: %s", value.c_str());
          return;
        }
        upgrade.name = name;
        upgrade.path = about.exeFolder + name;
        upgrade.oldVersion = "-";
        upgrade.newVersion = "upgrade";
        upgrade.targetClient = value;
        upgrade.upgradeTargetSeen = true;
      } else if (kind == EKey::UpgradeMessageUrl) {
        upgrade.messageAddress = value;
        upgrade.messageAddressSeen = true;
      } else {
        upgrade.downloadAddress = value + "?" + about.productName;
        upgrade.downloadAddressSeen = true;
      }
      ReportUpgradeIfComplete(request);
      return;
    }
    case EKey::Directory:
      if (!isCheck) request->files->IVersionCheckerFiles_Directory(request->userData, request, value);
      return;
    case EKey::Delete: {
      if (!IsSafeFileName(value)) {
        ZORV_TRACE("VersionChecker::CVersionChecker - file name refused: %s", value.c_str());
        return;
      }
      const std::string path = Describe().exeFolder + value;
      if (!Platform::FileExists(path)) return;
      if (isCheck) return UpdateAvailable(request);
      CNewFile file;
      file.deleteFlag = true;
      file.path = path;
      file.name = value;
      file.oldVersion = "-";
      file.newVersion = "obsolete";
      request->files->IVersionCheckerFiles_File(request->userData, request, file);
      return;
    }
    case EKey::File: {
      if (!IsSafeFileName(key)) {
        ZORV_TRACE("VersionChecker::CVersionChecker - file name refused: %s", key.c_str());
        return;
      }
      const SInstallation about = Describe();
      CNewFile file;
      file.path = about.exeFolder + key;
      file.name = key;
      // The copy in effect: the user's when there is one, else the program's.
      std::string installed = file.path;
      if (std::string folder = DataFolderFor(about, key); !folder.empty()) {
        file.dataFolder = std::move(folder);
        // Only the last part of the name is kept: languages/de.lang becomes de.lang in the user's
        // folder. Without a slash rfind returns npos, and npos + 1 is 0, so the whole name is
        // used.
        file.path = file.dataFolder + key.substr(key.rfind('/') + 1);
        // When only the program's copy exists, its version is compared, but the path reported
        // stays the one in the user's folder.
        if (Platform::FileExists(file.path)) installed = file.path;
      }
      // An absent file is wanted whatever the value says; the version is not even read.
      if (!Platform::FileExists(installed)) {
        file.oldVersion = "-";
        file.newVersion = "new file";
      } else if (!IsNewer(installed, value, file.oldVersion, file.newVersion)) {
        return;
      }
      if (isCheck) return UpdateAvailable(request);
      request->files->IVersionCheckerFiles_File(request->userData, request, file);
      return;
    }
  }
}

void CVersionChecker::IWebRequestVtpWrapperText_Done(void* context, Vtp::CWebRequestVtpWrapper::CRequest*) {
  ZORV_TRACE("%s", "VersionChecker::CVersionChecker::IWebRequestVtpWrapperText_Done");
  CVersionCheckRequest* request = Live(context);
  if (request == nullptr) return;
  // Cleared before the listener runs, so that a Cancel from inside the call does not go to a web
  // request that has ended.
  request->webRequest = nullptr;  // ended
  if (request->check != nullptr) {
    request->check->IVersionCheckerCheck_NoUpdateAvailable(request->userData, request);
  } else {
    request->files->IVersionCheckerFiles_Done(request->userData, request);
  }
  // The listener may have freed the record by cancelling it, so requests_ is asked first to avoid
  // a second delete.
  if (Live(request) != nullptr) Free(request);
}

void CVersionChecker::IWebRequestVtpWrapper_Failed(void* context, Vtp::CWebRequestVtpWrapper::CRequest*,
                                                   const std::string& reason) {
  ZORV_TRACE("VersionChecker::CVersionChecker::IWebRequestVtpWrapper_Failed - %s", reason.c_str());
  CVersionCheckRequest* request = Live(context);
  if (request == nullptr) return;
  request->webRequest = nullptr;
  request->base->IVersionChecker_Failed(request->userData, request, reason);
  if (Live(request) != nullptr) Free(request);
}

}  // namespace Zorv::VersionChecker
