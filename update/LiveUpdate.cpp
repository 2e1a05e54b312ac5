/*
 * Drives the live update as a chain of asynchronous steps: ask for a newer version, fetch the file
 * list, get the size of each row, download row by row, then hand the files to CFileSwap and
 * restart, or start another client instead. A callback that ends a request clears its handle and
 * posts the next step to the GUI, so callbacks never touch rows_ or the window directly. A row's
 * index travels as the request's context. checkPhase_ decides whether the chain waits after the
 * sizes for UpdateNow or goes straight on. Close cancels what is running and drops the posted
 * steps.
 */
#include "update/LiveUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/brand/OtherClientLauncher.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace Zorv::Update {
namespace {

// Ids of texts in LiveUpdateText. 974 to 976 are not repeated here: they are CFileSwap's
// ESwapText, which DoFinalStepOfLiveUpdate passes on to Fail unchanged.
constexpr int32_t kBlockedByCalls = 292;
constexpr int32_t kChecking = 773;
constexpr int32_t kClose = 813;
constexpr int32_t kNoFileList = 898;
constexpr int32_t kTryLater = 963;
constexpr int32_t kNoSize = 964;
constexpr int32_t kGettingSize = 965;
constexpr int32_t kCannotCheck = 966;
constexpr int32_t kGettingList = 967;
constexpr int32_t kUpToDate = 968;
constexpr int32_t kNotDownloaded = 969;
constexpr int32_t kFilesUpdated = 970;
constexpr int32_t kUpdatesAvailable = 971;
constexpr int32_t kDownloading = 972;
constexpr int32_t kCannotRestart = 973;
constexpr int32_t kRestarting = 978;
constexpr int32_t kDataFilesUpdated = 33991;
constexpr int32_t kNotStarted = 33992;

bool IsHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

// Whole kB, a part of one counting as one: a file of a few bytes shows
// "0/1 kB", not "0/0 kB" as if there were nothing to download.
unsigned KiloBytes(uint32_t bytes) { return static_cast<unsigned>((uint64_t{bytes} + 1023) / 1024); }

// "%s" and "%d" of a string-table text filled in turn.
std::string Fill(std::string text, const std::vector<std::string>& values) {
  // Moves past each inserted value, so a "%s" inside a value stays as it is.
  size_t at = 0;
  for (const std::string& value : values) {
    const size_t s = text.find("%s", at), d = text.find("%d", at);
    // npos is the largest size_t, so min picks the placeholder that comes first, or npos when none
    // is left. With "3", "Plovik" and "9", text 970 says that 3 files were updated and Plovik will
    // restart in 9 seconds.
    const size_t pos = std::min(s, d);
    if (pos == std::string::npos) break;
    text.replace(pos, 2, value);
    at = pos + value.size();
  }
  return text;
}

}  // namespace

// The order of "%s" and "%d" in a text must match the order of the values that its user gives to
// Fill. An unknown id gives an empty text, not a null pointer.
const char* LiveUpdateText(int32_t id) {
  switch (id) {
    case 292: return "While calls are in progress, the LiveUpdate functionality is blocked.";
    case 773: return "Checking for updates...";
    case 813: return "Close";
    case 877: return "Starting LiveUpdate...";
    case 898: return "Unable to get the list of files that need to be updated.";
    case 963: return "Please try again later.";
    case 964: return "Sorry, unable to get the size of %s.";
    case 965: return "Getting size of %s...";
    case 966: return "Sorry, unable to check for updates.";
    case 967: return "Downloading list of files that need to be updated...";
    case 968: return "The installed %s software is up-to-date.";
    case 969: return "Sorry, %s could not be downloaded.";
    case 970: return "%d files successfully updated\r\n%s will restart in %d seconds.";
    case 971: return "Updates are available, click the 'Update Now' button to start the LiveUpdate.";
    case 972: return "Downloading %s...";
    case 973: return "Unable to restart %s, please restart %s manually.";
    case 974: return "Unable to unzip %s.";
    case 975: return "Unable to delete %s.";
    case 976: return "Unable to rename %s.";
    case 978: return "Restarting %s...";
    case 33121: return "Connecting to the version servers...";
    case 33122: return "Sorry, unable to connect to the version servers.";
    // Our own: an install that the system's packages own is updated by them.
    case 33990:
      return "A newer version of %s is available. This installation belongs to the system's packages: "
             "please update it with the package manager.";
    // Our own: language files and skins only, in use without a restart.
    case 33991: return "%d files successfully updated and in use.";
    // Our own: the other client or its installer did not start.
    case 33992: return "Sorry, %s could not be started.";
    default: return "";
  }
}

