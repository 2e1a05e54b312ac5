/*
 * Walks a user through a table of records, where each button and each outcome of a page is a
 * number added to the current record's index. Init fills the fields, builds the table and shows
 * record 0; before that there is no current record. Moves go through ShowPage, which passes data
 * between the pages in CarryData, copies the record into state_ and lets UpdateForward decide the
 * forward button of the logon pages. OnNext and OnPrevious then start the page they reach, while a
 * page that ends by itself is polled from OnTimer. logonPath_ separates logging on from
 * registering: it picks the step off the introduction and what the busy page is given.
 */
#include "ui/views/model/GettingStartedModel.h"

#include "app/TextFormats.h"
#include "engine/ConnectionStates.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/NumberHistory.h"
#include "platform/Text.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

namespace {

using namespace GettingStarted;
namespace Id = LogonDialog;

std::string NextText() { return LoadTranslatedString(844, "Next >"); }

}  // namespace

// Assigning a fresh TPageInfo brings back the default steps (-1 back, +1 on, 0 for the rest), so a
// record built a second time keeps nothing of its first contents.
void TPageInfo::Reset() { *this = TPageInfo{}; nextText = NextText(); }

// The logon pages, the new-account page and the busy page are handed the wizard while it is still
// being constructed. The references they work through are declared, and so bound, before them.
CGettingStartedModel::CGettingStartedModel(IGettingStartedWindow& window, IGettingStartedShell& shell,
                                           Engine::CKernel& kernel, CLoginCredentials& credentials,
                                           IProfileValues* profile)
    : window_(window),
      shell_(shell),
      kernel_(kernel),
      credentials_(credentials),
      profile_(profile),
      logon_(*this, profile),
      newPage_(*this),
      busy_(*this, shell, kernel, credentials, profile) {
  // Every slot gets a plain page first, because Page() dereferences the pointer without a check.
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i] = &plain_[i];
  pages_[kNew] = &newPage_;
  pages_[kBusy] = &busy_;
}

// The pointer is kept but not owned, so the page must outlive the wizard or be replaced. Null puts
// the plain page back.
void CGettingStartedModel::SetPage(EPage index, IWizardPage* page) {
  if (index < kBandwidthTest || index > kTestCall) return;  // the wizard's own stay
  pages_[static_cast<size_t>(index)] = page != nullptr ? page : &plain_[static_cast<size_t>(index)];
}

// Asked afresh each time, since the count can rise while the wizard is open.
bool CGettingStartedModel::JustRegistered() { return shell_.SuccessfulRegistrations() > 0; }

// The table must exist before ShowPage(0), which ignores an index outside it, and the fields must
// be filled before it too, because ShowPage derives the forward button from them and refreshes the
// window.
void CGettingStartedModel::Init(bool firstStart) {
  ZORV_TRACE("CGettingStarted::OnInitDialog");
  firstStart_ = firstStart;
  // Else the template's own ("Getting Started").
  state_.caption = firstStart ? FormatTranslatedString(873, "Getting started with %s", Engine::GetProductName().c_str())
                              : std::string();
  // The existing-account page: the remembered names and user, and the
  // password when it is kept for automatic logon.
  SLogonDialogState& fields = logon_.Fields();
  CNumberHistory history(profile_);
  history.Load(CLoginCredentials::kUsernamesSection, CLoginCredentials::kUsernamePrefix);
  fields.userNames = history.GetEntries();
  fields.userName = credentials_.GetUsername();
  App::WipeString(fields.password);
  // Without a stored value the default 0 leaves the password field unfilled.
  if (profile_ != nullptr && profile_->GetProfileInt(CLogonPageFields::kAccounts, CLogonPageFields::kAutoLogonValue, 0) == 1) {
    fields.password = credentials_.GetPassword();
  }
  fields.autoLogon = credentials_.GetAutoLogon();
  // The new-account page: empty, its boxes from the profile, a captcha.
  logon_.ClearNewFields();
  window_.NewCaptcha(CLogonPageFields::kCaptchaLength);
  // The introduction: after a registration in this run only the way on.
  state_.choice = 0;
  state_.choiceShown = true;
  // The choice is fixed at "existing user" as well as hidden; OnNext still reads it and has its
  // own test for this case.
  if (JustRegistered()) {
    state_.choiceShown = false;
    state_.choice = 1;
  }
  // The audio steps start from the main window's devices.
  devices_ = shell_.AudioDevices();
  if (audio_ != nullptr) {
    audio_->Prepare(kRecordingSeconds, LoadTranslatedString(826, "Click <b>'Next'</b> to continue"));
  }
  // With no current record, ShowPage passes CarryData an old page of -1, so nothing is read back
  // from a page of an earlier run.
  state_.record = -1;
  BuildTable();
  ShowPage(0);
}

