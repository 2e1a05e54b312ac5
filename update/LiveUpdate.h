// The live update's flow, without toolkit code: the "Live Update" dialog's
// model. It runs a version check; when an update is available it fetches
// the file list, asks the server for each file's size (the zipped form
// first, then the plain one), downloads the files beside their destinations
// with the ending ".new", swaps them in all or nothing (CFileSwap), counts
// down from 10 and restarts the program. Language files and skins go to the
// user's folders of them and are taken into use at once (the window's
// DataFilesUpdated); an update of nothing else needs no restart.
//
//   CLiveUpdate update(window, checker, wrapper);
//   update.Open(autoUpdate, VersionChecker::vcirManualCalled);   // on the GUI thread
//   ... window.UpdateNowClicked() -> update.UpdateNow(); timer -> update.Tick()
//
// Every download is an https address and every file name the server gives
// stays inside the install folder (the version check refuses the others).
// An offer to move to another client starts that client when it is
// installed beside this program's folder, else its installer, downloaded
// into a folder of this user's only; the program then ends. Nothing is
// uninstalled and no settings are moved (this system keeps no uninstall
// entries), and a client or installer that does not start ends nothing.
// A package-managed install (the program under /usr) is never rewritten:
// the check only tells that an update exists.
//
// Threads: the operations are called on the GUI thread with the framework
// lock held. The version check's and the web requests' callbacks come on
// their threads (also under the framework lock): they clear the request's
// handle and hand the rest to the GUI thread through PostToGui, whose work
// takes the framework lock. The window must outlive the flow's requests
// (Close cancels them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/FileSwap.h"
#include "update/VersionChecker.h"

namespace Zorv::Update {

// The live update's texts by their string-table ids, in English.
const char* LiveUpdateText(int32_t id);

enum class EStatus { Progress, Warning, Error, Success };

// What the flow needs of its window and of the program.
class ILiveUpdateWindow {
 public:
  virtual ~ILiveUpdateWindow() = default;
  // Runs `work` later on the GUI thread; never waits.
  virtual void PostToGui(std::function<void()> work) = 0;
  // The text of string `id` in the active language (LiveUpdateText by default).
  virtual std::string Text(int32_t id) { return LiveUpdateText(id); }
  virtual std::string UserName() = 0;
  virtual bool HasActiveCalls() = 0;
  // Starts the program again from its (new) file; false when it could not
  // start. The caller then ends this process.
  virtual bool RestartProgram() = 0;