// alive_ is a token: Post hands out weak references to it and Close ends it. It is made here
// alone, so an object that was closed runs no more posted steps.
CLiveUpdate::CLiveUpdate(ILiveUpdateWindow& window, VersionChecker::CVersionChecker& checker,
                         Vtp::CWebRequestVtpWrapper& wrapper)
    : window_(window), checker_(checker), wrapper_(wrapper), alive_(std::make_shared<CLiveUpdate*>(this)) {}

CLiveUpdate::~CLiveUpdate() { Close(); }

// A plain prefix test, so a program below /usr/local/ counts as well.
bool CLiveUpdate::IsPackageManaged(const std::string& exeFolder) { return exeFolder.rfind("/usr/", 0) == 0; }

// Runs the work later in the GUI, unless this object was closed in the meantime. That check is
// what allows the posted lambdas to capture a bare this.
void CLiveUpdate::Post(std::function<void()> work) {
  std::weak_ptr<CLiveUpdate*> alive = alive_;
  window_.PostToGui([alive, work = std::move(work)] {
    // Taken before the token is tested and held through the work, so a Close under the same lock
    // cannot come between the two.
    Ng::CFrameworkLock lock;
    if (alive.lock()) work();
  });
}

// Sets the buttons that go with a status as well: a warning offers Update Now, an error or a
// success enables Close, and progress leaves both alone. Whoever wants Close disabled must do so
// after this call, as Tick does.
void CLiveUpdate::Display(EStatus status, const std::string& text) {
  window_.SetStatus(status, text);
  if (status == EStatus::Warning) window_.ShowUpdateNow(true);
  if (status == EStatus::Error) window_.SetCancelButton(window_.Text(kClose), true);
  if (status == EStatus::Success) window_.SetCancelButton(window_.Text(kClose), true);
}

// A text without a placeholder, such as that of kCannotCheck, simply drops the name.
void CLiveUpdate::Fail(int32_t id, const std::string& name) {
  Display(EStatus::Error, Fill(window_.Text(id), {name}) + "\r\n" + window_.Text(kTryLater));
}

void CLiveUpdate::Open(bool autoUpdate, int32_t reason) {
  ZORV_TRACE("CLiveUpdate::Open (%p)", static_cast<void*>(this));
  autoUpdate_ = autoUpdate;
  reason_ = reason;
  // With a call in progress nothing is requested, and no step here tries again later.
  if (window_.HasActiveCalls()) {
    Display(EStatus::Error, window_.Text(kBlockedByCalls));
    return;
  }
  StartCheckForUpdates();
}

void CLiveUpdate::StartCheckForUpdates() {
  // Settled before the request starts, because the handler of its answer reads it to choose
  // between a notice and the file list.
  packageManaged_ = IsPackageManaged(checker_.DescribeInstallation().exeFolder);
  checkPhase_ = true;
  Display(EStatus::Progress, window_.Text(kChecking));
  // The checker fills in the handle through the last argument. If the request does not start, the
  // handle is set to null so that Close has nothing to cancel.
  if (!checker_.Check(reason_, window_.UserName(), this, nullptr, m_pVersionCheckerCheck)) {
    m_pVersionCheckerCheck = nullptr;
    Fail(kCannotCheck);
  }
}

