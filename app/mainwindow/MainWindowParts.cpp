#include "app/mainwindow/MainWindowParts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/RingTones.h"
#include "app/mainwindow/AboutDlg.h"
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
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/SkinManager.h"
#include "engine/Kernel.h"
#include "ui/views/calls/SmallCallDialogs.h"
#include "ui/views/dialogs/RelogonDlg.h"
#include "ui/views/update/LiveUpdateDlg.h"

namespace Zorv::App {

namespace {

constexpr const char* kMessageBoxMemory = "MessageBoxMemory";
constexpr const char* kPopupClass = "ZorvTrayPopup";
constexpr int kPopupWidth = 260;
constexpr int kPopupHeight = 90;
constexpr int kEntryHeight = 22;
// The skin's notice picture carries a title band across its top; the texts
// begin below it (a popup without the picture has none).
constexpr int kTitleBand = 30;
constexpr int kPlainTop = 10;
constexpr int kTextMargin = 12;
constexpr int kTextGap = 4;

// A text the program has no resource number for, in the active language.
std::string Tr(const char* english) {
  std::string text = english;
  Ui::TranslateString(text);
  return text;
}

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
  std::fill(password.begin(), password.end(), '\0');
  autoLogon_ = autoLogon;
}

// ---- message boxes

int CMainMessageBoxes::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return Message_Box(owner_, text, caption, style);
}

int CMainMessageBoxes::MessageBoxRemembered(const std::string& text, const std::string& caption, uint32_t style,
                                            const std::string& memory) {
  uint32_t kept = 0;
  if (!memory.empty() && Ng::AppRegReadDWORD(kMessageBoxMemory, memory, kept) && kept != 0) return static_cast<int>(kept);
  Ui::SMessageBoxRequest request = Request(owner_, text, caption, style);
  request.checkText = Tr("Do not show this message again");
  int answer;
  {
    Ng::CFrameworkUnlock unlock;
    answer = Ui::ShowMessageBox(request);
  }
  // A box closed without a choice is not remembered.
  if (request.checked && !memory.empty() && answer != Ui::kIdCancel) {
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

void CTrayPopupWindow::Show(const std::string& text, const std::string& secondLine,
                            const std::vector<ITrayPopups::SEntry>& entries,
                            std::function<void(int entry, bool right)> clicked) {
  text_ = text;
  secondLine_ = secondLine;
  entries_ = entries;
  clicked_ = std::move(clicked);
  if (background_.isNull()) Ui::GetSkinManager().LoadSkinImage("TaskbarWnd.bmp", nullptr, &background_);
  const int width = background_.isNull() ? kPopupWidth : background_.width();
  const int height = std::max(background_.isNull() ? kPopupHeight : background_.height(),
                              kTitleBand + 3 * kEntryHeight + static_cast<int>(entries_.size()) * kEntryHeight);
  // Above the notification area: the free area's bottom right corner.
  QRect area(0, 0, 800, 600);
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) area = screen->availableGeometry();
  const Ui::SRect rect =
      Ui::SRect::FromSize(area.right() - width - 8, area.bottom() - height - 8, width, height);
  if (!HasWindow()) {
    Ui::RegisterCustomWindowClass(kPopupClass);
    if (!CreatePopup(rect, Ui::kPopupFrameless | Ui::kPopupToolWindow | Ui::kPopupTopMost | Ui::kPopupNoActivate,
                     Ui::kNoWindow)) {
      return;
    }
  } else {
    MoveWindow(rect);
  }
  SetPaintsEverything(true);
  Ui::CWindow::Show(true);
  Invalidate();
  SetTimer(kCloseTimer, kShownMs);
}

void CTrayPopupWindow::Close() {
  if (!HasWindow()) return;
  KillTimer(kCloseTimer);
  Ui::CWindow::Show(false);
}

bool CTrayPopupWindow::OnPaint(Ui::CPainter& dc) {
  const Ui::SRect client = GetClientRect();
  if (background_.isNull()) {
    dc.FillSolidRect(client, Ui::Rgb(255, 255, 255));
    dc.FrameRect(client, Ui::Rgb(92, 59, 121));
  } else {
    dc.Qt().drawImage(QRect(0, 0, client.Width(), client.Height()), background_);
  }
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  dc.SetTextColor(Ui::Rgb(40, 36, 48));
  QFont font = Ui::StockFont(Ui::EStockFont::kDefaultGui);
  font.setBold(true);
  dc.SelectFont(font);
  // The bold text takes the lines it needs; what follows goes below it.
  const int top = client.top + (background_.isNull() ? kPlainTop : kTitleBand);
  Ui::SRect text{client.left + kTextMargin, top, client.right - kTextMargin, client.bottom - 6};
  dc.DrawText(text_, text, Ui::kDtWordBreak | Ui::kDtNoPrefix | Ui::kDtCalcRect);
  text.bottom = std::min(text.bottom, client.bottom - 6);
  dc.DrawText(text_, text, Ui::kDtWordBreak | Ui::kDtNoPrefix | Ui::kDtEndEllipsis);
  entriesTop_ = text.bottom + kTextGap;
  dc.SelectFont(Ui::StockFont(Ui::EStockFont::kDefaultGui));
  if (!secondLine_.empty()) {
    Ui::SRect second{client.left + kTextMargin, entriesTop_, client.right - kTextMargin, client.bottom - 6};
    dc.DrawText(secondLine_, second, Ui::kDtWordBreak | Ui::kDtNoPrefix);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Ui::SRect row = Ui::SRect::FromSize(client.left + kTextMargin,
                                              entriesTop_ + static_cast<int>(i) * kEntryHeight,
                                              client.Width() - 2 * kTextMargin, kEntryHeight - 2);
    dc.FillSolidRect(row, Ui::Rgb(236, 232, 242));
    dc.DrawText(entries_[i].label.empty() ? entries_[i].text : entries_[i].label, row,
                Ui::kDtSingleLine | Ui::kDtVCenter | Ui::kDtCenter | Ui::kDtNoPrefix);
  }
  return true;
}

int CTrayPopupWindow::EntryAt(Ui::SPoint point) const {
  const int index = (point.y - entriesTop_) / kEntryHeight;
  return point.y >= entriesTop_ && index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1;
}

bool CTrayPopupWindow::OnMouse(const Ui::SMouseEvent& event) {
  if (event.kind != Ui::EMouseEvent::kUp) return false;
  auto clicked = clicked_;
  const int entry = EntryAt(event.point);
  Close();
  if (clicked) clicked(entry, event.button == Ui::EMouseButton::kRight);
  return true;
}

void CTrayPopupWindow::OnTimer(uint32_t timerId) {
  if (timerId == kCloseTimer) Close();
}

void CMainTrayPopups::ShowText(EPopup popup, const std::string& text, const std::string& secondLine) {
  std::function<void(int, bool)> clicked;
  if (popup == kMissedCalls) {
    clicked = [this](int, bool right) {
      if (missedCalls_) missedCalls_(right);
    };
  } else if (popup == kVoicemail) {
    clicked = [this](int, bool right) {
      if (voicemail_) voicemail_(right);
    };
  }
  windows_[popup].Show(text, secondLine, {}, std::move(clicked));
}

void CMainTrayPopups::Close(EPopup popup) { windows_[popup].Close(); }

bool CMainTrayPopups::IsVisible(EPopup popup) { return windows_[popup].HasWindow() && windows_[popup].IsVisible(); }

void CMainTrayPopups::CreatePopup(const SPopup& popup) {
  const std::vector<SEntry> entries = popup.entries;
  std::function<void(int, bool)> clicked;
  if (popup.reportsClicks) {
    clicked = [this, entries](int entry, bool right) {
      if (right || entry < 0 || !request_) return;
      request_(entries[entry].kind, entries[entry].callId, entries[entry].text);
    };
  }
  created_.Show(popup.text, "", entries, std::move(clicked));
}

void CMainTrayPopups::CloseAll() {
  for (CTrayPopupWindow& window : windows_) window.Close();
  created_.Close();
}

// ---- sounds

void CMainSounds::PlayRing(bool on) {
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
  ZORV_TRACE("CCalvanetDlg - the logon dialog is not built yet");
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
  Engine::CKernel& kernel_;
};

}  // namespace