// Three cases: not logged on, the choice leads to record 1 or 2; logged on without a registration,
// "Skip >>" to record 5 is added; logged on after a registration, "Next >" itself goes to record
// 5.
void CGettingStartedModel::BuildIntroduction() {
  const bool loggedOn = shell_.IsLoggedOn();
  const bool registered = JustRegistered();
  TPageInfo& intro = table_[0];
  intro.Reset();
  intro.title = LoadTranslatedString(831, "Introduction");
  intro.page = kIntroduction;
  intro.nextShown = true;
  intro.skipShown = loggedOn && !registered;
  intro.skipStep = intro.skipShown ? 5 : 0;
  intro.nextStep = loggedOn && registered ? 5 : 1;
  // Added only when OnNext is off the logon path: 0 + 1 + 1 = 2 creates an account, 0 + 1 = 1 logs
  // on.
  intro.newAccountExtra = loggedOn && registered ? 0 : 1;
}

// Steps are relative, so inserting or moving a record means correcting each step that crosses it.
// Steps not set here keep the defaults of one back and one on.
void CGettingStartedModel::BuildTable() {
  table_.assign(kRecordCount, TPageInfo{});
  for (TPageInfo& record : table_) record.Reset();
  BuildIntroduction();
  auto audio = [](int part) {
    return FormatTranslatedString(865, "%d. Configure your audio devices (%d/%d)", 3, part, 5);
  };
  auto set = [this](int index, std::string name, int page, bool previous, bool next, bool skip, bool abort) {
    TPageInfo& record = table_[static_cast<size_t>(index)];
    record.title = std::move(name);
    record.page = page;
    record.previousShown = previous;
    record.nextShown = next;
    record.skipShown = skip;
    record.abortShown = abort;
    // A plain return would hand back a copy under the lambda's deduced type; the wrapper lets the
    // caller set steps in the table itself. The references hold because table_ is not resized
    // after the assign above.
    return std::ref(record);
  };
  // "Next >" starts hidden here and on record 2, since UpdateForward decides it from the fields.
  // It leads to 1 + 3 = 4, the busy page, and skipping to 1 + 4 = 5.
  TPageInfo& existing = set(1, FormatTranslatedString(871, "%d. Logon to your account", 1), kExisting, true, false, true, false);
  existing.nextText = LoadTranslatedString(872, "Logon >");
  existing.nextStep = 3;
  existing.skipStep = 4;
  TPageInfo& create = set(2, FormatTranslatedString(857, "%d. Create an account", 1), kNew, true, false, true, false);
  create.nextText = LoadTranslatedString(869, "Register >");
  create.previousStep = -2;
  create.nextStep = 2;
  create.skipStep = 3;
  set(3, FormatTranslatedString(858, "%d. Create an account (suggestions)", 1), kSuggestions, true, true, false, false);
  // Left by outcome only: success to 5, finished without success back to 0, a taken name to the
  // suggestions at 3.
  TPageInfo& busy = set(4, FormatTranslatedString(859, "%d. Busy, Please wait...", 1), kBusy, false, false, false, true);
  busy.successStep = 1;
  busy.finishedStep = -4;
  busy.alternativeStep = -1;
  // Records 5, 6 and 7 show the same page before, during and after the test; only title, buttons
  // and steps differ.
  TPageInfo& bandwidth = set(5, FormatTranslatedString(860, "%d. Test your bandwidth", 2), kBandwidthTest, true, true, true, false);
  bandwidth.nextText = LoadTranslatedString(867, "Start >");
  bandwidth.previousStep = -5;
  bandwidth.skipStep = 3;
  // Both outcomes lead to record 7, so a test that ends without success does not hold the user
  // here.
  TPageInfo& testing = set(6, FormatTranslatedString(863, "%d. Testing your bandwidth", 2), kBandwidthTest, false, false, false, true);
  testing.successStep = 1;
  testing.finishedStep = 1;
  TPageInfo& tested = set(7, FormatTranslatedString(864, "%d. Tested your bandwidth", 2), kBandwidthTest, true, true, false, false);
  tested.previousStep = -2;
  // Going back passes over the running and the finished test to 8 - 3 = 5; skipping passes over
  // the audio steps to 8 + 5 = 13.
  TPageInfo& welcome = set(8, audio(1), kAudioWelcome, true, true, true, false);
  welcome.previousStep = -3;
  welcome.skipStep = 5;
  set(9, audio(2), kSpeakerSetup, true, true, false, false);
  set(10, audio(3), kMicrophoneSetup, true, true, false, false);
  set(11, audio(4), kVerifySetup, true, true, false, false);
  set(12, audio(5), kAudioFinish, true, true, false, false);
  TPageInfo& call = set(13, FormatTranslatedString(866, "%d. Make a testcall", 4), kTestCall, true, true, true, false);
  call.previousStep = -5;
  call.skipStep = 1;
  // Its default next step would point to 15, outside the table, but OnNext ends the dialog on this
  // page before using it.
  TPageInfo& finished = set(14, FormatTranslatedString(1069, "%d. Finished", 6), kFinished, false, true, false, false);
  finished.nextText = LoadTranslatedString(843, "Finish");
}