void CLiveUpdate::StartGettingFiles() {
  if (!checker_.GetFiles(reason_, window_.UserName(), this, nullptr, m_pVersionCheckerGetFiles)) {
    m_pVersionCheckerGetFiles = nullptr;
    Fail(kNoFileList);
  }
}

void CLiveUpdate::IVersionCheckerCheck_UpdateAvailable(void*, VersionChecker::CVersionCheckRequest*) {
  // The request has answered, so the handle goes at once and not in the posted step; in between,
  // Close would otherwise cancel a request that is over.
  m_pVersionCheckerCheck = nullptr;
  Post([this] {
    const std::string product = checker_.DescribeInstallation().productName;
    // Such an install gets a notice and no file list, so the update never replaces files that the
    // package manager looks after.
    if (packageManaged_) {
      Display(EStatus::Success, Fill(window_.Text(33990), {product}));
      return;
    }
    Display(EStatus::Progress, window_.Text(kGettingList));
    StartGettingFiles();
  });
}

void CLiveUpdate::IVersionCheckerCheck_NoUpdateAvailable(void*, VersionChecker::CVersionCheckRequest*) {
  m_pVersionCheckerCheck = nullptr;
  Post([this] { Display(EStatus::Success, Fill(window_.Text(kUpToDate), {checker_.DescribeInstallation().productName})); });
}

void CLiveUpdate::IVersionChecker_Failed(void*, VersionChecker::CVersionCheckRequest* request, const std::string&) {
  // Has to be found out before the handles are cleared: by the time the posted work runs, there is
  // nothing left to compare with.
  const bool check = request == m_pVersionCheckerCheck;
  if (check) {
    m_pVersionCheckerCheck = nullptr;
  } else {
    m_pVersionCheckerGetFiles = nullptr;
  }
  Post([this, check] { Fail(check ? kCannotCheck : kNoFileList); });
}

void CLiveUpdate::IVersionCheckerFiles_Directory(void*, VersionChecker::CVersionCheckRequest*,
                                                 const std::string& folder) {
  // Folder "v2" is kept as "/v2", so CreateFileUrl makes the base address followed by
  // "/v2/plovik.zip" for the file "plovik".
  Post([this, folder] { serverFolder_ = "/" + folder; });
}

void CLiveUpdate::IVersionCheckerFiles_File(void*, VersionChecker::CVersionCheckRequest*,
                                            const VersionChecker::CNewFile& file) {
  Post([this, file] {
    // A delete record gets no row, so it is neither sized nor downloaded. A list made of such
    // records alone ends as up to date.
    if (file.deleteFlag) {
      deleteRecords_.push_back(file);
      return;
    }
    SRow row;
    row.file = file;
    // rows_ and the window's list grow together, because SetRowProgress uses the index in rows_
    // for the window's row.
    rows_.push_back(row);
    window_.AddRow(file.name, file.oldVersion, file.newVersion);
  });
}

void CLiveUpdate::IVersionCheckerFiles_Done(void*, VersionChecker::CVersionCheckRequest*) {
  m_pVersionCheckerGetFiles = nullptr;
  // Posted like the rows themselves, so it sees all of them as long as the window keeps the order
  // of what is posted.
  Post([this] { FileListComplete(); });
}

void CLiveUpdate::FileListComplete() {
  if (rows_.empty()) {
    Display(EStatus::Success, Fill(window_.Text(kUpToDate), {checker_.DescribeInstallation().productName}));
    return;
  }
  // In the automatic flow the downloads follow the sizes at once, so every
  // row has its address before its download.
  if (autoUpdate_ && !rows_[0].file.IsUpgrade()) {
    // With checkPhase_ off, the last size leads straight into the first download. An upgrade to
    // another client keeps it on, so one that is not installed yet waits for the user's click even
    // in the automatic flow.
    checkPhase_ = false;
    window_.ShowUpdateNow(false);
    window_.ShowRestartNow(false);
  }
  RequestSize(0, true);
}

