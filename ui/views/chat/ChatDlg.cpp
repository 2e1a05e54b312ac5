/*
 * Shows one chat model in a window and hands the user's actions back to it. Typing, Enter, Send
 * and the timer reach the model through OnCommand, the input hook and OnTimer; Refresh copies the
 * model's state into the controls. updating_ keeps text written by Refresh from being reported as
 * typing. Text crosses between the model's CR LF and the views' LF through FromView and ToView.
 * Attach has to come first: it stores the model and makes the window, and Refresh does nothing
 * without both.
 */
#include "ui/views/chat/ChatDlg.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/platform/EditControl.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

constexpr int kStatusBarHeight = 20;
constexpr uint32_t kStretch = RESIZE_KEEP_NEAR | RESIZE_FOLLOW_FAR;
constexpr uint32_t kFollowFar = RESIZE_KEEP_SIZE | RESIZE_FOLLOW_FAR;
constexpr uint32_t kFixedNear = RESIZE_KEEP_SIZE | RESIZE_KEEP_NEAR;

struct SAnchor {
  int controlId;
  uint32_t horizontal, vertical;
};
// When the window grows, the conversation grows both ways, while the input field gets wider but
// keeps its height and moves down. The peer's picture stays at the top right, the own picture at
// the bottom right.
constexpr SAnchor kAnchors[] = {
    {Chat::kConversation, kStretch, kStretch}, {Chat::kInput, kStretch, kFollowFar},
    {Chat::kSend, kFollowFar, kFollowFar},     {Chat::kCall, kFollowFar, kFollowFar},
    {Chat::kPeerPicture, kFollowFar, kFixedNear}, {Chat::kOwnPicture, kFollowFar, kFollowFar},
};

// The model's line breaks are CR LF; the text views' are LF (the edit
// control may hand back either).
std::string ToView(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR, also one at
    // the very end, is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string FromView(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a CR only where none stands before the LF, so "a\nb" becomes "a\r\nb" and text that
    // already has CR LF is not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

// The input field's keys: Enter sends, Shift+Enter adds a line break at
// the end of the text.
class CChatDlg::CInputHook final : public CWindow {
 public:
  explicit CInputHook(CChatDlg& dialog) : dialog_(dialog) {}

 protected:
  bool OnKeyDown(const SKeyEvent& key) override {
    // Ctrl+Enter and Alt+Enter are not handled here, nor is a key other than Enter.
    if (key.key != kVkReturn || (key.modifiers & (kModControl | kModAlt)) != 0) return false;
    if (dialog_.model_ == nullptr) return true;
    if ((key.modifiers & kModShift) != 0) {
      dialog_.model_->OnShiftEnter();
      // The caret goes to the end, after the new line break.
      if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget())) edit->moveCursor(QTextCursor::End);
    } else if (dialog_.model_->State().sendEnabled) {
      dialog_.model_->OnSend();
    }
    // Enter counts as handled even when Send is off, so it never puts a line break into the field.
    return true;
  }

 private:
  CChatDlg& dialog_;
};

CChatDlg::CChatDlg(SOptions options) : CDialogWindow(Chat::kTemplate, kNoWindow), options_(std::move(options)) {}

CChatDlg::~CChatDlg() {
  // The hook holds a reference to this dialog, so it lets go of the field before the window is
  // torn down.
  if (input_ != nullptr) input_->Detach();
  // Done in this body because the members still exist here and a virtual call such as OnDestroy
  // still reaches this class; in the base destructor neither would hold.
  if (HasWindow()) DestroyWindow();
}

void CChatDlg::Attach(CChatModel& model) {
  model_ = &model;
  // Attaching again while the window exists only exchanges the model.
  if (!HasWindow() && !Create()) ZORV_TRACE("CChatDlg::Attach - the chat window could not be made");
}

