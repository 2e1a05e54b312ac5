/*
 * Shows the account's credit, expiration and contact count, opens the account's web page and shows
 * tips. A click on the link asks the service to accept a GUID; the answer comes back through
 * Receive and leads to the address with that GUID, while timers cover the case that none comes.
 * requestPending_, openWhenReady_, action_ and queryId_ carry the state between these steps. The
 * bus id must be set before the dialog is created, as the registration for connection states
 * happens in OnInitDialog. Each use of the kernel is made under the framework lock.
 */
#include "ui/views/start/ChildDlgStart.h"

#include <QPalette>
#include <QWidget>

#include "app/ProfileKeys.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/QueryText.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Font.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/SkinManager.h"
#include "ui/views/model/AccountPage.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

using namespace Ui;
using M = CVoipSignalingMessageV2;

namespace {

// The low word of a reply's wParam is one of these two.
constexpr uint32_t kReplyNotice = 0;
constexpr uint32_t kTimeoutNotice = 1;
// Pixels the link and the profile button move up while no expiration line has been shown.
constexpr int kShift = 15;

}  // namespace

CChildDlgStart::CChildDlgStart(Engine::CKernel& kernel, CLoginCredentials& credentials, WindowId parent)
    : CSkinDialog(kTemplateId, false, parent), kernel_(kernel), credentials_(credentials) {
  SetSkinName(skinName_);
}

// The timers and the registration belong to the window, so there is nothing to undo without one.
// The kernel must forget the bus id before the receiver is gone.
CChildDlgStart::~CChildDlgStart() {
  if (GetId() != kNoWindow) {
    for (uint32_t timer : {kFreeDayTimer, kUnlimitedTimer, kLogonTimer, kTipTimer}) KillTimer(timer);
    Ng::CFrameworkLock lock;
    if (busId_ != Engine::kNoWindow) kernel_.RegisterNotifyWindow(false, busId_, kStateMessage);
  }
}

bool CChildDlgStart::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  // The headings 1.3 times the dialog's font, half bold.
  QFont heading = StockFont(EStockFont::kDialog);
  // A QFont sized in points reports -1 as its pixel size, so the other unit is scaled then. 20
  // pixels become 26.
  if (heading.pixelSize() > 0) {
    heading.setPixelSize(heading.pixelSize() * 13 / 10);
  } else {
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
  }
  heading.setWeight(QFont::Weight(550));
  for (int id : {kAccountHeading, kContactsHeading}) {
    if (QWidget* widget = ItemWidget(id)) widget->setFont(heading);
  }
  // The profile link: underlined, in blue.
  if (QWidget* profile = ItemWidget(kProfileButton)) {
    QFont font = profile->font();
    font.setUnderline(true);
    profile->setFont(font);
    QPalette palette = profile->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    profile->setPalette(palette);
    profile->setCursor(Qt::PointingHandCursor);
  }
  SetItemText(kContactCount, "");  // until the contacts are counted
  SetItemText(kSubscriptions, "");
  ShowItem(kSubscriptions, false);
  link_.SubclassItem(kAccountLink, GetId());
  tip_.SubclassItem(kTip, GetId());
  tip_.ApplySkin(GetSkinManager(), "skin/view/view/html", "tip");
  tip_.SetCallback(this);
  tip_.Show(false);
  AddSkinControl(kSkinTypeHtml, "tip", &tip_);
  tip_.Show(false);
  {
    Ng::CFrameworkLock lock;
    if (busId_ != Engine::kNoWindow) kernel_.RegisterNotifyWindow(true, busId_, kStateMessage);
  }
  // Cleared before SetAccountAction, which would return early with a request still marked as
  // pending.
  openWhenReady_ = false;
  requestPending_ = false;
  SetAccountAction("", 0);
  ShowAccountInfo(account_, false);
  return true;
}

void CChildDlgStart::SetContactCount(size_t total, size_t online) {
  SetItemText(kContactCount, ::FormatTranslatedString(619, "You have a total of %d contacts (%d online)",
                                                    static_cast<int>(total), static_cast<int>(online)));
}