void CGettingStartedModel::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(table_.size())) return;
  // Stopped on every move, so a tick meant for the record being left cannot act on the new one; it
  // is set again below if the new record needs it.
  window_.KillTimer(kOutcomeTimer);
  const int oldRecord = state_.record;
  const int oldPage = oldRecord >= 0 ? table_[static_cast<size_t>(oldRecord)].page : -1;
  state_.record = index;
  // The reference stays valid across CarryData, which may rewrite record 0 in place but does not
  // resize the table.
  const TPageInfo& record = table_[static_cast<size_t>(index)];
  // Must run before UpdateForward, which compares the fields with the refused values copied here.
  CarryData(record.page, oldPage);
  state_.page = record.page;
  state_.title = record.title;
  state_.nextText = record.nextText;
  state_.previousShown = record.previousShown;
  state_.nextShown = record.nextShown;
  state_.skipShown = record.skipShown;
  state_.abortShown = record.abortShown;
  // Overrides the nextShown just copied from the record on the three logon pages, and needs
  // state_.page to be set already.
  UpdateForward();
  SLogonDialogState& fields = logon_.Fields();
  fields.page = record.page == kExisting ? Id::kPageExisting : record.page == kNew ? Id::kPageNew : Id::kPageSuggestions;
  fields.focus = record.page == kExisting ? Id::kExistingUserName
                 : record.page == kNew    ? Id::kNewUserName
                                          : Id::kFirstSuggestion;
  // Only records 4 and 6 have outcome steps, so only they are polled.
  if (record.successStep != 0 || record.finishedStep != 0 || record.alternativeStep != 0) {
    window_.SetTimer(kOutcomeTimer, kTimerMs);
  }
  window_.Refresh();
}

