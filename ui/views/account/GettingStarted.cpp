/*
 * Runs the modal wizard as a thin window over model_, which decides on the step, the texts and the
 * buttons offered. Clicks, timers and registration replies go to the model; it answers through the
 * IGettingStartedWindow calls, and Refresh then copies its state to the controls and swaps the
 * page. The page objects are made in the constructor, but their windows only in OnInitDialog,
 * before the model's Init. Pages of the optional steps exist only if their options were given, and
 * the model drives them through CChildWizardPage adapters kept in drivers_.
 */
#include "ui/views/account/GettingStarted.h"

#include <QFont>
#include <QPainter>

#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = GettingStarted;

namespace {
// The pages' distance from the frame's edges.
constexpr int kPageInset = 4;
// The step's title: bold Arial of 17.5 points.
constexpr double kTitlePoints = 17.5;
}  // namespace

// The pages take references into model_, which is therefore declared before them: it is built
// first and destroyed last. An optional page that is not made stays null, and Page returns null
// for its step.
CGettingStarted::CGettingStarted(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                                 IGettingStartedShell& shell, Engine::CNotificationBus* bus, WindowId parent,
                                 CCaptchaCtrl::Random captchaRandom, SGettingStartedOptions options)
    : CDialogWindow(Id::kTemplate, parent),
      model_(*this, shell, kernel, credentials, profile),
      bus_(bus),
      introductionPage_(std::make_unique<CGettingStartedIntroductionDlg>(kNoWindow, model_)),
      existingPage_(std::make_unique<CLogonDlgV2Existing>(kNoWindow, model_.Logon())),
      newPage_(std::make_unique<CLogonDlgV2New>(kNoWindow, model_.Logon(), std::move(captchaRandom))),
      suggestionsPage_(std::make_unique<CLogonDlgV2Suggestions>(kNoWindow, model_.Logon())),
      busyPage_(std::make_unique<CChildBusyDlg>(kNoWindow, model_.Busy())),
      finishedPage_(std::make_unique<CGettingStartedFinished>(kNoWindow)) {
  // The model keeps a plain pointer to the adapter. Each adapter has its own heap object, so the
  // pointer stays valid when drivers_ grows.
  auto drive = [this](Id::EPage index, CChildDialog& page) {
    drivers_.push_back(std::make_unique<CChildWizardPage>(page));
    model_.SetPage(index, drivers_.back().get());
  };
  if (options.bandwidth != nullptr) {
    bandwidthPage_ = options.bandwidthSettings
                         ? std::make_unique<Options::CBandwidthTestDlg>(kNoWindow, *options.bandwidth,
                                                                        *options.bandwidthSettings)
                         : std::make_unique<Options::CBandwidthTestDlg>(kNoWindow, *options.bandwidth);
    drive(Id::kBandwidthTest, *bandwidthPage_);
  }
  // The five audio pages are made together or not at all. SetAudioPages is called only when they
  // exist, because the audio callbacks further down use these pages without testing for null.
  if (!options.recordingFile.empty()) {
    welcomePage_ = std::make_unique<Options::CAudioWizardWelcomeDlg>(kNoWindow);
    speakerPage_ = std::make_unique<Options::CAudioWizardSpeakerSetupDlg>(kNoWindow, options.audioTimers);
    microphonePage_ = std::make_unique<Options::CAudioWizardMicrophoneSetupDlg>(kNoWindow, options.audioTimers);
    verifyPage_ = std::make_unique<Options::CAudioWizardVerifySetupDlg>(kNoWindow, options.audioTimers);
    finishPage_ = std::make_unique<Options::CAudioWizardFinishDlg>(kNoWindow);
    verifyPage_->Model().SetRecordingFile(options.recordingFile);
    drive(Id::kAudioWelcome, *welcomePage_);
    drive(Id::kSpeakerSetup, *speakerPage_);
    drive(Id::kMicrophoneSetup, *microphonePage_);
    drive(Id::kVerifySetup, *verifyPage_);
    drive(Id::kAudioFinish, *finishPage_);
    model_.SetAudioPages(this);
  }
  if (options.testCallHost != nullptr && options.callEnvironment != nullptr && bus_ != nullptr) {
    testCallPage_ = std::make_unique<Options::CTestCallDlg>(kNoWindow, *options.testCallHost, kernel,
                                                            *options.callEnvironment, *bus_);
    drive(Id::kTestCall, *testCallPage_);
  }
}

CGettingStarted::~CGettingStarted() {
  // Needed only if OnDestroy has not run; that clears busId_, so the receiver is not unregistered
  // twice.
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
}