bool CChatDlg::OnInitDialog() {
  ZORV_TRACE("CChatDlg::OnInitDialog");
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  // The status bar below the controls: the window grows by its height.
  const SRect client = GetClientRect();
  // The bar is first put just below the client area, then the window grows by the same 20 pixels
  // to uncover it: with a client height of 400 the bar takes 400 to 420. The client area must be
  // measured before the window grows.
  statusBar_.CreateControl("Static", "", kStaticSunken | kStaticNoPrefix,
                           SRect{0, client.bottom, client.right, client.bottom + kStatusBarHeight}, GetId(), kIdStatic);
  const SRect outer = GetWindowRect();
  SetWindowSize(outer.right - outer.left, outer.bottom - outer.top + kStatusBarHeight);
  TopWidget()->setMinimumSize(Chat::kMinimumWidth, Chat::kMinimumHeight);
  resizer_.Init(GetId());
  for (const SAnchor& anchor : kAnchors) resizer_.SetAnchor(anchor.controlId, anchor.horizontal, anchor.vertical);
  PlaceStatusBar();

  conversation_.SubclassItem(Chat::kConversation, GetId());
  input_ = std::make_unique<CInputHook>(*this);
  input_->SubclassItem(Chat::kInput, GetId());
  CEditControl(GetItem(Chat::kInput)).SetLimitText(static_cast<int>(Chat::kInputLimit));
  peerPicture_.SubclassItem(Chat::kPeerPicture, GetId());
  ownPicture_.SubclassItem(Chat::kOwnPicture, GetId());
  ownPicture_.SetHandCursor(true);
  if (QWidget* own = ownPicture_.Widget()) own->setToolTip(QString::fromStdString(::LoadTranslatedString(679, "Your display picture")));
  return true;
}

void CChatDlg::OnDestroy() {
  // Has to come before the base class's work, as StopWritingTimer does nothing once the window is
  // gone.
  StopWritingTimer();
  CDialogWindow::OnDestroy();
}

void CChatDlg::PlaceStatusBar() {
  if (!statusBar_.HasWindow()) return;
  const SRect client = GetClientRect();
  statusBar_.MoveWindow(SRect{0, client.bottom - kStatusBarHeight, client.right, client.bottom});
}

void CChatDlg::OnSize(int, int) {
  // The bar is not among kAnchors, so the resizer does not move it and it is placed by hand after
  // the layout.
  resizer_.Layout();
  PlaceStatusBar();
}

void CChatDlg::Refresh() {
  if (!HasWindow() || model_ == nullptr) return;
  const SChatState& state = model_->State();
  // Setting the input text can raise the same change notice as typing; while this is set,
  // OnCommand does not pass it to the model.
  updating_ = true;
  if (TopWidget() != nullptr) TopWidget()->setWindowTitle(QString::fromStdString(state.title));
  const std::string conversation = ToView(state.conversation);
  // Written only when it differs, so a refresh for another reason, such as a new status, leaves
  // the user's scroll position and selection alone.
  if (conversation_.GetText() != conversation) {
    conversation_.SetText(conversation);
    if (auto* view = qobject_cast<QPlainTextEdit*>(ItemWidget(Chat::kConversation))) {
      view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    }
  }
  // Compared in the model's CR LF form. After ordinary typing both sides agree and the caret stays
  // where it is; only a change made by the model, such as emptying the field after sending,
  // rewrites the text.
  if (FromView(GetItemText(Chat::kInput)) != state.input) {
    SetItemText(Chat::kInput, ToView(state.input));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(ItemWidget(Chat::kInput))) edit->moveCursor(QTextCursor::End);
  }
  statusBar_.SetText(state.status);
  const QWidget* inputWidget = ItemWidget(Chat::kInput);
  // Must be read before EnableItem changes it. The focus is set only when the field goes from off
  // to on, so other refreshes do not pull it away from another control.
  const bool inputWasOff = inputWidget != nullptr && !inputWidget->isEnabled();
  EnableItem(Chat::kConversation, state.conversationEnabled);
  EnableItem(Chat::kInput, state.inputEnabled);
  EnableItem(Chat::kSend, state.sendEnabled);
  ShowItem(Chat::kCall, state.callVisible);
  if (inputWasOff && state.inputEnabled && input_ != nullptr) input_->SetFocus();
  updating_ = false;
}