// Works by the page being entered; the old page tells which choices there are to collect. An audio
// choice is read when its page is left for a neighbour, forward or back.
void CGettingStartedModel::CarryData(int newPage, int oldPage) {
  SLogonDialogState& fields = logon_.Fields();
  SSignUpData& data = busy_.Data();
  switch (newPage) {
    case kExisting:
      fields.autoLogon = credentials_.GetAutoLogon();
      // Text and mode are set while the form is shown, so the busy page has them before OnNext
      // starts it.
      busy_.SetText(LoadTranslatedString(256, "Logging on..."));
      busy_.SetLogonMode(true);
      break;
    case kNew:
      busy_.SetText(LoadTranslatedString(158, "Registering at the server..."));
      busy_.SetLogonMode(false);
      if (profile_ != nullptr) {
        // The default is 1 here, so the new account's box is ticked when the profile has no value.
        fields.newAutoLogon =
            profile_->GetProfileInt(CLogonPageFields::kAccounts, CLogonPageFields::kAutoLogonValue, 1) != 0;
      }
      // The flags are kept with the values that were sent, so UpdateForward can hide "Next >"
      // until the user changes them.
      logon_.nameRejected = busy_.UserNameRejected();
      logon_.passwordRejected = busy_.PasswordRejected();
      logon_.emailRejected = busy_.EmailRejected();
      logon_.rejectedName = data.userName;
      App::WipeString(logon_.rejectedPassword);
      logon_.rejectedPassword = data.password;
      logon_.rejectedEmail = data.email;
      break;
    case kBusy:
      // Logging on takes only name, password and the automatic-logon box; the registration fields
      // below are left as they are.
      if (logonPath_) {
        data.userName = fields.userName;
        App::WipeString(data.password);
        data.password = fields.password;
        data.autoLogon = fields.autoLogon;
        break;
      }
      if (oldPage == kNew) {
        // The trimmed name is written back to the field too. Otherwise a refused "newbie" would
        // not equal a typed " newbie " and UpdateForward would offer it again.
        fields.newUserName = Platform::TrimBlanks(fields.newUserName);
        data.userName = fields.newUserName;
      } else if (oldPage == kSuggestions) {
        data.userName = Platform::TrimBlanks(logon_.ChosenSuggestion());
      }
      // Shared by both ways in: from the suggestions only the name is new, and the rest is what
      // was typed on the new-account page.
      data.email = fields.email;
      App::WipeString(data.password);
      data.password = fields.newPassword;
      App::WipeString(data.passwordAgain);
      data.passwordAgain = fields.passwordAgain;
      data.phone = fields.phone;
      data.country = fields.country;
      data.autoLogon = fields.newAutoLogon;
      break;
    case kAudioWelcome:
      if (oldPage == kSpeakerSetup && audio_ != nullptr) audio_->GetSpeakerChoice(devices_.output, devices_.ring);
      break;
    case kSpeakerSetup:
      if (audio_ == nullptr) break;
      if (oldPage == kMicrophoneSetup) devices_.input = audio_->MicrophoneChoice();
      audio_->SetSpeakerDevices(devices_);
      break;
    case kMicrophoneSetup:
      if (audio_ == nullptr) break;
      if (oldPage == kSpeakerSetup) audio_->GetSpeakerChoice(devices_.output, devices_.ring);
      audio_->SetMicrophoneDevices(devices_.input, devices_.output);
      break;
    case kVerifySetup:
      if (audio_ == nullptr) break;
      if (oldPage == kMicrophoneSetup) devices_.input = audio_->MicrophoneChoice();
      audio_->SetVerifyDevices(devices_.input, devices_.output);
      break;
    case kTestCall:
      // The test call already goes over the devices just chosen.
      if (oldPage == kAudioFinish) shell_.UseAudioDevices(devices_);
      break;
    case kBandwidthTest:
      // Done once, on the first bandwidth record entered while logged on after a registration.
      // Going back to record 0 then offers no second sign-up.
      if (!introductionRebuilt_ && shell_.IsLoggedOn() && JustRegistered()) {
        BuildIntroduction();
        state_.choiceShown = false;
        state_.choice = 1;
        introductionRebuilt_ = true;
      }
      break;
    default:
      break;
  }
}

