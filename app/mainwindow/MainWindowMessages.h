// The main window's side of its account, SMS and system messages
// (app/MainMessages.h) and of the session manager's sleep and shutdown
// (app/SuspendGuard.h, LogindSession.h): the engine's SMS items, contacts
// and display picture (its dialog in ui/views/profile), the suspend question
// (ui/views/dialogs), and the sleep
// inhibitor that follows the calls — it sits between the timer table and
// the desktop's keep-awake, which learn the first and the last call there.
//
//   CMainWindowMessages messages(owner, actions, keepAwake);
//   CWindowTimerTable table(timers, host, idle, messages /* as IKeepAwake */);
//   messages.Messages().SendSms("+31 1;+31 2", "", "", "Hello");
//
// The contact files and the mail client's import go to the window's import
// dialog (MainImport.h).
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/MainMessages.h"
#include "app/SuspendGuard.h"
#include "app/WindowTimerTable.h"
#include "engine/webconfig/WebConfigValues.h"
#include "ui/platform/WindowId.h"

class CContactRecord;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CLogindSession;
class CMainImport;

// What the window does for these messages.
struct SMainWindowMessagesActions {
  std::function<Engine::CKernel&()> kernel;
  std::function<const CContactRecord&()> ownContact;
  std::function<CWebConfigValues()> webConfig;
  std::function<void()> signIn;
  std::function<void(bool limited)> setSmsLimited;
  std::function<void(uint32_t reason, const std::string& text)> exitApplication;
  // A new SMS item of the engine's history list, by its id.
  std::function<void(const std::string& guid)> smsAdded;
  // The contacts import dialog and the mail client's reader; null before
  // the window made them.
  std::function<CMainImport*()> import;
  // The user's own display picture changed (the chat windows show it).
  std::function<void()> ownPictureChanged;
  // A contact was added: the names of the history and the active calls.
  std::function<void()> refreshHistoryAndCallNames;
};

class CMainWindowMessages final : public IMainMessagesHost, public IKeepAwake {
 public:
  // `keepAwake` is told of the calls after the inhibitor; `logindAddress`
  // empty: the machine's system bus.
  CMainWindowMessages(Ui::WindowId owner, IMessageBoxes& boxes, SMainWindowMessagesActions actions,
                      IKeepAwake& keepAwake, const std::string& logindAddress = {});
  ~CMainWindowMessages() override;
  CMainWindowMessages(const CMainWindowMessages&) = delete;
  CMainWindowMessages& operator=(const CMainWindowMessages&) = delete;

  CMainMessages& Messages() { return messages_; }
  // The window that owns the suspend question, once it exists.
  void SetOwner(Ui::WindowId owner) { owner_ = owner; }
  CSuspendGuard& Guard() { return *guard_; }

  // IKeepAwake: the first call came (true) or the last went (false).
  void SetKeepAwake(bool on) override;

  // IMainMessagesHost
  bool RunDisplayPictureDialog(std::string& name) override;
  bool IsLoggedOn() override;
  std::string GetMyDisplayPicture() override;
  bool DisplayPictureFileSize(const std::string& name, uint64_t& size) override;
  void StoreMyDisplayPicture(const std::string& name) override;
  bool DisplayPictureChecksum(const std::string& name, uint32_t& sum) override;
  void AnnounceDisplayPicture(uint32_t sum) override;
  void RefreshHistoryAndCallNames() override;
  void FinishContactsFileJob(int mode) override;
  void OfferRestoredContacts(const std::vector<CContactRecord>& contacts) override;
  bool IsMailImportVisible() override;
  void ShowMailImportStep(int step) override;
  void ShowMailImport() override;
  void OfferMailContacts(const std::vector<CContactRecord>& contacts, const std::string& first,
                         const std::string& second) override;
  void MailModuleTexts(std::string& first, std::string& second) override;
  std::string ListSeparator() override;
  bool CustomCallerIdAllowed() override;
  bool FindContactByNumber(const std::string& number, std::string& name) override;
  bool SendSmsItem(const SSmsSend& sms) override;
  int ActiveCallCount() override;
  bool AskSuspend() override;
  void Logoff(uint32_t reason, const std::string& text) override;
  bool IsConnectingOrLoggedOn() override;
  void SignIn() override;
  void SetSmsLimited(bool limited) override;
  void ExitApplication(uint32_t reason, const std::string& text) override;

 private:
  Engine::CKernel& Kernel() { return actions_.kernel(); }
  // The own display picture's file of that name; empty when the user has no folder.
  std::string PicturePath(const std::string& name);

  Ui::WindowId owner_;
  SMainWindowMessagesActions actions_;
  IKeepAwake& keepAwake_;
  CMainMessages messages_;
  std::unique_ptr<CLogindSession> logind_;
  std::unique_ptr<CSuspendGuard> guard_;
};

}  // namespace Zorv::App