void CLiveUpdate::CreateFileUrl(size_t row, bool zipped) {
  SRow& r = rows_[row];
  if (r.file.IsUpgrade()) {
    // Called for its effect: it sets file.installed, which FileSizeRetrieved and UpdateNow test.
    IsOtherClientInstalled(row);
    // The move to another client is offered at an https address only.
    r.downloadAddress = "https://" + r.file.downloadAddress;
    r.zipped = false;
    return;
  }
  // CFileSwap learns from this flag whether it has to unpack the download.
  r.zipped = zipped;
  r.downloadAddress = checker_.DescribeInstallation().clientBaseUrl + serverFolder_ + "/" + r.file.name +
                      (zipped ? ".zip" : "");
}

void CLiveUpdate::RequestSize(size_t row, bool zipped) {
  CreateFileUrl(row, zipped);
  SRow& r = rows_[row];
  // Separate handles let IWebRequestVtpWrapper_Failed see which of the two attempts went wrong.
  auto& handle = zipped ? m_pSystemReferenceGetSizeZipped : m_pSystemReferenceGetSizeNonZipped;
  // An address that is not https never reaches the wrapper. The context pointer carries the row's
  // index and is not an address; the callbacks cast it back.
  const bool started = IsHttps(r.downloadAddress) &&
                       wrapper_.RequestSize(r.downloadAddress.c_str(), this, reinterpret_cast<void*>(row), handle);
  if (started) {
    Display(EStatus::Progress, Fill(window_.Text(kGettingSize), {r.file.name}));
  } else {
    handle = nullptr;
    ZORV_TRACE("CLiveUpdate::RequestSize - refused: %s", r.downloadAddress.c_str());
    Fail(kNoSize, r.file.name);
  }
}

void CLiveUpdate::IWebRequestVtpWrapperSize_Size(void* context, Vtp::CWebRequestVtpWrapper::CRequest*,
                                                 uint32_t size) {
  // One size is asked for at a time, so both handles can be cleared without asking which was in
  // use.
  m_pSystemReferenceGetSizeZipped = nullptr;
  m_pSystemReferenceGetSizeNonZipped = nullptr;
  const size_t row = reinterpret_cast<size_t>(context);
  Post([this, row, size] {
    rows_[row].size = size;
    FileSizeRetrieved(row);
  });
}

void CLiveUpdate::FileSizeRetrieved(size_t row) {
  // A client that is already installed needs no download. The automatic flow starts it at once;
  // otherwise it waits for UpdateNow.
  if (rows_[row].file.IsUpgrade() && rows_[row].file.installed) {
    window_.SetRowProgress(row, "installed");
    Display(EStatus::Warning, window_.Text(kUpdatesAvailable));
    if (autoUpdate_) UpgradeToOtherClient(row);
    return;
  }
  // KiloBytes rounds up: 2049 bytes show as "0/3 kB", since (2049 + 1023) / 1024 is 3.
  window_.SetRowProgress(row, Platform::Format("0/%u kB", KiloBytes(rows_[row].size)));
  // Each answer starts the next row's request, and each row is tried zipped first, whatever form
  // the row before it had.
  if (row + 1 < rows_.size()) {
    RequestSize(row + 1, true);
    return;
  }
  if (checkPhase_) {
    Display(EStatus::Warning, window_.Text(kUpdatesAvailable));
  } else {
    StartDownload(0);
  }
}

void CLiveUpdate::UpdateNow() {
  window_.ShowUpdateNow(false);
  checkPhase_ = false;
  if (rows_.empty()) return;
  if (rows_[0].file.IsUpgrade() && rows_[0].file.installed) {
    UpgradeToOtherClient(0);
  } else {
    StartDownload(0);
  }
}