void CGettingStartedModel::UpdateForward() {
  if (state_.record < 0) return;
  const SLogonDialogState& fields = logon_.State();
  switch (state_.page) {
    case kExisting:
      state_.nextShown = !fields.userName.empty() && !fields.password.empty();
      break;
    case kNew:
      // Name, both passwords, e-mail address and captcha text are required; phone and country are
      // not. A refused value blocks only while its field still equals it.
      state_.nextShown = !fields.newUserName.empty() && !fields.newPassword.empty() &&
                         !fields.passwordAgain.empty() && !fields.email.empty() && !fields.captchaText.empty() &&
                         !(logon_.nameRejected && fields.newUserName == logon_.rejectedName) &&
                         !(logon_.passwordRejected && fields.newPassword == logon_.rejectedPassword) &&
                         !(logon_.emailRejected && fields.email == logon_.rejectedEmail);
      break;
    case kSuggestions:
      // Entry 5 stands for a name the user types, so it needs one; the other entries need nothing
      // more.
      state_.nextShown = !(fields.chosen == 5 && fields.ownName.empty());
      break;
    default:
      break;
  }
}

void CGettingStartedModel::FieldsChanged() {
  UpdateForward();
  window_.Refresh();
}

void CGettingStartedModel::OnForwardKey() {
  // Enter on a logon page clicks "Next >", which a hidden one ignores.
  if (state_.nextShown) OnNext();
}

// Leaving by "< Previous" or "Abort" passes skip and needs no captcha; only "Next >" has it
// checked.
bool CGettingStartedModel::CNewAccountPage::Validate(bool skip) {
  if (skip) return true;
  SLogonDialogState& fields = wizard_.logon_.Fields();
  if (wizard_.window_.VerifyCaptcha(fields.captchaText)) return true;
  wizard_.window_.MessageBox(
      LoadTranslatedString(876, "You did not enter the correct text from the image. Please retry.\r\nA new image will be created."),
      "", 0);
  wizard_.window_.NewCaptcha(CLogonPageFields::kCaptchaLength);
  // The refused letters belong to the old image: the user copies the new one
  // into an empty field, as in the logon dialog.
  fields.captchaText.clear();
  fields.focus = Id::kCaptchaText;
  // With the captcha field now empty, this also hides "Next >" until the new letters are typed.
  wizard_.FieldsChanged();
  return false;
}

void CGettingStartedModel::OnChoice(int choice) {
  if (choice < 0 || choice > 1) return;
  state_.choice = choice;
  window_.Refresh();
}

// Does not check nextShown itself; the Enter key goes through OnForwardKey for that.
void CGettingStartedModel::OnNext() {
  ZORV_TRACE("CGettingStarted::OnNext");
  if (state_.record < 0) return;
  if (!CurrentPage().Validate(false)) return;
  // Copied because ShowPage can rebuild record 0, and the page being left is still needed
  // afterwards.
  const TPageInfo record = table_[static_cast<size_t>(state_.record)];
  if (record.page == kIntroduction) {
    // After a registration choice is 1 although no logon is wanted, hence the second condition.
    logonPath_ = state_.choice == 1 && !(shell_.IsLoggedOn() && JustRegistered());
  } else if (record.page == kFinished) {
    window_.EndDialog(kIdCancel);
    return;
  }
  ShowPage(state_.record + record.nextStep + (logonPath_ ? 0 : record.newAccountExtra));
  const int page = table_[static_cast<size_t>(state_.record)].page;
  // Starting the page is what runs the test or sends the registration. Coming from the
  // introduction, record 5 is only shown, and its own "Start >" leads to record 6 and starts it.
  if (!(page == kBandwidthTest && record.page == kIntroduction)) Page(page).Start();
}