int CGettingStarted::Run(bool firstStart) {
  // Must be set before DoModal, since OnInitDialog passes it on to the model's Init.
  firstStart_ = firstStart;
  // Engine threads go on while the wizard runs.
  Ng::CFrameworkUnlock unlock;
  return DoModal();
}

// Null stands for an optional step without its page and for any other number, such as the -1 of
// shownPage_. Code that loops over all the pages has to test for it.
CChildDialog* CGettingStarted::Page(int page) const {
  switch (page) {
    case Id::kIntroduction: return introductionPage_.get();
    case Id::kExisting: return existingPage_.get();
    case Id::kNew: return newPage_.get();
    case Id::kSuggestions: return suggestionsPage_.get();
    case Id::kBusy: return busyPage_.get();
    case Id::kFinished: return finishedPage_.get();
    case Id::kBandwidthTest: return bandwidthPage_.get();
    case Id::kAudioWelcome: return welcomePage_.get();
    case Id::kSpeakerSetup: return speakerPage_.get();
    case Id::kMicrophoneSetup: return microphonePage_.get();
    case Id::kVerifySetup: return verifyPage_.get();
    case Id::kAudioFinish: return finishPage_.get();
    case Id::kTestCall: return testCallPage_.get();
    default: return nullptr;
  }
}

bool CGettingStarted::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  hasPicture_ = GetSkinManager().LoadSkinImage("GettingStarted.png", &picture_, nullptr);
  for (int page = 0; page < Id::kPageCount; ++page) {
    CChildDialog* window = Page(page);
    if (window == nullptr) continue;
    // One page window that cannot be made fails the whole dialog, at a point where nothing is
    // registered on the bus yet.
    if (!window->Create(window->GetTemplateId(), GetId())) return false;
    window->Show(false);
  }
  if (bus_ != nullptr) {
    // The busy page's model gets the id under which replies reach Receive.
    busId_ = bus_->Register(this);
    model_.Busy().SetWindowId(busId_);
  }
  if (bandwidthPage_) bandwidthPage_->Init(0, 2);
  // Comes after the page windows and the bus id are in place, because the model may from here on
  // ask for a page to be shown or start a registration.
  model_.Init(firstStart_);
  if (!model_.State().caption.empty()) SetText(model_.State().caption);
  return true;
}

// The loop counts on the optional pages being numbered without a gap from kBandwidthTest to
// kTestCall; those not made are skipped. Clearing busId_ keeps the destructor from unregistering
// again, and shownPage_ at -1 makes the next Refresh place its page anew.
void CGettingStarted::OnDestroy() {
  // Nothing of the options' pages runs on without the wizard.
  for (int page = Id::kBandwidthTest; page <= Id::kTestCall; ++page) {
    if (CChildDialog* window = Page(page)) window->Stop();
  }
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
  busId_ = Engine::kNoWindow;
  model_.Busy().SetWindowId(Engine::kNoWindow);
  shownPage_ = -1;
  CDialogWindow::OnDestroy();
}

void CGettingStarted::PlacePage() {
  // The pages are children of the dialog and not of the tab control, so its rectangle is turned
  // into the dialog's client coordinates.
  SRect frame = ScreenToClient(GetWindowRectOf(GetItem(Id::kTabs)));
  frame.left += kPageInset;
  frame.top += kPageInset;
  frame.right -= kPageInset;
  frame.bottom -= kPageInset;
  for (int page = 0; page < Id::kPageCount; ++page) {
    CChildDialog* window = Page(page);
    if (window == nullptr) continue;
    // If the current step has no page, every page ends up hidden here and the frame stays empty.
    if (page != shownPage_) {
      window->Show(false);
      continue;
    }
    // Centred in the frame, in its template's size (no larger than the frame).
    const SRect own = window->GetWindowRect();
    // With a frame from 104 to 496 after the inset, a page 300 wide is placed from 150 to 450; one
    // 450 wide is cut to 392 and starts at 104.
    const int width = std::min(own.right - own.left, frame.right - frame.left);
    const int height = std::min(own.bottom - own.top, frame.bottom - frame.top);
    const int left = frame.left + (frame.right - frame.left - width) / 2;
    const int top = frame.top + (frame.bottom - frame.top - height) / 2;
    window->MoveWindow(SRect{left, top, left + width, top + height});
    window->Show(true);
    // The tab control is a sibling and covers the same area, so the page has to be brought above
    // it.
    if (QWidget* widget = window->Widget()) widget->raise();
    window->SetFocus();
  }
}

