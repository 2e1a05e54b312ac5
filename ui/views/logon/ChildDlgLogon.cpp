/*
 * Joins the logon pane's controls to its model in both directions. What the user does arrives in
 * OnCommand or OnKeyDown and goes to the model; Refresh copies the model's state back into the
 * controls, with updating_ set so that its own writes are not taken for typing. The pane also
 * serves the model as its window and as its name history, kept in the user-name box. Connection
 * and power notices come in through Receive, and requests that need the main window go out through
 * shell_.
 */
#include "ui/views/logon/ChildDlgLogon.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <functional>
#include <utility>

#include "app/WebPages.h"
#include "engine/brand/LabelInfo.h"
#include "framework/ZorvBase.h"
#include "framework/trace/Trace.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/Keyboard.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/views/model/LogonProgressModel.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = LogonPane;

namespace {

// Calls back each time a window hides.
class CHideWatch final : public QObject {
 public:
  // The watched window becomes the Qt parent, so the watch is deleted with it at the latest, and
  // the pane's QPointer then turns null by itself.
  CHideWatch(QObject* watched, std::function<void()> hidden) : QObject(watched), hidden_(std::move(hidden)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) hidden_();
    // False lets the event go on to the watched window, which still has to process its own hiding.
    return false;
  }

 private:
  std::function<void()> hidden_;
};

}  // namespace

CChildDlgLogon::CChildDlgLogon(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                               ILogonPaneShell* shell)
    : userNames_(profile), model_(*this, kernel, credentials), shell_(shell) {}

// The watch calls back into this pane but belongs to the list's window, which is still there when
// this body runs or already gone. Deleting the watch first keeps a later hide from reaching a pane
// that is being destroyed; if Qt has deleted it already, data() is null and the delete does
// nothing.
CChildDlgLogon::~CChildDlgLogon() { delete listClosed_.data(); }

bool CChildDlgLogon::OnInitDialog() {
  COverlappedDlg::OnInitDialog();
  TranslateWindow(GetId(), false);
  SetBackgroundColor(kWhite);
  message_.SubclassItem(Id::kMessage, GetId());
  message_.SetBackground(kMessageBackground).SetBorder(true);
  userNames_.SubclassItem(Id::kUserName, GetId());
  // The dropped list sits in a popup window of its own, so the watch goes on the view's window,
  // neither on the view nor on the box.
  if (auto* box = qobject_cast<QComboBox*>(userNames_.Widget()); box != nullptr && box->view() != nullptr) {
    listClosed_ = new CHideWatch(box->view()->window(), [this] { ShowHeldName(); });
  }
  for (const auto& [box, id] : {std::pair{&rememberUserName_, Id::kRememberUserName},
                                std::pair{&rememberPassword_, Id::kRememberPassword},
                                std::pair{&autoLogon_, Id::kAutoLogon}}) {
    box->SubclassItem(id, GetId());
    box->SetBkColor(kWhite);
  }
  // The table holds references, so the loop below sets up the pane's own link members although the
  // table itself is const.
  const struct {
    CHyperlinkButton& link;
    int id;
    ColorRef color;
  } links[] = {{about_, Id::kAbout, kGreyLink},
               {terms_, Id::kTermsOfUse, kGreyLink},
               {forgotPassword_, Id::kForgotPassword, kGreyLink},
               {forgetMe_, Id::kForgetMe, kForgetMeLink}};
  for (const auto& l : links) {
    l.link.SubclassItem(l.id, GetId());
    l.link.SetTextColor(l.color);
  }
  SFontAttributes font;
  font.height = -kHeadingHeight;
  font.face = "Arial";
  heading_.SetLogFont(font);
  return true;
}

void CChildDlgLogon::OnShowWindow(bool shown) {
  COverlappedDlg::OnShowWindow(shown);
  // The background (230 KB decoded) is loaded again for the next paint:
  // the pane is hidden for as long as the user is logged on.
  if (!shown) background_.Free();
}

std::string CChildDlgLogon::HeadingHtml() const {
  // The heading is drawn as HTML, so a product name holding & or < has to be escaped or it would
  // be read as markup.
  return "Log on to<BR><B>" + HtmlEscape(Engine::GetProductName()) + "</B>";
}

