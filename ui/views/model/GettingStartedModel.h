// CGettingStartedModel: the modal "Getting Started" wizard without its
// window. It leads a user through logging on or creating an account, the
// bandwidth test, the audio-device setup and a test call, one page per step,
// by a fixed table of fifteen records (TPageInfo): which page a record
// shows, which of the four buttons ("< Previous", "Next >", "Skip >>",
// "Abort") it offers, and where each button and each outcome of the page
// leads. The main window runs it at the first start, when no user name is
// remembered, and from its Help menu.
//
// The wizard's own pages are the introduction (a new or an existing user)
// and the closing page; the logon steps use the logon dialog's three pages
// (their fields in Logon(), an ILogonPagesOwner whose forward button is
// "Next >") and the sign-up page (Busy(), CChildBusyModel). The pages of
// the bandwidth test, the audio setup and the test call belong to the
// options; the window hands them in with SetPage (IWizardPage), and until
// it does they are pages that only show something. The audio pages also
// take the devices the wizard carries from one to the next
// (SetAudioPages); they start from the main window's, and on the way to the
// test call the audio steps' choice becomes the main window's.
//
//   CGettingStartedModel wizard(window, shell, kernel, credentials, &profile);
//   wizard.Init(true);        // first start: record 0, the introduction
//   wizard.OnChoice(0);       // "a new User"
//   wizard.OnNext();          // record 2, create an account
//   ...                       // the window forwards timers 1 and 2 to OnTimer
//
// GUI thread; the engine is reached under the framework lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/views/model/ChildBusyModel.h"
#include "ui/views/model/LogonPageFields.h"
#include "ui/views/model/WizardPage.h"

namespace Zorv::Views {

namespace GettingStarted {
inline constexpr int kTemplate = 1038;
inline constexpr int kTabs = 1676;  // the pages' parent and frame
inline constexpr int kPrevious = 1684;
inline constexpr int kNext = 1601;
inline constexpr int kSkip = 1685;
inline constexpr int kAbort = 1693;

// The pages, in the wizard's order.
enum EPage {
  kIntroduction,
  kExisting,
  kNew,
  kSuggestions,
  kBusy,
  kBandwidthTest,
  kAudioWelcome,
  kSpeakerSetup,
  kMicrophoneSetup,
  kVerifySetup,
  kAudioFinish,
  kTestCall,
  kFinished,
  kPageCount
};

// The introduction (template 1066) and the closing page (1068).
inline constexpr int kIntroductionTemplate = 1066;
inline constexpr int kNewUserChoice = 1695;
inline constexpr int kExistingUserChoice = 1696;
inline constexpr int kIAm = 1700;
inline constexpr int kGroup = 1699;
inline constexpr int kNewUserLabel = 1735;
inline constexpr int kExistingUserLabel = 1736;
inline constexpr int kFinishedTemplate = 1068;
}  // namespace GettingStarted

// One record of the page table.
struct TPageInfo {
  std::string title;
  std::string nextText;
  int page = -1;
  bool previousShown = false, nextShown = false, skipShown = false, abortShown = false;
  int previousStep = -1;
  int nextStep = 1;
  int skipStep = 0;
  int successStep = 0;
  int finishedStep = 0;
  int alternativeStep = 0;
  int newAccountExtra = 0;  // added to nextStep off the logon path

  void Reset();
};

// What the window shows besides the pages' own fields.
struct SGettingStartedState {
  std::string caption;  // empty: the template's
  int record = -1;  // the current record
  int page = -1;    // the page it shows (GettingStarted::EPage)
  std::string title, nextText;
  bool previousShown = false, nextShown = false, skipShown = false, abortShown = false;
  // The introduction: the choice (0 a new user, 1 an existing user) and
  // whether its buttons are offered.
  int choice = 0;
  bool choiceShown = true;
};

class IGettingStartedWindow {
 public:
  // The state, a page's fields or the busy page's text changed.
  virtual void Refresh() = 0;
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  virtual void EndDialog(int result) = 0;
  // The new-account page's captcha: a new text, and the check of a typed one.
  virtual void NewCaptcha(int length) = 0;
  virtual bool VerifyCaptcha(const std::string& typed) = 0;

 protected:
  ~IGettingStartedWindow() = default;
};

// The audio pages beyond the page protocol: the devices the wizard hands
// them and reads back as it moves between them.
class IGettingStartedAudioPages {
 public:
  // Before the first record: the tests of the speaker and microphone pages,
  // the verification page's of `seconds`, and the finish page's text (HTML).
  virtual void Prepare(int seconds, const std::string& finishText) = 0;
  virtual void SetSpeakerDevices(const SAudioDevices& devices) = 0;
  // The speaker page's chosen speaker and ring device.
  virtual void GetSpeakerChoice(std::string& output, std::string& ring) = 0;
  virtual void SetMicrophoneDevices(const std::string& input, const std::string& output) = 0;
  // The microphone page's chosen microphone.
  virtual std::string MicrophoneChoice() = 0;
  virtual void SetVerifyDevices(const std::string& input, const std::string& output) = 0;

