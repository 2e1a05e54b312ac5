/*
 * Gives the main window its credentials store, message boxes, tray popups, sounds and modal
 * dialogs, mostly by passing calls on to the engine, the views or functions the window has set.
 * For the popups, AddSkinRecords hands out the records the skin fills, ApplySkin turns them into a
 * background, and Create makes the windows; clicks come back through OnMessage or a popup's
 * clicked function and end in handlers_. The boxes built here release the framework lock while
 * they wait. The reconnect and approval dialogs live on the stack, and a member points to the
 * running one so that other calls can reach it.
 */
#include "app/mainwindow/MainWindowParts.h"

#include <utility>

#include "app/RingTones.h"
#include "app/mainwindow/AboutDlg.h"
#include "app/mainwindow/MainMessages.h"
#include "app/windows/WindowHelpers.h"
#include "engine/KernelAssembly.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactRecord.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Text.h"
#include "ui/views/contacts/ApproveContactDlgs.h"
#include "ui/platform/Application.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinManager.h"
#include "engine/Kernel.h"
#include "ui/views/calls/SmallCallDialogs.h"
#include "ui/views/dialogs/RelogonDlg.h"
#include "ui/views/model/AccountPage.h"
#include "ui/views/update/LiveUpdateDlg.h"

namespace Zorv::App {

namespace {

// The registry section for remembered answers; the caller's memory name is the key within it.
constexpr const char* kMessageBoxMemory = "MessageBoxMemory";
// Where a notice's texts begin on a popup without the skin's picture.
constexpr int kPlainTop = 10;

// A text the program has no resource number for, in the active language.
std::string Tr(const char* english) {
  // TranslateString works in place, so the literal is copied first.
  std::string text = english;
  Ui::TranslateString(text);
  return text;
}

// Cuts the labels at each newline: two words with a newline between them give two buttons. A
// newline at the end adds an empty label, and an empty string gives one empty label, because the
// loop also runs when start equals the size.
std::vector<std::string> SplitButtons(const std::string& labels) {
  std::vector<std::string> buttons;
  size_t start = 0;
  while (start <= labels.size()) {
    const size_t end = labels.find('\n', start);
    buttons.push_back(labels.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return buttons;
}

// A box over the owner; an empty caption is the product's name.
Ui::SMessageBoxRequest Request(Ui::WindowId owner, const std::string& text, const std::string& caption,
                               uint32_t style) {
  Ui::SMessageBoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption.empty() ? Engine::GetProductName() : caption;
  request.type = style;
  return request;
}

}  // namespace

// ---- credentials

std::string CProcessCredentials::GetUsername() { return Engine::CLoginCredentials::GetInstance().GetUsername(); }

std::string CProcessCredentials::GetPassword() { return Engine::CLoginCredentials::GetInstance().GetPassword(); }

bool CProcessCredentials::IsAutoLogon() { return autoLogon_; }

void CProcessCredentials::SetCredentials(const std::string& userName, std::string& password, bool autoLogon) {
  Engine::CLoginCredentials::GetInstance().Set(userName, password);
  // The caller's string keeps its length but holds only zeros from here on. It must be wiped after
  // Set has taken the password, and a caller that needs it again has to ask GetPassword.
  std::fill(password.begin(), password.end(), '\0');
  autoLogon_ = autoLogon;
}

// ---- message boxes

int CMainMessageBoxes::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return Message_Box(owner_, text, caption, style);
}

int CMainMessageBoxes::MessageBoxRemembered(const std::string& text, const std::string& caption, uint32_t style,
                                            const std::string& memory) {
  // A stored answer is returned without showing a box, and 0 counts as nothing stored. With an
  // empty memory name the box is shown each time and no answer is kept.
  uint32_t kept = 0;
  if (!memory.empty() && Ng::AppRegReadDWORD(kMessageBoxMemory, memory, kept) && kept != 0) return static_cast<int>(kept);
  Ui::SMessageBoxRequest request = Request(owner_, text, caption, style);
  request.checkText = Tr("Do not show this message again");
  int answer;
  {
    // The lock is released only while the box is open, so other threads can go on. The braces take
    // it back before the answer is stored.
    Ng::CFrameworkUnlock unlock;
    answer = Ui::ShowMessageBox(request);
  }
  // A box closed without a choice is not remembered.
  if (request.checked && !memory.empty() && answer != Ui::kIdCancel) {
    // The button's own id is stored, so the next call returns it as if that button had been
    // pressed again.
    Ng::AppRegWriteInt(kMessageBoxMemory, memory, static_cast<uint32_t>(answer));
  }
  return answer;
}

int CMainMessageBoxes::MessageBoxWithButtons(const std::string& text, const std::string& caption, uint32_t style,
                                             const std::string& buttons) {
  Ui::SMessageBoxRequest request = Request(owner_, text, caption, style);
  request.buttons = SplitButtons(buttons);
  Ng::CFrameworkUnlock unlock;
  return Ui::ShowMessageBox(request);
}

void CMainMessageBoxes::ShowAttention(const std::string& title, const std::string& text) {
  Message_Box(owner_, text, title.empty() ? Tr("Attention") : title, Ui::kMbIconWarning);
}

// ---- the popups near the tray

namespace {

// The skin records the popups read, in the order of CMainTrayPopups::skin_.
constexpr std::array<const char*, 4> kSkinRecords = {"TaskBarWnd", "TaskBarWnd.Answer", "TaskBarWnd.Hangup",
                                                     "TaskBarWnd.Call"};

}  // namespace

bool CMainNoticePopup::OnMouse(const Ui::SMouseEvent& event) {
  if (event.kind == Ui::EMouseEvent::kDown && clicked &&
      (event.button == Ui::EMouseButton::kLeft || event.button == Ui::EMouseButton::kRight)) {
    // The flag is true for the right button and false for the left. A press counts when the button
    // goes down; the middle button is not reported.
    clicked(event.button == Ui::EMouseButton::kRight);
  }
  // The click still reaches the popup.
  return Ui::CTaskbarWnd::OnMouse(event);
}

CMainTrayPopups::CMainTrayPopups() {
  // The records are made once and stay at their addresses, because AddSkinRecords hands out plain
  // pointers to them.
  for (auto& record : skin_) record = std::make_unique<Ui::SkinControlRecord>();
  // handlers_ is read at the click, not here, so the handlers may be set after construction.
  windows_[kMissedCalls].clicked = [this](bool right) {
    if (handlers_.missedCalls) handlers_.missedCalls(right);
  };
  windows_[kVoicemail].clicked = [this](bool right) {
    if (handlers_.voicemail) handlers_.voicemail(right);
  };
}

// Create registered this object with the popup class. Clearing that before the members go keeps
// the popups from calling an object that is being destroyed.
CMainTrayPopups::~CMainTrayPopups() { Ui::CTaskbarWnd::SetMainWindow(nullptr); }

void CMainTrayPopups::AddSkinRecords(Ui::CSkinDialog& window) {
  // Ownership stays with skin_, so this object must live as long as the window uses the records.
  for (size_t i = 0; i < skin_.size(); ++i) window.AddSkinRecord(kSkinRecords[i], skin_[i].get());
}

QImage CMainTrayPopups::SkinPicture(int record) const {
  const Ui::SkinControlRecord& skin = *skin_[record];
  // A record the skin has not applied gives a null picture, which ApplySkin takes as the sign to
  // use the plain layout.
  return skin.applied ? skin.bitmap : QImage();
}

void CMainTrayPopups::ApplySkin() {
  const Ui::SkinControlRecord& element = *skin_[0];
  const QImage picture = SkinPicture(0);
  // A colour of 0 counts as not set, and the system's button face takes its place.
  const Ui::ColorRef color = element.applied && element.bkColor1 != 0
                                 ? element.bkColor1
                                 : Ui::GetSysColor(Ui::ESysColor::kBtnFace);
  const int textTop = picture.isNull() ? kPlainTop : kTitleBand;
  // Each popup class has its own background, so both must be told; otherwise one kind would keep
  // its former look.
  Ui::CTaskbarWnd::SetBackground(picture, color, textTop);
  Ui::CTaskbarWndV2::SetBackground(picture, color, textTop);
}

void CMainTrayPopups::Create(Ui::WindowId owner) {
  owner_ = owner;
  Ui::CTaskbarWnd::SetMainWindow(this);
  for (EPopup popup : {kMissedCalls, kMessage, kVoicemail, kDial}) {
    Ui::CTaskbarWnd& window = windows_[popup];
    // Create may be called again: a popup that has a window is left as it is. The logon popup
    // below therefore keeps the owner it was first made with.
    if (window.HasWindow()) continue;
    window.Create(this);
    window.DisableAutoHide();
    // The dialling errors stack above whatever else is shown.
    window.SetNoStack(popup != kDial);
  }
  if (!logon_.HasWindow()) {
    // This popup reports with kMainWindowLogonPopup, which OnMessage tells apart from the requests
    // of the other popups.
    logon_.Create(owner, owner, Ui::kMainWindowLogonPopup);
    logon_.DisableAutoHide();
    logon_.SetCenterVertically(true);
    logon_.ShowCloseButton(true);
  }
}

bool CMainTrayPopups::OnMessage(const Ui::SAppMessage& message) {
  if (message.message == Ui::kMainWindowPopupRequest) {
    // The popup's copy of its button, valid during this call.
    const auto* button = reinterpret_cast<const Ui::TaskbarButtonInfo*>(message.lParam);
    // The call id and number are those CreatePopup put into the button from the entry's callId and
    // text. The button must not be kept after this call, so the handler gets its values and not
    // the pointer.
    if (button != nullptr && handlers_.request) {
      handlers_.request(static_cast<uint32_t>(message.wParam), button->callId, button->number);
    }
    // The message counts as handled even if there was no button or no handler for it.
    return true;
  }
  if (message.message == Ui::kMainWindowLogonPopup) {
    // The body of the offer: log on; its close box: nothing.
    if (message.wParam == 0 && handlers_.logon) handlers_.logon();
    return true;
  }
  return false;
}

void CMainTrayPopups::ShowText(EPopup popup, const std::string& text, const std::string& secondLine) {
  // kLogon stands for a separate member, so this method, Close and IsVisible each test for it
  // before they index windows_. Its popup shows one text, and secondLine is not used.
  if (popup == kLogon) {
    logon_.Show(text);
    return;
  }
  // A dialling error stands under its title.
  if (popup == kDial && !secondLine.empty()) {
    // The lines change places here: text "Busy" with second line "Call failed" puts "Call failed"
    // on top. The other popups show text first.
    windows_[popup].Show(secondLine, text);
    return;
  }
  windows_[popup].Show(text, secondLine);
}

void CMainTrayPopups::Close(EPopup popup) {
  if (popup == kLogon) {
    logon_.Close();
    return;
  }
  windows_[popup].Close();
}

bool CMainTrayPopups::IsVisible(EPopup popup) {
  // The two popup kinds are different classes; the cast to their common base lets one expression
  // yield either.
  const Ui::CWindow& window = popup == kLogon ? static_cast<const Ui::CWindow&>(logon_) : windows_[popup];
  return window.HasWindow() && window.IsVisible();
}

void CMainTrayPopups::CreatePopup(const SPopup& popup) {
  std::vector<Ui::TaskbarButtonInfo> buttons;
  for (const SEntry& entry : popup.entries) {
    Ui::TaskbarButtonInfo button;
    button.command = static_cast<int>(entry.kind);
    button.caption = entry.label;
    button.callId = entry.callId;
    button.number = entry.text;
    // Record 0 is the popup's own picture, so the search for button pictures starts at 1. Case is
    // ignored: "taskbarwnd.answer" finds record 1. A name that matches none leaves the button
    // without a picture.
    for (size_t i = 1; i < skin_.size(); ++i) {
      if (Platform::EqualsNoCase(entry.image, kSkinRecords[i])) button.bitmap = SkinPicture(static_cast<int>(i));
    }
    buttons.push_back(std::move(button));
  }
  // Without reportsClicks the popup gets no target window, so its buttons have no owner to send
  // requests to.
  const Ui::WindowId target = popup.reportsClicks ? owner_ : Ui::kNoWindow;
  Ui::CTaskbarWnd* shown = Ui::CTaskbarWnd::CreatePopup(target, Ui::kMainWindowPopupRequest,
                                                         static_cast<int>(buttons.size()), buttons.data(),
                                                         popup.text, true);
  if (shown == nullptr) return;
  if (popup.menu != 0) shown->SetContextMenu(static_cast<int>(popup.menu), static_cast<int>(popup.subMenu));
  // Ids of popups that have closed are dropped before the new one is added, so the list does not
  // grow with every popup shown. Ids are kept and not pointers, since such a popup deletes itself.
  std::erase_if(created_, [](Ui::WindowId id) { return !Ui::IsWindow(id); });
  created_.push_back(shown->GetId());
}

void CMainTrayPopups::CloseAll() {
  for (EPopup popup : {kMissedCalls, kMessage, kVoicemail, kDial}) windows_[popup].Close();
  logon_.Close();
  // The created popups still up go too (each deletes itself as it closes).
  const std::vector<Ui::WindowId> created = std::move(created_);
  created_.clear();
  for (Ui::WindowId id : created) {
    // Each id is looked up only when its turn comes, as a popup may have gone since it was stored.
    // A null or a window of another class is passed over.
    if (auto* popup = dynamic_cast<Ui::CTaskbarWnd*>(Ui::CWindow::FromId(id)); popup != nullptr) popup->Close();
  }
  Ui::CTaskbarWnd::DeletePendingPopups();
}

void CMainTrayPopups::MarkCurrentMessageRead() {
  if (handlers_.markMessageRead) handlers_.markMessageRead();
}

void CMainTrayPopups::ShowNextUnreadMessage() {
  if (handlers_.showNextMessage) handlers_.showNextMessage();
}

void CMainTrayPopups::ChatWithCaller(int callId) {
  if (handlers_.chatWithCaller) handlers_.chatWithCaller(callId);
}

// ---- sounds

void CMainSounds::PlayRing(bool on) {
  // tones_ may be null; this and the two calls below then do nothing.
  if (tones_ != nullptr) tones_->PlayRing(on);
}

void CMainSounds::PlayRingback(bool on) {
  if (tones_ != nullptr) tones_->PlayRingback(on);
}

void CMainSounds::PlayDtmfToontjes() {
  if (tones_ != nullptr) tones_->PlayDtmfToontjes();
}

// ---- dialogs

bool CMainDialogs::RunLogonDialog() {
  if (logon_) return logon_();
  ZORV_TRACE("CCalvanetDlg - no window to ask for the account");
  return false;
}

namespace {

// The reconnect dialog's two choices, to the engine.
class CRelogonEngine final : public Views::IRelogonEngine {
 public:
  explicit CRelogonEngine(Engine::CKernel& kernel) : kernel_(kernel) {}
  void Logon() override { kernel_.Logon(); }
  void Logoff(uint32_t code, const std::string& reason) override { kernel_.Logoff(code, reason); }