void CChildDlgLogon::Refresh() {
  // Without a window nothing is taken from the state; a focus request is not marked as taken
  // either.
  if (GetId() == kNoWindow) return;
  const SLogonPaneState& state = model_.State();
  updating_ = true;
  // The list is the history itself; the texts are written only when they
  // differ, so that the caret stays where the user types.
  for (const auto& [id, text] : {std::pair{Id::kUserName, &state.userName}, std::pair{Id::kPassword, &state.password}}) {
    if (GetItemText(id) != *text) SetItemText(id, *text);
  }
  CheckButton(Id::kRememberUserName, state.rememberUserName);
  CheckButton(Id::kRememberPassword, state.rememberPassword);
  CheckButton(Id::kAutoLogon, state.autoLogon);
  EnableItem(Id::kRememberUserName, state.rememberUserNameEnabled);
  EnableItem(Id::kRememberPassword, state.rememberPasswordEnabled);
  EnableItem(Id::kAutoLogon, state.autoLogonEnabled);
  message_.SetLabelText(state.message);
  ShowItem(Id::kMessage, state.messageVisible);
  ShowItem(Id::kSignup, state.signupVisible);
  SetCueBanner(GetItem(Id::kUserName), state.userNameHint);
  SetCueBanner(GetItem(Id::kPassword), state.passwordHint);
  // The model is asked for a tooltip just for the controls in this list; remember-password,
  // forgot-password and sign-up are not among them.
  for (int id : {Id::kUserName, Id::kPassword, Id::kRememberUserName, Id::kAutoLogon, Id::kSignin, Id::kCancel,
                 Id::kAbout, Id::kTermsOfUse, Id::kForgetMe}) {
    SetToolTip(GetItem(id), model_.TooltipText(id));
  }
  // Cleared before the focus moves, so notices caused by the move go through OnCommand in the
  // normal way.
  updating_ = false;
  if (state.focus == SLogonPaneState::EFocus::kUserName) {
    if (CWindow* box = FromId(GetItem(Id::kUserName))) box->SetFocus();
  }
  if (state.focus == SLogonPaneState::EFocus::kPassword) {
    if (CWindow* field = FromId(GetItem(Id::kPassword))) field->SetFocus();
  }
  // The request is used up here. Left standing, it would pull the caret back to the same box at
  // the next Refresh, while the user works elsewhere. Both tests above must come first, as they
  // read the same state.
  model_.FocusTaken();
  Invalidate();
}

// A choice from the list reaches the pane after the list has closed, and
// shows the chosen name then.
void CChildDlgLogon::ShowHeldName() {
  const std::string& held = model_.State().userName;
  if (GetItemText(Id::kUserName) != held) SetItemText(Id::kUserName, held);
}

// The box tells the pane of the user's typing and choosing only, never of
// these changes.
void CChildDlgLogon::Reload(const std::string& section, const std::string& prefix) {
  if (!userNames_.HasWindow()) return;
  // The old entries go first, so names loaded under another section or prefix do not stay in the
  // list.
  CComboBox(userNames_.GetId()).ResetContent();
  userNames_.Load(section, prefix);
}

void CChildDlgLogon::AddToHistory(const std::string& name) {
  if (userNames_.HasWindow()) userNames_.AddToHistory(name);
}

void CChildDlgLogon::RemoveFromHistory(const std::string& name) {
  if (userNames_.HasWindow()) userNames_.RemoveFromHistory(name);
}

std::vector<std::string> CChildDlgLogon::GetEntries() const {
  return userNames_.HasWindow() ? userNames_.GetEntries() : std::vector<std::string>();
}

bool CChildDlgLogon::OnCommand(int controlId, int code, WindowId from) {
  // True marks the notice as handled, so the base class does not act on it either.
  if (updating_) return true;
  switch (controlId) {
    case Id::kUserName:
      if (code == kNotifyComboEditChange) model_.OnUserNameEdited(GetItemText(Id::kUserName));
      if (code == kNotifySelChange) {
        const int chosen = CComboBox(GetItem(Id::kUserName)).GetCurSel();
        // A negative index means that nothing is selected. The test has to come before the cast,
        // because -1 as a size_t would be a huge index.
        if (chosen >= 0) model_.OnUserNameChosen(static_cast<size_t>(chosen));
      }
      return true;
    case Id::kPassword:
      if (code == kNotifyEditChange) model_.OnPasswordEdited(GetItemText(Id::kPassword));
      return true;
    default:
      break;
  }
  // The two text boxes are done with above, since their notices carry other codes; from here on a
  // click is what counts.
  if (code != kNotifyClicked) return COverlappedDlg::OnCommand(controlId, code, from);
  switch (controlId) {
    case Id::kSignin: model_.Logon(); return true;
    // A click brings no modifiers with it, so Shift is read from the keyboard now; Escape passes
    // on those of its key event. Both ways meet in Cancel, which reduces them to Shift or no
    // Shift: Ctrl+Shift counts as Shift, Ctrl alone does not.
    case Id::kCancel: Cancel(IsKeyDown(kVkShift) ? kModShift : 0); return true;
    case Id::kRememberUserName: model_.OnRememberUserNameClicked(IsButtonChecked(controlId)); return true;
    case Id::kRememberPassword: model_.OnRememberPasswordClicked(IsButtonChecked(controlId)); return true;
    case Id::kAutoLogon: model_.OnAutoLogonClicked(IsButtonChecked(controlId)); return true;
    case Id::kAbout: model_.OnAbout(); return true;
    case Id::kTermsOfUse: model_.OnTermsOfUse(); return true;
    case Id::kForgotPassword: model_.OnForgotPassword(); return true;
    case Id::kForgetMe: model_.OnForgetMe(); return true;
    case Id::kSignup: model_.OnSignup(); return true;
    default: return COverlappedDlg::OnCommand(controlId, code, from);
  }
}