bool CChatDlg::OnCommand(int controlId, int code, WindowId from) {
  if (model_ == nullptr) return CDialogWindow::OnCommand(controlId, code, from);
  if (controlId == Chat::kInput && code == kNotifyEditChange) {
    if (!updating_) model_->OnInputChanged(FromView(GetItemText(Chat::kInput)));
    return true;
  }
  if (controlId == Chat::kSend && code == kNotifyClicked) {
    model_->OnSend();
    // The click took the focus to the button; giving it back lets the user go on typing.
    if (input_ != nullptr) input_->SetFocus();
    return true;
  }
  if (controlId == Chat::kCall && code == kNotifyClicked) {
    if (options_.call) {
      for (const CChatModel::SPeer& peer : model_->Peers()) options_.call(peer.userName);
    }
    return true;
  }
  if (controlId == Chat::kOwnPicture && code == kNotifyClicked) {
    if (options_.changeOwnPicture) options_.changeOwnPicture();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CChatDlg::OnTimer(uint32_t timerId) {
  if (timerId == kWritingTimer && model_ != nullptr) model_->OnWritingTimer();
}

bool CChatDlg::OnClose() {
  ZORV_TRACE("CChatDlg::OnClose");
  // The base class is named because this class's own Show(), which takes no argument, hides
  // Show(bool).
  CDialogWindow::Show(false);
  if (options_.closed) options_.closed(*this);
  return true;
}

void CChatDlg::StartWritingTimer(uint32_t ms) { SetTimer(kWritingTimer, ms); }

void CChatDlg::StopWritingTimer() {
  if (HasWindow()) KillTimer(kWritingTimer);
}

bool CChatDlg::IsForeground() { return TopWidget() != nullptr && TopWidget()->isActiveWindow(); }

void CChatDlg::Alert() {
  if (options_.arrivalSound) options_.arrivalSound();
  // Asks for attention until the window is activated.
  if (TopWidget() != nullptr) QApplication::alert(TopWidget(), 0);
}

void CChatDlg::Show() {
  if (!HasWindow()) return;
  // True whenever the window was hidden, not just the first time ever, so the pictures are loaded
  // again after a close and reopen. It has to be read before the window is shown.
  const bool first = !IsVisible();
  CDialogWindow::Show(true);
  if (first && model_ != nullptr && !model_->IsSupport()) {
    for (const CChatModel::SPeer& peer : model_->Peers()) LoadPeerPicture(peer.userName);
    LoadMyPicture();
  }
}

void CChatDlg::LoadPeerPicture(const std::string& userName) {
  if (!peerPicture_.HasWindow()) return;
  const std::string path = options_.picturePath ? options_.picturePath(userName) : std::string();
  // An empty path and a file that fails to load both end at the default picture.
  if (path.empty() || !peerPicture_.LoadImageFromFile(path)) peerPicture_.LoadImageFromResource(kDefaultPicture, "PNG");
  if (QWidget* widget = peerPicture_.Widget()) {
    widget->setToolTip(QString::fromStdString(::FormatTranslatedString(680, "Display picture for %s", userName.c_str())));
  }
  peerPicture_.Invalidate();
  peerPicture_.Show(true);
}

void CChatDlg::LoadMyPicture() {
  if (!ownPicture_.HasWindow()) return;
  // The empty name asks for the user's own picture.
  const std::string path = options_.picturePath ? options_.picturePath("") : std::string();
  if (path.empty() || !ownPicture_.LoadImageFromFile(path)) ownPicture_.LoadImageFromResource(kDefaultPicture, "PNG");
  ownPicture_.Invalidate();
  ownPicture_.Show(true);
}

}  // namespace Zorv::Views