void CGettingStarted::Refresh() {
  // The model can call this while there is no window; its state is then picked up by a later call.
  if (!HasWindow()) return;
  const SGettingStartedState& state = model_.State();
  ShowItem(Id::kPrevious, state.previousShown);
  ShowItem(Id::kNext, state.nextShown);
  ShowItem(Id::kSkip, state.skipShown);
  ShowItem(Id::kAbort, state.abortShown);
  if (GetItemText(Id::kNext) != state.nextText) SetItemText(Id::kNext, state.nextText);
  if (state.page != shownPage_) {
    // Set before PlacePage, which reads it to tell the page to show from those to hide.
    shownPage_ = state.page;
    PlacePage();
  }
  introductionPage_->Refresh();
  existingPage_->Refresh();
  newPage_->Refresh();
  suggestionsPage_->Refresh();
  busyPage_->Refresh();
  const SLogonDialogState& fields = model_.Logon().State();
  // A request to focus one field, 0 meaning none. It is met after PlacePage, which gives the focus
  // to the page as a whole. The cast holds only for the three logon pages named here; on another
  // page the request stays pending. FocusTaken ends it, so that the next Refresh does not pull the
  // focus back from the user.
  if (fields.focus != 0 && (state.page == Id::kExisting || state.page == Id::kNew || state.page == Id::kSuggestions)) {
    static_cast<CLogonDlgV2Page*>(Page(state.page))->FocusItem(fields.focus);
    model_.Logon().FocusTaken();
  }
  Invalidate();
}

bool CGettingStarted::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked) {
    switch (controlId) {
      case Id::kPrevious: model_.OnPrevious(); return true;
      case Id::kNext: model_.OnNext(); return true;
      case Id::kSkip: model_.OnSkip(); return true;
      case Id::kAbort: model_.OnAbort(); return true;
      default: break;
    }
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CGettingStarted::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  const SRect frame = ScreenToClient(GetWindowRectOf(GetItem(Id::kTabs)));
  // The gap right of the frame is repeated on its left. In a client area 600 wide with the frame
  // from 200 to 590 the margin is 10 and the picture band runs from 0 to 190. The std::max below
  // keeps the band from getting a negative width.
  const int margin = client.right - frame.right;
  // The picture band on the left, the face colour elsewhere.
  const SRect band{client.left, client.top, std::max(client.left, frame.left - margin), client.bottom};
  if (hasPicture_) {
    picture_.DrawInRect(dc.Qt(), band);
  } else {
    dc.FillSolidRect(band, GetSysColor(ESysColor::kBtnShadow));
  }
  dc.FillSolidRect(SRect{band.right, client.top, client.right, client.bottom}, GetSysColor(ESysColor::kBtnFace));
  // The step's title above the frame.
  titleBand_ = SRect{frame.left, client.top, frame.right, frame.top};
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(kTitlePoints);
  font.setWeight(QFont::Bold);
  const QFont old = dc.SelectFont(font);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(GetSysColor(ESysColor::kBtnShadow));
  dc.DrawText(model_.State().title, titleBand_, kDtSingleLine | kDtVCenter | kDtNoPrefix);
  dc.SelectFont(old);
  return true;
}

// This and the following audio calls need the audio pages; the model gets this interface only
// after the constructor has made them.
void CGettingStarted::Prepare(int seconds, const std::string& finishText) {
  speakerPage_->Model().PrepareTest();
  microphonePage_->Model().PrepareTest();
  verifyPage_->Model().PrepareTest(seconds);
  finishPage_->SetText(finishText);
}

void CGettingStarted::SetSpeakerDevices(const SAudioDevices& devices) {
  speakerPage_->Model().SetDevices(devices.input, devices.output, devices.ring);
}

void CGettingStarted::GetSpeakerChoice(std::string& output, std::string& ring) {
  output = speakerPage_->Model().SpeakerDevice();
  ring = speakerPage_->Model().RingDevice();
}

void CGettingStarted::SetMicrophoneDevices(const std::string& input, const std::string& output) {
  microphonePage_->Model().SetDevices(input, output);
}

std::string CGettingStarted::MicrophoneChoice() { return microphonePage_->Model().InputDevice(); }

void CGettingStarted::SetVerifyDevices(const std::string& input, const std::string& output) {
  verifyPage_->Model().SetDevices(input, output);
}

int CGettingStarted::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return ShowMessageBox(GetId(), text, caption.empty() ? Engine::GetProductName() : caption, style);
}

void CGettingStarted::EndDialog(int result) {
  // Does nothing once the window is gone, so the model may end the wizard without checking for
  // that.
  if (HasWindow()) CDialogWindow::EndDialog(result);
}

void CGettingStarted::Receive(Engine::WindowId, Engine::SNotification notification) {
  // The message number is tested first because it tells the payload's type: only a registration
  // reply is read as a CVoipSignalingMessageV2. Other notifications are dropped.
  if (notification.message != CChildBusyModel::kRegisterReply) return;
  model_.Busy().OnRegistrationReply(Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get()));
}

}  // namespace Zorv::Views