// Enter and Escape are acted on here because the pane's OnOK and OnCancel do nothing. Other keys
// return false.
bool CChildDlgLogon::OnKeyDown(const SKeyEvent& key) {
  if (key.key == kVkReturn) {
    model_.Logon();
    return true;
  }
  if (key.key == kVkEscape) {
    Cancel(key.modifiers);
    return true;
  }
  return false;
}

void CChildDlgLogon::Cancel(uint32_t modifiers) { model_.OnCancel((modifiers & kModShift) != 0); }

void CChildDlgLogon::DrawClient(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, Rgb(255, 255, 255));
  // Loaded on the first paint and again after a hide, when OnShowWindow has freed it. If loading
  // fails, the white fill above serves as the background and the next paint tries again.
  if (!background_.IsLoaded() && !background_.LoadFromResource(kBackgroundPicture, "PNG")) {
    ZORV_TRACE("CChildDlgLogon - no background: %s", background_.GetLastError().c_str());
  }
  if (background_.IsLoaded()) background_.DrawInRect(dc.Qt(), client, kImageStretchH | kImageStretchV);
  dc.SetTextColor(Rgb(0, 0, 0));
  SRect text = client;
  // Just the left and top edges move in, by 50 and 25, so the heading may use the rest of the pane
  // to the right and below.
  text.left += kHeadingLeft;
  text.top += kHeadingTop;
  heading_.DrawText(dc, HeadingHtml(), text, 0);
  if (picture_.IsLoaded()) picture_.DrawAt(dc.Qt(), kPictureLeft, kPictureTop);
}

void CChildDlgLogon::ShowPage() {
  // Freed first, so that a failed load leaves no picture rather than the previous one; DrawClient
  // then skips it and the pane is shown all the same. Loading comes before Show so that the first
  // paint already has the picture.
  picture_.Free();
  if (!picture_.LoadFromResource(kPicture, "PNG")) {
    ZORV_TRACE("CChildDlgLogon - no picture: %s", picture_.GetLastError().c_str());
  }
  COverlappedDlg::Show();
}

void CChildDlgLogon::ShowAbout() {
  if (shell_ != nullptr) shell_->ShowAbout();
}

// The Ui:: is needed here and in OpenUrl: without it the name would find this member, which would
// call itself without end.
void CChildDlgLogon::OpenWithShell(const std::string& url) { Ui::OpenWithShell(url); }

void CChildDlgLogon::OpenUrl(const std::string& url) { Ui::OpenUrl(url); }

int CChildDlgLogon::RunSignupDialog() {
  if (shell_ == nullptr) {
    ZORV_TRACE("CChildDlgLogon::RunSignupDialog - no sign-up dialog");
    // Differs from 2, the result of a cancelled dialog, so a caller can tell that no dialog was
    // run.
    return -1;
  }
  return shell_->RunSignupDialog();
}

void CChildDlgLogon::ExitApplication(uint32_t reason, const std::string& text) {
  if (shell_ != nullptr) shell_->ExitApplication(reason, text);
}

bool CChildDlgLogon::DeleteUserData(const std::string& userName) { return App::DeleteUserData(userName); }

// The line goes in as an argument to a fixed format, so a percent sign in it is logged as it
// stands.
void CChildDlgLogon::Log(const std::string& line) { Ng::CZorvBase::GetDefault().Log("%s", line.c_str()); }

void CChildDlgLogon::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == CLogonPaneModel::kStateMessage) {
    model_.OnConnectionState(static_cast<int32_t>(notification.wParam));
  } else if (notification.message == CLogonPaneModel::kPowerMessage) {
    model_.OnPowerEvent(notification.wParam);
  }
}

}  // namespace Zorv::Views