void CLiveUpdate::StartDownload(size_t row) {
  SRow& r = rows_[row];
  if (r.file.IsUpgrade()) {
    // The installer goes to a folder of this user's only, made afresh.
    if (upgradeFolder_.empty()) {
      // mkdtemp writes the chosen name into pattern itself, so afterwards it holds the real
      // folder. That folder is remembered, and a further download uses it again.
      std::string pattern = (std::filesystem::temp_directory_path() / "plovik-upgrade-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        Fail(kNotDownloaded, r.file.name);
        return;
      }
      upgradeFolder_ = pattern + "/";
    }
    r.file.path = upgradeFolder_ + r.file.name;
  }
  // The suffix has to be that of CFileSwap::NewName, where the swap and FinishUpgradeDownload look
  // for the download. The folder is made first because a file that is new to the install may lie
  // in a subfolder that does not exist yet.
  const std::string target = r.file.path + ".new";
  Platform::CreateFolders(Platform::FolderOf(target));
  const bool started = IsHttps(r.downloadAddress) &&
                       wrapper_.RequestFile(r.downloadAddress.c_str(), target, this, reinterpret_cast<void*>(row),
                                            m_pSystemReferenceDownload);
  if (started) {
    Display(EStatus::Progress, Fill(window_.Text(kDownloading), {r.file.name}));
  } else {
    m_pSystemReferenceDownload = nullptr;
    Fail(kNotDownloaded, r.file.name);
  }
}

void CLiveUpdate::IWebRequestVtpWrapperFile_Progress(void* context, Vtp::CWebRequestVtpWrapper::CRequest*,
                                                     uint32_t bytesSoFar, uint32_t) {
  const size_t row = reinterpret_cast<size_t>(context);
  Post([this, row, bytesSoFar] {
    rows_[row].downloaded = bytesSoFar;
    window_.SetRowProgress(row, Platform::Format("%u/%u kB", KiloBytes(bytesSoFar), KiloBytes(rows_[row].size)));
  });
}

void CLiveUpdate::IWebRequestVtpWrapperFile_Done(void* context, Vtp::CWebRequestVtpWrapper::CRequest*) {
  m_pSystemReferenceDownload = nullptr;
  const size_t row = reinterpret_cast<size_t>(context);
  Post([this, row] { FileDownloadDone(row); });
}

void CLiveUpdate::FileDownloadDone(size_t row) {
  rows_[row].file.downloaded = true;
  // An upgrade ends the chain: the rows after it are not downloaded, and the installer runs in
  // place of the file swap.
  if (rows_[row].file.IsUpgrade()) {
    FinishUpgradeDownload(row);
    return;
  }
  // The swap waits for the last row, so a download that fails halfway leaves the installed files
  // as they were.
  if (row + 1 < rows_.size()) {
    StartDownload(row + 1);
  } else {
    DoFinalStepOfLiveUpdate();
  }
}

// Sizes and downloads fail through this one callback and are told apart by their handle. A failed
// zipped size is no error yet: the row is asked for again without ".zip", and CreateFileUrl then
// clears the zipped flag, so the download fetches the plain file too. A failed plain size or
// download ends the chain with a message.
void CLiveUpdate::IWebRequestVtpWrapper_Failed(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                               const std::string& reason) {
  ZORV_TRACE("CLiveUpdate::IWebRequestVtpWrapper_Failed - %s", reason.c_str());
  const size_t row = reinterpret_cast<size_t>(context);
  if (handle == m_pSystemReferenceGetSizeZipped) {
    m_pSystemReferenceGetSizeZipped = nullptr;
    Post([this, row] { RequestSize(row, false); });
  } else if (handle == m_pSystemReferenceGetSizeNonZipped) {
    m_pSystemReferenceGetSizeNonZipped = nullptr;
    Post([this, row] { Fail(kNoSize, rows_[row].file.name); });
  } else if (handle == m_pSystemReferenceDownload) {
    m_pSystemReferenceDownload = nullptr;
    Post([this, row] { Fail(kNotDownloaded, rows_[row].file.name); });
  }
}