  virtual void SetStatus(EStatus status, const std::string& text) = 0;
  virtual void AddRow(const std::string& name, const std::string& oldVersion, const std::string& newVersion) = 0;
  virtual void SetRowProgress(size_t row, const std::string& text) = 0;
  virtual void ShowUpdateNow(bool shown) = 0;
  virtual void ShowRestartNow(bool shown) = 0;
  // The Cancel button's text and whether it is enabled.
  virtual void SetCancelButton(const std::string& text, bool enabled) = 0;
  // Timer 1: a tick each second until stopped.
  virtual void StartCountdownTimer() = 0;
  virtual void StopCountdownTimer() = 0;
  // The dialog ends (true: the program restarts).
  virtual void EndDialog(bool restarted) = 0;
  // Language files and skins that the update put into the user's folders
  // (their paths): the program takes them into use now.
  virtual void DataFilesUpdated(const std::vector<std::string>& paths) = 0;
};

class CLiveUpdate final : public VersionChecker::IVersionCheckerCheck,
                          public VersionChecker::IVersionCheckerFiles,
                          public Vtp::IWebRequestVtpWrapperSize,
                          public Vtp::IWebRequestVtpWrapperFile {
 public:
  static constexpr int32_t kCountdownSeconds = 10;

  struct SRow {
    VersionChecker::CNewFile file;
    std::string downloadAddress;
    uint32_t size = 0;
    uint32_t downloaded = 0;
    bool zipped = false;
  };

  CLiveUpdate(ILiveUpdateWindow& window, VersionChecker::CVersionChecker& checker,
              Vtp::CWebRequestVtpWrapper& wrapper);
  ~CLiveUpdate();
  CLiveUpdate(const CLiveUpdate&) = delete;
  CLiveUpdate& operator=(const CLiveUpdate&) = delete;

  // The dialog opened: checks unless calls are active.
  void Open(bool autoUpdate, int32_t reason);
  void UpdateNow();
  void RestartNow();
  // Timer 1's tick.
  void Tick();
  // The Cancel button: stops every request; the dialog ends.
  void CancelClicked();
  // Stops every request (the dialog closes).
  void Close();

  const std::vector<SRow>& Rows() const { return rows_; }
  // What the program's exit says once the dialog ended with a restart: the
  // live update's, or the move to another client's.
  const std::string& ExitText() const { return exitText_; }
  int32_t Countdown() const { return countdown_; }
  // True when the program's folder belongs to the system's packages.
  static bool IsPackageManaged(const std::string& exeFolder);

  // VersionChecker listeners
  void IVersionChecker_Failed(void* userData, VersionChecker::CVersionCheckRequest* request,
                              const std::string& reason) override;
  void IVersionCheckerCheck_UpdateAvailable(void* userData, VersionChecker::CVersionCheckRequest* request) override;
  void IVersionCheckerCheck_NoUpdateAvailable(void* userData, VersionChecker::CVersionCheckRequest* request) override;
  void IVersionCheckerFiles_Directory(void* userData, VersionChecker::CVersionCheckRequest* request,
                                      const std::string& folder) override;
  void IVersionCheckerFiles_File(void* userData, VersionChecker::CVersionCheckRequest* request,
                                 const VersionChecker::CNewFile& file) override;
  void IVersionCheckerFiles_Done(void* userData, VersionChecker::CVersionCheckRequest* request) override;
  // Web request listeners
  void IWebRequestVtpWrapper_Failed(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                    const std::string& reason) override;
  void IWebRequestVtpWrapperSize_Size(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                      uint32_t size) override;
  void IWebRequestVtpWrapperFile_Done(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle) override;
  void IWebRequestVtpWrapperFile_Progress(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                          uint32_t bytesSoFar, uint32_t totalBytes) override;

 private:
  void Display(EStatus status, const std::string& text);
  void Fail(int32_t id, const std::string& name = {});
  // On the GUI thread, under the framework lock, unless the flow was closed.
  void Post(std::function<void()> work);
  void StartCheckForUpdates();
  void StartGettingFiles();
  void FileListComplete();
  void CreateFileUrl(size_t row, bool zipped);
  void RequestSize(size_t row, bool zipped);
  void FileSizeRetrieved(size_t row);
  void StartDownload(size_t row);
  void FileDownloadDone(size_t row);
  void DoFinalStepOfLiveUpdate();
  void Restart();
  std::string SuccessText() const;
  // The move to another client.
  bool IsOtherClientInstalled(size_t row);
  std::string FindOtherClientFolder(const std::string& targetClient);
  void FinishUpgradeDownload(size_t row);
  void UpgradeToOtherClient(size_t row);

  std::string exitText_ = "Application was LiveUpdated";
  // The private folder the other client's installer is downloaded to.
  std::string upgradeFolder_;
  ILiveUpdateWindow& window_;
  VersionChecker::CVersionChecker& checker_;
  Vtp::CWebRequestVtpWrapper& wrapper_;
  // Posted work holds it weakly: work posted before Close does nothing.
  std::shared_ptr<CLiveUpdate*> alive_;

  int32_t reason_ = VersionChecker::vcirManualCalled;
  bool autoUpdate_ = false;
  bool checkPhase_ = false;
  bool packageManaged_ = false;
  VersionChecker::CVersionCheckRequest* m_pVersionCheckerCheck = nullptr;
  VersionChecker::CVersionCheckRequest* m_pVersionCheckerGetFiles = nullptr;
  Vtp::CWebRequestVtpWrapper::CRequest* m_pSystemReferenceGetSizeZipped = nullptr;
  Vtp::CWebRequestVtpWrapper::CRequest* m_pSystemReferenceGetSizeNonZipped = nullptr;
  Vtp::CWebRequestVtpWrapper::CRequest* m_pSystemReferenceDownload = nullptr;
  std::string serverFolder_;
  std::vector<SRow> rows_;
  std::vector<VersionChecker::CNewFile> deleteRecords_;
  int32_t countdown_ = 0;
};

}  // namespace Zorv::Update