void CChildDlgStart::ShowAccountInfo(const SAccountValues& account, bool restartTimers,
                                     const SLegacyDateTime* serviceTime) {
  account_ = account;
  // A plain redraw leaves the countdowns alone. A restart first stops both, then starts only those
  // the new values call for: the free days need at least one day left, the unlimited calls an
  // unknown balance.
  if (restartTimers) {
    StopFreeDayTimer();
    KillTimer(kUnlimitedTimer);
    if (account_.freeDaysActive && account_.freeDaysLeft >= 1) StartFreeDayTimer(serviceTime);
    if (!account_.balanceKnown && account_.unlimitedActive) SetTimer(kUnlimitedTimer, kUnlimitedMs);
  }
  const SStartPageTexts texts = StartPageTextsOf(account_);
  SetItemText(kCredit, texts.credit);
  SetItemText(kExpiration, texts.expiration);
  // Set here and not cleared by a later empty text, so the line keeps its room once it has been
  // used.
  if (!texts.expiration.empty()) expirationShown_ = true;
  Layout();
}

// The first free day ends with the service's day, every later one a day on.
void CChildDlgStart::StartFreeDayTimer(const SLegacyDateTime* serviceTime) {
  // Qualified because the member function of the same name hides the free one.
  freeDayMs_ = Views::FreeDayTimerMs(serviceTime);
  // 0 also stands for a timer that could not be set, so the value tells whether the countdown
  // runs.
  if (!SetTimer(kFreeDayTimer, freeDayMs_)) freeDayMs_ = 0;
}

void CChildDlgStart::StopFreeDayTimer() {
  KillTimer(kFreeDayTimer);
  freeDayMs_ = 0;
}

void CChildDlgStart::Layout() {
  int move = 0;
  // shifted_ keeps repeated calls from moving the controls again. Without an expiration the first
  // call moves them up by 15 and the next ones do nothing; when the line appears they go back down
  // by 15.
  if (!expirationShown_ && !shifted_) {
    move = -kShift;
    shifted_ = true;
  } else if (expirationShown_ && shifted_) {
    move = kShift;
    shifted_ = false;
  }
  if (move != 0) {
    for (int id : {kAccountLink, kProfileButton}) {
      if (QWidget* widget = ItemWidget(id)) widget->move(widget->x(), widget->y() + move);
    }
  }
  Invalidate();
}

void CChildDlgStart::OnTimer(uint32_t id) {
  switch (id) {
    case kFreeDayTimer:
      // Stopped and set anew, since the first interval may be shorter than the day that follows.
      StopFreeDayTimer();
      if (account_.freeDaysActive) {
        --account_.freeDaysLeft;
        ShowAccountInfo(account_, false);
      }
      StartFreeDayTimer(nullptr);
      break;
    case kUnlimitedTimer:
      if (account_.unlimitedActive) {
        // Each tick takes off 30 seconds: 45 goes to 15, then to -15, which is set to 0 and ends
        // the timer.
        account_.unlimitedSecondsLeft -= kUnlimitedMs / 1000;
        if (account_.unlimitedSecondsLeft < 0) {
          account_.unlimitedSecondsLeft = 0;
          KillTimer(kUnlimitedTimer);
        }
      }
      ShowAccountInfo(account_, false);
      break;
    case kTipTimer:
      KillTimer(kTipTimer);
      ShowNextTip();
      break;
    case kLogonTimer:
      // The GUID's registration took too long: the link goes to the plain page.
      link_.SetURL(PlainAddress());
      // With both marks cleared the user can click again, and an answer that still comes in only
      // updates the link without opening a page.
      requestPending_ = false;
      openWhenReady_ = false;
      KillTimer(kLogonTimer);
      break;
    default: break;
  }
  CSkinDialog::OnTimer(id);
}

std::string CChildDlgStart::PlainAddress() {
  Ng::CFrameworkLock lock;
  if (kernel_.IsLoggedOn()) {
    return Engine::GetWwwBaseUrl() + "/myaccount/?username=" + EncodeQueryValue(credentials_.GetUsername());
  }
  return Engine::GetWwwBaseUrl() + "/myaccount";
}