// The values stand in the order of the text's placeholders: files, product, seconds left.
std::string CLiveUpdate::SuccessText() const {
  return Fill(window_.Text(kFilesUpdated), {std::to_string(rows_.size()), checker_.DescribeInstallation().productName,
                                            std::to_string(countdown_)});
}

void CLiveUpdate::DoFinalStepOfLiveUpdate() {
  ZORV_TRACE("CLiveUpdate::DoFinalStepOfLiveUpdate (%p)", static_cast<void*>(this));
  std::vector<CFileSwap::SItem> items;
  for (const SRow& row : rows_) {
    if (row.file.downloaded) items.push_back({row.file.path, row.file.name, row.zipped, row.file.dataFolder});
  }
  // The first step that changes installed files. If it fails, the message names the item and no
  // restart follows.
  CFileSwap swap(checker_.DescribeInstallation().exeFolder);
  const CFileSwap::SResult result = swap.Swap(items);
  if (!result.ok) {
    Fail(result.textId, result.name);
    return;
  }
  std::vector<std::string> dataFiles;
  // An item with a folder of its own is a data file. The window hears of these after the swap,
  // when their final paths hold the new contents.
  for (const CFileSwap::SItem& item : items) {
    if (!item.folder.empty()) dataFiles.push_back(item.path);
  }
  if (!dataFiles.empty()) window_.DataFilesUpdated(dataFiles);
  // Two language files give 2 == 2 and need no restart; the program and one language file give 1
  // against 2 and go on to the countdown. The test for empty keeps 0 == 0 from counting as a data
  // update.
  if (!items.empty() && dataFiles.size() == items.size()) {
    // Display enables the Close button.
    Display(EStatus::Success, Fill(window_.Text(kDataFilesUpdated), {std::to_string(items.size())}));
    return;
  }
  countdown_ = kCountdownSeconds;
  Display(EStatus::Success, SuccessText());
  // Has to follow Display, which has just enabled Close for the success.
  window_.SetCancelButton(window_.Text(kClose), false);
  window_.StartCountdownTimer();
  window_.ShowRestartNow(true);
}

void CLiveUpdate::Tick() {
  // RestartNow sets the countdown to 0, so a tick that still arrives afterwards does not restart a
  // second time.
  if (countdown_ <= 0) return;
  // From 2, one tick shows 1 second left and the next reaches 0 and restarts.
  if (--countdown_ == 0) {
    window_.StopCountdownTimer();
    Restart();
    return;
  }
  Display(EStatus::Success, SuccessText());
  window_.SetCancelButton(window_.Text(kClose), false);
}

void CLiveUpdate::RestartNow() {
  window_.StopCountdownTimer();
  countdown_ = 0;
  Restart();
}

bool CLiveUpdate::IsOtherClientInstalled(size_t row) {
  VersionChecker::CNewFile& file = rows_[row].file;
  const std::string folder = FindOtherClientFolder(file.targetClient);
  // The folder next to this program's is tried even when FindOtherClientFolder returns none.
  // "/opt/plovik/" and the client "nova" give "/opt/nova/"; the last slash is dropped first so
  // that FolderOf yields the parent.
  std::string beside = checker_.DescribeInstallation().exeFolder;
  if (!beside.empty()) beside.pop_back();
  beside = Platform::FolderOf(beside) + "/" + file.targetClient + "/";
  for (const std::string& candidate : {folder, beside}) {
    if (!candidate.empty() && file.FindInstalledClient(candidate)) {
      file.installed = true;
      return true;
    }
  }
  return false;
}