 protected:
  ~IGettingStartedAudioPages() = default;
};

class CGettingStartedModel final : private IChildBusyWindow {
 public:
  static constexpr uint32_t kOutcomeTimer = 1;
  static constexpr uint32_t kCloseTimer = 2;
  static constexpr uint32_t kTimerMs = 250;
  static constexpr int kRecordCount = 15;
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  CGettingStartedModel(IGettingStartedWindow& window, IGettingStartedShell& shell, Engine::CKernel& kernel,
                       CLoginCredentials& credentials, IProfileValues* profile);
  CGettingStartedModel(const CGettingStartedModel&) = delete;
  CGettingStartedModel& operator=(const CGettingStartedModel&) = delete;

  // A page of the options in place of the plain one (before Init).
  void SetPage(GettingStarted::EPage index, IWizardPage* page);
  // The audio pages' devices (before Init; null: none to carry).
  void SetAudioPages(IGettingStartedAudioPages* pages) { audio_ = pages; }
  // The verification page records this long.
  static constexpr int kRecordingSeconds = 10;
  // The window exists: the caption (`firstStart`: "Getting started with
  // ..."), the pages' fields, the table and record 0.
  void Init(bool firstStart);

  const SGettingStartedState& State() const { return state_; }
  const std::vector<TPageInfo>& Table() const { return table_; }
  ILogonPagesOwner& Logon() { return logon_; }
  CLogonPageFields& LogonFields() { return logon_; }
  CChildBusyModel& Busy() { return busy_; }
  bool LogonPath() const { return logonPath_; }
  // The devices the audio steps carry (the main window's at Init).
  const SAudioDevices& AudioDevices() const { return devices_; }

  // The buttons, the introduction's choice, the timers, OK/Cancel/close.
  void OnNext();
  void OnPrevious();
  void OnSkip();
  void OnAbort();
  void OnChoice(int choice);
  void OnTimer(uint32_t id);
  void OnClose();

  // Shows record `index` (one outside the table is ignored).
  void ShowPage(int index);

 private:
  // The logon pages' fields with "Next >" as their forward button.
  class CLogonPages final : public CLogonPageFields {
   public:
    CLogonPages(CGettingStartedModel& wizard, IProfileValues* profile)
        : CLogonPageFields(profile), wizard_(wizard) {}
    void OnForward() override { wizard_.OnForwardKey(); }
    SLogonDialogState& Fields() { return state_; }
    using CLogonPageFields::ClearNewFields;
    // The values the service refused, which "Next >" waits to see changed.
    bool nameRejected = false, passwordRejected = false, emailRejected = false;
    std::string rejectedName, rejectedPassword, rejectedEmail;

   private:
    void FieldsChanged() override { wizard_.FieldsChanged(); }
    CGettingStartedModel& wizard_;
  };
  // The new-account page's check before the wizard leaves it.
  class CNewAccountPage final : public IWizardPage {
   public:
    explicit CNewAccountPage(CGettingStartedModel& wizard) : wizard_(wizard) {}
    bool Validate(bool skip) override;

   private:
    CGettingStartedModel& wizard_;
  };

  // IChildBusyWindow
  void BusyTextChanged() override { window_.Refresh(); }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return window_.MessageBox(text, caption, style);
  }
  void EndWithCancel() override { window_.EndDialog(kIdCancel); }

  void BuildTable();
  void BuildIntroduction();
  bool JustRegistered();
  IWizardPage& Page(int index) { return *pages_[static_cast<size_t>(index)]; }
  IWizardPage& CurrentPage() { return Page(table_[static_cast<size_t>(state_.record)].page); }
  void CarryData(int newPage, int oldPage);
  // The forward button of the logon records, by their page's fields.
  void UpdateForward();
  void FieldsChanged();
  void OnForwardKey();
  bool MayClose();

  IGettingStartedWindow& window_;
  IGettingStartedShell& shell_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  IProfileValues* profile_;
  CLogonPages logon_;
  CNewAccountPage newPage_;
  CChildBusyModel busy_;
  std::array<IWizardPage, GettingStarted::kPageCount> plain_;
  std::array<IWizardPage*, GettingStarted::kPageCount> pages_{};
  IGettingStartedAudioPages* audio_ = nullptr;
  SAudioDevices devices_;
  std::vector<TPageInfo> table_;
  SGettingStartedState state_;
  bool firstStart_ = false;
  bool logonPath_ = false;
  bool introductionRebuilt_ = false;
};

}  // namespace Zorv::Views