void CChildDlgStart::SetAccountAction(const std::string&, uint32_t action) {
  link_.SetNotifyParent(true);
  bool loggedOn = false;
  {
    Ng::CFrameworkLock lock;
    loggedOn = kernel_.IsLoggedOn();
  }
  link_.SetURL(PlainAddress());
  if (!loggedOn) {
    requestPending_ = false;
    return;
  }
  // An open request keeps the action it was started with; a new one is not taken over until the
  // answer is in.
  if (requestPending_) return;
  action_ = action;
  // Recorded at once when no page is waiting to open; otherwise the action goes out with that
  // page's address.
  if (!openWhenReady_ && action_ != 0) RecordAction(action_);
}

// Records nothing for an action without a name or when there is no user key to file it under.
void CChildDlgStart::RecordAction(uint32_t action) {
  const char* name = AccountActionName(action);
  if (name == nullptr || *name == '\0') return;
  const std::string user = App::UserKeyName(credentials_.GetUsername());
  if (user.empty()) return;
  const std::string section = user + "\\AutoLogon";
  // The low balance and the free calls' end are told once; the others each time.
  const bool once = action == kActionLowBalance || action == kActionMaxFreeCalls;
  if (once && Ng::AppRegGetInt(section, name, 0) != 0) return;
  Ng::AppRegWriteInt(section, name, 1);
}

bool CChildDlgStart::StartLogonToMyAccount() {
  Ng::CFrameworkLock lock;
  if (!kernel_.IsLoggedOn()) return false;
  std::string guid;
  // Both checks come before guid_ is replaced, so a pending request keeps the GUID it was sent
  // with. SetAccountAction turns the link's notification on again.
  if (!kernel_.CreateGuidString(guid) || requestPending_) {
    link_.SetNotifyParent(false);
    return false;
  }
  guid_ = guid;
  requestPending_ = true;
  M message;
  message.m_tHeader.messagetype = M::mtLogonToMyAccount;
  message.m_tGuidV1.Text = guid_;
  message.SetPresent(M::ieGuidV1);
  link_.SetNotifyParent(true);
  // StartRequest fills in the id, by which the answer is matched later.
  queryId_ = 0;
  if (!kernel_.StartRequest(busId_, kReplyMessage, queryId_, message, kLogonRequestMs, -1)) {
    // Nothing went out, so no answer clears the mark.
    ZORV_TRACE("CChildDlgStart::StartLogonToMyAccount - the request was not sent");
    requestPending_ = false;
    queryId_ = 0;
    return false;
  }
  // At 7 seconds this runs out after the request's own 5, so it is the fallback for when neither
  // an answer nor a time-out notice has ended the wait.
  SetTimer(kLogonTimer, kLogonTimerMs);
  return true;
}

void CChildDlgStart::OnAccountLinkClicked() {
  ZORV_TRACE("%s", "CChildDlgStart::OnAccountLinkClicked");
  // Set before the request starts, because the page is opened by the answer. If no request goes
  // out, the link's present address is opened right away and the mark is taken back.
  openWhenReady_ = true;
  action_ = 0;
  if (StartLogonToMyAccount()) return;
  Open(link_.GetURL());
  openWhenReady_ = false;
}

void CChildDlgStart::OnLogonToMyAccountReply(uint32_t wParam, const M* reply) {
  // The query id is in the high word and the kind in the low one: 0x00120001 is the time-out of
  // query 18. Answers to any other query than the latest are dropped.
  const auto query = static_cast<uint16_t>(wParam >> 16);
  const uint32_t kind = wParam & 0xFFFF;
  if (query != queryId_) return;
  requestPending_ = false;
  if (kind == kReplyNotice) {
    if (reply == nullptr || reply->m_tHeader.messagetype != M::mtLogonToMyAccountResponse) return;
    {
      Ng::CFrameworkLock lock;
      kernel_.StopRequest(query);
    }
    // With another result no page opens here, and the logon timer, still running, sets the plain
    // address.
    if (reply->IsPresent(M::ieResultV1) && reply->m_tResultV1.result == 1) {
      KillTimer(kLogonTimer);
      OpenAccountPage();
    }
  } else if (kind == kTimeoutNotice) {
    KillTimer(kLogonTimer);
    // Cleared before OpenAccountPage, which then sets the link's address but opens nothing.
    openWhenReady_ = false;
    if (queryId_ != 0) {
      Ng::CFrameworkLock lock;
      kernel_.StopRequest(queryId_);
    }
    queryId_ = 0;
    OpenAccountPage();
  }
}