 private:
  // Not owned: the kernel must outlive this object, which lives on RunRelogonDialog's stack for
  // the time of one dialog.
  Engine::CKernel& kernel_;
};

}  // namespace

void CMainDialogs::RunRelogonDialog(uint32_t msToNextAttempt, uint32_t attempt) {
  // One reconnect dialog at a time: a call that comes while one is open returns at once. News of
  // the next attempt reaches the open dialog through SetRelogonCountdown.
  if (!kernel_ || relogon_ != nullptr) return;
  CRelogonEngine engine(kernel_());
  Views::CRelogonDlg dialog(engine, owner_);
  // Set before DoModal, which returns only when the dialog has ended; until then the two methods
  // below reach the dialog through this pointer.
  relogon_ = &dialog;
  dialog.SetNextAttempt(msToNextAttempt, attempt);
  dialog.DoModal();
  // The dialog leaves scope next, so a pointer left behind would refer to a dead object.
  relogon_ = nullptr;
}

void CMainDialogs::SetRelogonCountdown(uint32_t msToNextAttempt, uint32_t attempt) {
  if (relogon_ != nullptr) relogon_->SetNextAttempt(msToNextAttempt, attempt);
}

void CMainDialogs::EndRelogonDialog() {
  // relogon_ is set before the dialog has its window, hence the second test.
  if (relogon_ != nullptr && relogon_->HasWindow()) relogon_->EndDialog(Ui::kIdOk);
}

bool CMainDialogs::IsLiveUpdateOpen() { return Views::CLiveUpdateDlg::IsShown(); }

// Mode 0: the user's button; otherwise the automatic flow. The value is the
// check's reason.
void CMainDialogs::ShowLiveUpdate(uint32_t mode, uint32_t value) {
  // The reason arrives unsigned and is passed on as signed: 0xFFFFFFFF becomes -1.
  if (liveUpdate_) liveUpdate_(mode != 0, static_cast<int32_t>(value));
}

bool CMainDialogs::RunOwnNumberDialog(std::string& number) {
  Views::CDirectCallNumberDlg ask;
  // The caller's number is changed only after OK.
  if (ask.DoModal() != Ui::kIdOk) return false;
  number = ask.number;
  return true;
}

int CMainDialogs::RunApprovalDialog(const CContactRecord& contact) {
  // 1 approves, 2 refuses; 3 (closed) leaves the request for the next logon.
  Views::CApproveContactInDlg ask(owner_);
  ask.contact = contact;
  // Approvals can nest, as a further request may come while DoModal runs. Each call keeps the
  // pointer it found and puts it back: with B opened over A, approval_ is B, then A again, and
  // null after A ends.
  Views::CApproveContactInDlg* outer = std::exchange(approval_, &ask);
  const int answer = ask.DoModal();
  approval_ = outer;
  return answer;
}

void CMainDialogs::EndApprovalForLogoff() {
  if (approval_ != nullptr && approval_->HasWindow()) approval_->EndForLogoff();
}

void CMainDialogs::ShowAccountPage(const std::string& text, uint32_t action) {
  Views::CAccountPageDlg& page = Views::CAccountPageDlg::GetInstance();
  page.DoModal(text, action);
  // Text and action are read back from the shared page after the dialog has ended, not taken from
  // the arguments, so the notice matches what the page holds.
  if (notice_) notice_(page.Text(), page.Action());
}

void CMainDialogs::ShowAccountPageForReason(const std::string& text, uint32_t uiCode) {
  Views::CAccountPageDlg& page = Views::CAccountPageDlg::GetInstance();
  page.DoModalForCall(text, uiCode);
  if (notice_) notice_(page.Text(), page.Action());
}

void CMainDialogs::ShowOptions(int page) {
  if (options_) options_(page);
}

void CMainDialogs::ShowAbout() {
  ZORV_TRACE("CCalvanetDlg::OnAbout");
  // A function set by the window replaces the built-in box, which opens without an owner.
  if (about_) return about_();
  CAboutDlg about(Ui::kNoWindow);
  about.DoModal();
}

}  // namespace Zorv::App