void CMainDialogs::RunRelogonDialog(uint32_t msToNextAttempt, uint32_t attempt) {
  if (!kernel_ || relogon_ != nullptr) return;
  CRelogonEngine engine(kernel_());
  Views::CRelogonDlg dialog(engine, owner_);
  relogon_ = &dialog;
  dialog.SetNextAttempt(msToNextAttempt, attempt);
  dialog.DoModal();
  relogon_ = nullptr;
}

void CMainDialogs::SetRelogonCountdown(uint32_t msToNextAttempt, uint32_t attempt) {
  if (relogon_ != nullptr) relogon_->SetNextAttempt(msToNextAttempt, attempt);
}

void CMainDialogs::EndRelogonDialog() {
  if (relogon_ != nullptr && relogon_->HasWindow()) relogon_->EndDialog(Ui::kIdOk);
}

bool CMainDialogs::IsLiveUpdateOpen() { return Views::CLiveUpdateDlg::IsShown(); }

// Mode 0: the user's button; otherwise the automatic flow. The value is the
// check's reason.
void CMainDialogs::ShowLiveUpdate(uint32_t mode, uint32_t value) {
  if (liveUpdate_) liveUpdate_(mode != 0, static_cast<int32_t>(value));
}

bool CMainDialogs::RunOwnNumberDialog(std::string& number) {
  Views::CDirectCallNumberDlg ask;
  if (ask.DoModal() != Ui::kIdOk) return false;
  number = ask.number;
  return true;
}

int CMainDialogs::RunApprovalDialog(const CContactRecord& contact) {
  // 1 approves, 2 refuses; 3 (closed) leaves the request for the next logon.
  Views::CApproveContactInDlg ask(owner_);
  ask.contact = contact;
  return ask.DoModal();
}

void CMainDialogs::ShowAccountPage(const std::string& text, uint32_t action) {
  ZORV_TRACE("CCalvanetDlg - the account page is not built yet (%s, %u)", text.c_str(), action);
}

void CMainDialogs::ShowAccountPageForReason(const std::string& text, uint32_t uiCode) {
  ZORV_TRACE("CCalvanetDlg - the account page is not built yet (%s, %u)", text.c_str(), uiCode);
}

void CMainDialogs::ShowOptions(int page) {
  if (options_) options_(page);
}

void CMainDialogs::ShowAbout() {
  ZORV_TRACE("CCalvanetDlg::OnAbout");
  if (about_) return about_();
  CAboutDlg about(Ui::kNoWindow);
  about.DoModal();
}

}  // namespace Zorv::App