// Gives the folder that the installer is told to use, next to this program's own, or an empty
// string when it shall choose for itself.
std::string CLiveUpdate::FindOtherClientFolder(const std::string& targetClient) {
  const VersionChecker::SInstallation about = checker_.DescribeInstallation();
  // A per-user install in its default place leaves the folder to the installer.
  const std::string home = Platform::HomeFolder();
  const std::string defaultFolder =
      home.empty() ? std::string() : home + "/.local/lib/" + Platform::ToLowerAscii(about.productName) + "/";
  // The test for empty comes first also because pop_back below must not be called on an empty
  // string.
  if (about.exeFolder.empty() || Platform::EqualsNoCase(about.exeFolder, defaultFolder)) return {};
  std::string folder = about.exeFolder;
  folder.pop_back();
  return Platform::FolderOf(folder) + "/" + targetClient + "/";
}

void CLiveUpdate::FinishUpgradeDownload(size_t row) {
  // This path lies in the folder that StartDownload made for the installer, so the rename replaces
  // no installed file.
  const std::string& path = rows_[row].file.path;
  // The installer is this user's to run, nobody else's.
  if (!Platform::RenameFile(CFileSwap::NewName(path), path) || ::chmod(path.c_str(), 0700) != 0) {
    // Shown as well when the rename worked but the access mode could not be set.
    Fail(kTextUnableToRename, rows_[row].file.name);
    return;
  }
  UpgradeToOtherClient(row);
}

void CLiveUpdate::UpgradeToOtherClient(size_t row) {
  const VersionChecker::CNewFile& file = rows_[row].file;
  std::string program, arguments, text;
  if (file.installed) {
    // The name is appended directly, so clientFolder has to end with a slash.
    program = file.clientFolder + file.targetClient;
    text = "Upgrade installed, starting " + file.targetClient;
  } else {
    const std::string folder = FindOtherClientFolder(file.targetClient);
    program = file.path;
    arguments = folder.empty() ? "/VERYSILENT" : "/VERYSILENT /DIR=" + folder;
    text = "Upgrading to " + file.targetClient;
  }
  ZORV_TRACE("CLiveUpdate::UpgradeToOtherClient - %s %s", program.c_str(), arguments.c_str());
  if (!Engine::COtherClientLauncher::GetInstance().Launch(program, arguments)) {
    // This program stays: nothing of it is given up for a client that is not there.
    Fail(kNotStarted, file.targetClient);
    return;
  }
  window_.StopCountdownTimer();
  // Set before the dialog ends, so the text is in place for whoever handles that end.
  exitText_ = text;
  window_.EndDialog(true);
}

void CLiveUpdate::Restart() {
  window_.ShowRestartNow(false);
  const std::string product = checker_.DescribeInstallation().productName;
  Display(EStatus::Progress, Fill(window_.Text(kRestarting), {product}));
  // If this fails, the updated files stay and so does the dialog: the error status enables Close
  // again, which the countdown had disabled.
  if (window_.RestartProgram()) {
    window_.EndDialog(true);
    return;
  }
  Display(EStatus::Error, Fill(window_.Text(kCannotRestart), {product, product}));
}

void CLiveUpdate::CancelClicked() {
  Close();
  // false means that neither a restart nor another client is under way; those two end the dialog
  // with true.
  window_.EndDialog(false);
}

// May run twice, from CancelClicked and from the destructor: the second time the handles are null
// and the token is gone, so nothing happens.
void CLiveUpdate::Close() {
  if (m_pVersionCheckerCheck != nullptr) checker_.Cancel(m_pVersionCheckerCheck);
  if (m_pVersionCheckerGetFiles != nullptr) checker_.Cancel(m_pVersionCheckerGetFiles);
  // The loop goes over pointers to the members, so clearing *handle clears the member itself and
  // not a copy.
  for (auto* handle : {&m_pSystemReferenceGetSizeZipped, &m_pSystemReferenceGetSizeNonZipped,
                       &m_pSystemReferenceDownload}) {
    if (*handle != nullptr) wrapper_.Cancel(*handle);
    *handle = nullptr;
  }
  m_pVersionCheckerCheck = nullptr;
  m_pVersionCheckerGetFiles = nullptr;
  // Steps that were posted but have not run yet find the token gone and do nothing.
  alive_.reset();
}

}  // namespace Zorv::Update