void CGettingStartedModel::OnPrevious() {
  ZORV_TRACE("CGettingStarted::OnPrevious");
  if (state_.record < 0) return;
  IWizardPage& page = CurrentPage();
  if (!page.Validate(true)) return;
  page.Clear();
  const TPageInfo record = table_[static_cast<size_t>(state_.record)];
  ShowPage(state_.record + record.previousStep);
  const int shown = table_[static_cast<size_t>(state_.record)].page;
  // Going back to record 5 from the result or the audio welcome must not set off a new test.
  if (!(shown == kBandwidthTest && (record.page == kAudioWelcome || record.page == kBandwidthTest))) {
    Page(shown).Start();
  }
}

// Neither checks nor starts a page: skipping from 1 shows record 1 + 4 = 5 with its test idle.
void CGettingStartedModel::OnSkip() {
  if (state_.record < 0) return;
  ShowPage(state_.record + table_[static_cast<size_t>(state_.record)].skipStep);
}

// Does not move the wizard. The next tick of the outcome timer finds the page finished and follows
// its finishedStep.
void CGettingStartedModel::OnAbort() {
  ZORV_TRACE("CGettingStarted::OnAbort");
  if (state_.record < 0) return;
  IWizardPage& page = CurrentPage();
  page.Stop();
  page.Clear();
  page.Validate(true);
}

void CGettingStartedModel::OnTimer(uint32_t id) {
  if (state_.record < 0) return;
  if (id == kCloseTimer) {
    if (MayClose()) {
      window_.KillTimer(kCloseTimer);
      window_.EndDialog(kIdOk);
    }
    return;
  }
  if (id != kOutcomeTimer) return;
  const TPageInfo record = table_[static_cast<size_t>(state_.record)];
  IWizardPage& page = Page(record.page);
  const bool busy = record.page == kBusy;
  if (page.Succeeded()) {
    // The account now exists, so the wizard counts as being on the logon path from here on.
    if (busy) logonPath_ = true;
    ShowPage(state_.record + record.successStep);
  } else if (page.Finished()) {
    ShowPage(state_.record + record.finishedStep);
  } else if (page.NameTaken()) {
    // The suggestions are made from the refused name before their page is shown.
    if (busy) logon_.MakeSuggestions(busy_.Data().userName);
    ShowPage(state_.record + record.alternativeStep);
  } else if (busy) {
    // The page reports no outcome of its own yet, so the last engine message decides; one that is
    // neither failure nor logon waits for the next tick.
    const int32_t event = shell_.LastEngineMessage();
    if (event == Engine::msgLOGON_FAIL) {
      // Moving first stops the outcome timer, so a tick arriving while the box is open cannot
      // report the same failure again.
      ShowPage(state_.record + record.finishedStep);
      const SWizardMessage failure = shell_.LogonFailure();
      window_.MessageBox(failure.text, failure.caption, failure.style);
    } else if (event == Engine::msgLOGGED_ON) {
      logonPath_ = true;
      ShowPage(state_.record + record.successStep);
    }
  }
}

// One of the three is enough: a page that succeeded, one that is not running, or one that has
// finished.
bool CGettingStartedModel::MayClose() {
  IWizardPage& page = CurrentPage();
  return page.Succeeded() || !page.IsRunning() || page.Finished();
}

void CGettingStartedModel::OnClose() {
  ZORV_TRACE("CGettingStarted::OnClose");
  // The record is tested first because CurrentPage would index the table with -1 before Init.
  if (state_.record < 0 || MayClose()) {
    window_.EndDialog(kIdOk);
    return;
  }
  // Stopping may take a while, so the dialog stays open and the close timer asks MayClose every
  // 250 ms.
  CurrentPage().Stop();
  window_.SetTimer(kCloseTimer, kTimerMs);
}

}  // namespace Zorv::Views