void CChildDlgStart::OpenAccountPage() {
  bool loggedOn = false;
  {
    Ng::CFrameworkLock lock;
    loggedOn = kernel_.IsLoggedOn();
  }
  if (loggedOn) {
    link_.SetURL(Engine::GetAutoLogonUrl() + "?username=" + EncodeQueryValue(credentials_.GetUsername()) +
                 "&guid=" + EncodeQueryValue(guid_) + "&actionid=" + std::to_string(action_));
  } else {
    link_.SetURL(Engine::GetWwwBaseUrl() + "/myaccount");
  }
  // With a page waiting, the action is not recorded, since it travels in the address as actionid.
  if (!openWhenReady_ && action_ != 0) {
    RecordAction(action_);
  } else if (openWhenReady_) {
    openWhenReady_ = false;
    Open(link_.GetURL());
  }
}

void CChildDlgStart::Open(const std::string& url) {
  if (openUrl_) {
    openUrl_(url);
  } else {
    OpenUrlWithLanguageCode(url);
  }
}

intptr_t CChildDlgStart::OnMessage(SAppMessage& message) {
  if (message.message == kLinkClickedMessage && static_cast<int>(message.wParam) == kAccountLink) {
    OnAccountLinkClicked();
    return 1;
  }
  return CSkinDialog::OnMessage(message);
}

bool CChildDlgStart::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kProfileButton && code == kNotifyClicked) {
    if (showProfile_) showProfile_();
    return true;
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

// ---- Tips ----

void CChildDlgStart::OnConnectionState(uint32_t state) {
  if (state == Engine::LOGGED_ON) {
    tips_.SetUser(credentials_.GetUsername());
    tips_.RemoveAllTips();
    // It points at a tip in tips_, which has just been emptied.
    shownTip_ = nullptr;
    tips_.AddTip(kTipImportContacts, "<a href=import outlook contacts>Import contacts from outlook</a><br>");
    // The first tip shows after a minute, and only if one is still unread.
    if (tips_.FindFirstUnreadTip() != nullptr) SetTimer(kTipTimer, kTipMs);
    return;
  }
  // Any state but LOGGED_ON ends the tips, including one that is on show.
  KillTimer(kTipTimer);
  shownTip_ = nullptr;
  tips_.RemoveAllTips();
  if (tip_.HasWindow()) tip_.Show(false);
}

void CChildDlgStart::ShowNextTip() {
  bool loggedOn = false;
  {
    Ng::CFrameworkLock lock;
    loggedOn = kernel_.IsLoggedOn();
  }
  if (!tip_.IsSkinEnabled() || !loggedOn) return;
  CTip* tip = tips_.FindFirstUnreadTip();
  if (tip == nullptr) return;
  // Remembered so that closing the box can mark this tip as read.
  shownTip_ = tip;
  tip_.SetText(tip->Text());
  tip_.Show(true);
}

void CChildDlgStart::OnSkinHtmlClose(CSkinHtml*) {
  if (shownTip_ != nullptr) shownTip_->SetRead(true);
  shownTip_ = nullptr;
  // The next unread tip waits another minute. A closed tip counts as read, so with a single tip
  // nothing more is shown.
  if (tips_.FindFirstUnreadTip() != nullptr) SetTimer(kTipTimer, kTipMs);
}

void CChildDlgStart::OnSkinHtmlLink(CSkinHtml* html, const std::string& url) {
  if (html == &tip_ && url == "import outlook contacts" && importContacts_) importContacts_();
}

// wParam depends on the message: the connection state for one, query id and kind for the other.
// The payload is only lent to the handler, which checks it for null.
void CChildDlgStart::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == kStateMessage) {
    OnConnectionState(notification.wParam);
    return;
  }
  if (notification.message != kReplyMessage) return;
  OnLogonToMyAccountReply(notification.wParam, Engine::PayloadValue<M>(notification.payload.get()));
}

}  // namespace Zorv::Views
