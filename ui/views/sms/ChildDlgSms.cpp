/*
 * Runs the SMS pane as a thin layer between its controls and the model. OnCommand hands the user's
 * edits and clicks to the model, and Refresh writes the model's state back into the controls, with
 * updating_ set so that its own writes are not taken for edits. Requests for verified numbers and
 * for adding a number are answered on the engine thread; those callbacks only clear the pending
 * handle and post a message, and OnMessage passes the answer to the model on the GUI thread. The
 * pending handles are started and cancelled under the framework lock.
 */
#include "ui/views/sms/ChildDlgSms.h"

#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/LocalTime.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/controls/SkinDateTimePicker.h"
#include "ui/skin/controls/SkinEditW.h"

namespace Zorv::Views {

using namespace Ui;
namespace US = Session::Outbound::ConnectionServer::UserServer;

namespace {

// Null for a missing widget as well as for one of another class, so each caller checks the result.
QDateTimeEdit* PickerOf(QWidget* widget) { return qobject_cast<QDateTimeEdit*>(widget); }

constexpr int kTooltipControls[] = {Sms::kCallerIds, Sms::kRecipients, Sms::kPhonebook, Sms::kText, Sms::kNow,
                                    Sms::kLater,     Sms::kSend,       Sms::kNowLabel,  Sms::kLaterLabel};

}  // namespace

// The model gets the pane twice, as the window it refreshes and as the host it asks. Most host
// calls are passed straight on to host_, while the two number requests are carried out here.
CChildDlgSms::CChildDlgSms(ISmsPaneHost& host, Engine::CKernel& kernel, App::CSettingsCalvanet& settings,
                           WindowId parent)
    : CSkinDialog(kTemplateId, false, parent),
      host_(host),
      kernel_(kernel),
      model_(*this, *this, settings),
      phoneBookHost_(kernel, {.closeProfileWindow = {},
                                .addMobileContact = [this] { host_.AddMobileContact(); },
                                .listSeparator = [this] { return host_.ListSeparator(); }}) {
  RegisterDateTimePickerClass();
  SetSkinName("Sms");
}

// Cuts every path that could still call into the pane. The reply target goes first because its
// lambda holds this pane; the pending requests are then cancelled and the bus registration removed
// under the framework lock. The bus is only told when OnInitDialog did register.
CChildDlgSms::~CChildDlgSms() {
  if (forwardingReplies_) host_.ForwardAddContactReplies(nullptr);
  Ng::CFrameworkLock lock;
  if (addNumber_ != nullptr) US::AddPhoneNumber::Cancel(addNumber_);
  addNumber_ = nullptr;
  if (verifiedLookup_ != nullptr) verifiedLookup_->Cancel();
  verifiedLookup_ = nullptr;
  if (registered_) kernel_.RegisterNotifyWindow(false, busId_, kStateMessage);
}

bool CChildDlgSms::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  BindSkinControl(kSkinTypeStatic, "sms.st_callerid", Sms::kCallerIdLabel);
  BindSkinControl(kSkinTypeComboBoxV2, "sms.cb_callerid", Sms::kCallerIds);
  BindSkinControl(kSkinTypeStatic, "sms.st_recipient", Sms::kRecipientLabel);
  BindSkinControl(kSkinTypeTextBox, "sms.tb_recipient", Sms::kRecipients);
  BindSkinControl(kSkinTypeButton, "sms.add", Sms::kPhonebook);
  BindSkinControl(kSkinTypeStatic, "sms.st_text", Sms::kTextLabel);
  BindSkinControl(kSkinTypeStaticV2, "sms.st_charsleft", Sms::kCounter);
  // The text is the skin's own edit (no template control), placed where
  // the template would have it until the skin places it.
  if (SkinControlRecord* text = BindSkinControl(kSkinTypeTextBoxW, "sms.tb_text", Sms::kText); text != nullptr) {
    text->window->MoveWindow(MapDialogRect(SRect::FromSize(64, 78, 150, 80)));
    text->window->Show(true);
    // Stays null if the skin supplies another kind of control; Refresh then leaves out the text
    // limit.
    textEdit_ = dynamic_cast<CSkinEditW*>(text->control);
  }
  BindSkinControl(kSkinTypeStatic, "sms.st_timetosend", Sms::kTimeLabel);
  BindSkinControl(kSkinTypeRadio, "sms.rb_now", Sms::kNow);
  BindSkinControl(kSkinTypeStatic, "sms.st_now", Sms::kNowLabel);
  BindSkinControl(kSkinTypeRadio, "sms.rb_later", Sms::kLater);
  BindSkinControl(kSkinTypeStatic, "sms.st_later", Sms::kLaterLabel);
  BindSkinControl(kSkinTypeDateTime, "sms.dt_date", Sms::kDate);
  BindSkinControl(kSkinTypeDateTime, "sms.dt_time", Sms::kTime);
  BindSkinControl(kSkinTypeButton, "sms.send", Sms::kSend);
  BindSkinControl(kSkinTypeStaticV2, "sms.st_currenttime", Sms::kCurrentTime);
  // The two pickers split one moment: this one shows hours and minutes, the other the day.
  // PickedMoment joins them again.
  if (QDateTimeEdit* time = PickerOf(ItemWidget(Sms::kTime)); time != nullptr) {
    time->setCalendarPopup(false);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
  }
  if (QDateTimeEdit* date = PickerOf(ItemWidget(Sms::kDate)); date != nullptr) {
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  CheckButton(Sms::kNow, true);
  CheckButton(Sms::kLater, false);
  for (int id : kTooltipControls) SetToolTip(GetItem(id), model_.TooltipText(id));
  {
    Ng::CFrameworkLock lock;
    // The bus id has to be set before the dialog is created; without it the pane is not registered
    // here and gets no connection states. The flag prevents a second registration and tells the
    // destructor to undo this one.
    if (!registered_ && busId_ != Engine::kNoWindow) {
      kernel_.RegisterNotifyWindow(true, busId_, kStateMessage);
      registered_ = true;
    }
  }
  // Comes last, when the controls are bound and the pickers have their formats, so a Refresh from
  // the model finds them ready.
  model_.Init();
  return true;
}

// Compares whole minutes, the finest unit the pickers show: 120 and 179 seconds both give minute
// 2, so the picker is left alone, while 180 gives minute 3 and is written. This keeps a refresh
// from resetting a picker the user is working in.
void CChildDlgSms::SetPicker(int controlId, int64_t moment) {
  QDateTimeEdit* picker = PickerOf(ItemWidget(controlId));
  if (picker == nullptr) return;
  const QDateTime wanted = QDateTime::fromSecsSinceEpoch(moment);
  if (picker->dateTime().toSecsSinceEpoch() / 60 != moment / 60) picker->setDateTime(wanted);
}

// Takes the day from one picker and the time from the other, in local time, with the seconds set
// to zero: 14:35:48 becomes 14:35:00. If either picker is missing, the model's current time is
// returned, so nothing changes.
int64_t CChildDlgSms::PickedMoment() {
  QDateTimeEdit* date = PickerOf(ItemWidget(Sms::kDate));
  QDateTimeEdit* time = PickerOf(ItemWidget(Sms::kTime));
  if (date == nullptr || time == nullptr) return model_.State().scheduleTime;
  const QDateTime moment(date->date(), QTime(time->time().hour(), time->time().minute(), 0));
  return moment.toSecsSinceEpoch();
}

// May be called before the window exists and then does nothing. Nothing between setting and
// clearing updating_ may return early, or OnCommand would go on ignoring the user.
void CChildDlgSms::Refresh() {
  if (GetId() == kNoWindow) return;
  const SSmsPaneState& state = model_.State();
  updating_ = true;
  CComboBox ids(GetItem(Sms::kCallerIds));
  ids.ResetContent();
  for (const std::string& id : state.callerIds) ids.AddString(id);
  // This and the next two fields are written only when they differ, so that a refresh caused by
  // typing does not replace the text under the cursor.
  if (GetItemText(Sms::kCallerIds) != state.callerId) SetItemText(Sms::kCallerIds, state.callerId);
  if (GetItemText(Sms::kRecipients) != state.recipients) SetItemText(Sms::kRecipients, state.recipients);
  if (GetItemText(Sms::kText) != state.text) SetItemText(Sms::kText, state.text);
  // A limit of 0 in the state means none was given, and the edit's default applies.
  if (textEdit_ != nullptr) textEdit_->SetLimitText(state.textLimit != 0 ? static_cast<int>(state.textLimit) : CSkinEditW::kDefaultLimit);
  SetItemText(Sms::kCounter, state.counter);
  CheckButton(Sms::kNow, !state.later);
  CheckButton(Sms::kLater, state.later);
  ShowItem(Sms::kCurrentTime, !state.currentTime.empty());
  if (!state.currentTime.empty()) SetItemText(Sms::kCurrentTime, state.currentTime);
  for (int id : {Sms::kDate, Sms::kTime}) {
    if (QDateTimeEdit* picker = PickerOf(ItemWidget(id)); picker != nullptr) {
      // The range is set before the value, because Qt holds a picker's value within its range and
      // a stale range could alter the new moment. Only the date picker gets the real limits; the
      // time picker's minimum is the epoch, since just its hour and minute are used.
      picker->setMinimumDateTime(QDateTime::fromSecsSinceEpoch(id == Sms::kDate ? state.earliest : 0));
      if (id == Sms::kDate) picker->setMaximumDateTime(QDateTime::fromSecsSinceEpoch(state.latest));
    }
    SetPicker(id, state.scheduleTime);
    EnableItem(id, state.pickersEnabled);
  }
  EnableItem(Sms::kSend, state.sendEnabled);
  updating_ = false;
}

void CChildDlgSms::SetTimer(bool on) {
  if (!HasWindow()) return;
  if (on) {
    // Qualified because this class's one-argument SetTimer hides the base window's.
    CWindow::SetTimer(Sms::kTimer, Sms::kTimerMs);
  } else {
    KillTimer(Sms::kTimer);
  }
}

void CChildDlgSms::OnTimer(uint32_t timerId) {
  if (timerId == Sms::kTimer) model_.OnTimer();
}

// Changes that arrive while Refresh fills the controls are swallowed. Edits, the sender list and
// the pickers count as handled whatever the code, the buttons only when clicked; everything else
// goes to the base dialog.
bool CChildDlgSms::OnCommand(int controlId, int code, WindowId from) {
  if (updating_) return true;
  switch (controlId) {
    case Sms::kRecipients:
      if (code == kNotifyEditChange) model_.OnRecipientsEdited(GetItemText(Sms::kRecipients));
      return true;
    case Sms::kText:
      if (code == kNotifyEditChange) model_.OnTextEdited(GetItemText(Sms::kText));
      return true;
    case Sms::kCallerIds:
      if (code == kNotifyComboEditChange) model_.OnCallerIdEdited(GetItemText(Sms::kCallerIds));
      if (code == kNotifySelChange) {
        const int chosen = CComboBox(GetItem(Sms::kCallerIds)).GetCurSel();
        // With no selection the index is negative, and the cast to size_t would turn it into a
        // huge one.
        if (chosen >= 0) model_.OnCallerIdChosen(static_cast<size_t>(chosen));
      }
      return true;
    case Sms::kDate:
    case Sms::kTime:
      if (code == kNotifyDateTimeChange) model_.OnScheduleEdited(PickedMoment());
      return true;
    default: break;
  }
  if (code == kNotifyClicked) {
    switch (controlId) {
      case Sms::kSend: model_.OnSend(); return true;
      case Sms::kNow: model_.OnNow(); return true;
      case Sms::kLater: model_.OnLater(); return true;
      case Sms::kPhonebook: ShowPhoneBook(); return true;
      default: break;
    }
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

// The picker is built on first use and kept, so later calls only reset its step, refill it and
// show it. Its target lambda captures the pane, which owns the picker.
void CChildDlgSms::ShowPhoneBook() {
  if (phoneBook_ == nullptr) {
    phoneBook_ = std::make_unique<CImportContactsDlg>(phoneBookHost_, GetId());
    phoneBook_->SetSmsTarget([this](const std::string& numbers) {
      // Nothing checked adds no empty line to the recipients.
      if (!numbers.empty()) model_.OnNumbersPicked(numbers);
    });
  }
  phoneBook_->ShowStep(EImportMode::SmsContacts);
  // A contact the user adds from the picker ("Add (mobile) Contact") joins it.
  host_.ForwardAddContactReplies([this](uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) {
    OnContactAddReply(wParam, std::move(reply));
  });
  // Tells the destructor that the host holds a callback into this pane and has to be given an
  // empty one.
  forwardingReplies_ = true;
  phoneBook_->FillSmsNumbers(true, "", "");
  phoneBook_->Show();
}

// Only the low word of wParam has to be zero: 0x00030000 can count as answered, 0x00030001 cannot.
// The added user is put into the picker only while it is visible, one entry for each mobile
// number, under the user name if there is no display name.
void CChildDlgSms::OnContactAddReply(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) {
  using M = CVoipSignalingMessageV2;
  const bool answered = (wParam & 0xFFFF) == 0 && reply != nullptr && reply->IsPresent(M::ieResultV1) &&
                        reply->m_tResultV1.result == kAddedResult;
  if (answered && phoneBook_ != nullptr && phoneBook_->IsVisible() && reply->IsPresent(M::ieUserInfoV2)) {
    const IEUserInfoV2& user = reply->m_tUserInfoV2;
    const std::string& name = user.displayname.empty() ? user.username : user.displayname;
    for (size_t slot = 0; slot < user.phonenr.size(); ++slot) {
      if (user.phonenrtype[slot] == LegacyEnums::pntMobile) phoneBook_->FillSmsNumbers(false, name, user.phonenr[slot]);
    }
  }
  // Done for every reply, failed ones too, and last, because user and name above refer into the
  // reply that is moved away here.
  host_.OnContactAdded(wParam, std::move(reply));
}

// Puts the focus where the user would go on: the recipients while they are empty, otherwise the
// text.
void CChildDlgSms::OnShowWindow(bool show) {
  CSkinDialog::OnShowWindow(show);
  if (!show) return;
  const WindowId target = GetItem(model_.State().recipients.empty() ? Sms::kRecipients : Sms::kText);
  if (QWidget* widget = WidgetOf(target); widget != nullptr) widget->setFocus();
}

// ---- the account's verified numbers

bool CChildDlgSms::StartGetVerifiedNumbers() {
  Ng::CFrameworkLock lock;
  // A handle that is set means a lookup is still running, so a second start is refused. The start
  // call below fills in the handle.
  if (verifiedLookup_ != nullptr) return false;
  return Task::Verification::StartGetVerifiedNumbers(kernel_, host_.UserName(), Engine::GetLabelNumber(), this,
                                                     verifiedLookup_);
}

void CChildDlgSms::CancelGetVerifiedNumbers() {
  Ng::CFrameworkLock lock;
  if (verifiedLookup_ != nullptr) verifiedLookup_->Cancel();
  verifiedLookup_ = nullptr;
}

// Clearing the handle lets the next lookup start. The model is not called here, on the engine
// thread; wParam tells OnMessage which answer it is: 1 for numbers, 2 for none, 0 for a failure
// with its text.
void CChildDlgSms::IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) {
  verifiedLookup_ = nullptr;
  PostAppMessage(GetId(), kVerifiedNumbersAnswer, 1, 0, MakePayload(numbers));
}

void CChildDlgSms::IGetVerifiedNumbersNoData() {
  verifiedLookup_ = nullptr;
  PostAppMessage(GetId(), kVerifiedNumbersAnswer, 2, 0);
}

void CChildDlgSms::IGetVerifiedNumbersFailed(const std::string& text) {
  verifiedLookup_ = nullptr;
  PostAppMessage(GetId(), kVerifiedNumbersAnswer, 0, 0, MakePayload(text));
}

// ---- the add-number request

bool CChildDlgSms::StartAddPhoneNumber(const std::string& number) {
  Ng::CFrameworkLock lock;
  if (addNumber_ != nullptr) return false;
  // The context is a plain 0, as the answers are matched by the request reference stored in
  // addNumber_ and ignore the context.
  return US::AddPhoneNumber::Start(this, 0, addNumber_, host_.UserName(), CUserServerMessageNG::EPhoneNrType(3),
                                   number);
}

// Clearing the reference also makes a late answer to the cancelled request fail the comparison in
// the two callbacks below.
void CChildDlgSms::CancelAddPhoneNumber() {
  Ng::CFrameworkLock lock;
  if (addNumber_ != nullptr) US::AddPhoneNumber::Cancel(addNumber_);
  addNumber_ = nullptr;
}

void CChildDlgSms::IAddPhoneNumberSuccess(US::AddPhoneNumber::CAddPhoneNumberRef request, uintptr_t) {
  // An answer to a request that was cancelled or replaced is dropped, so it cannot clear or
  // complete the current one.
  if (request != addNumber_) return;
  addNumber_ = nullptr;
  PostAppMessage(GetId(), kAddNumberAnswer, 1, 0);
}

void CChildDlgSms::IAddPhoneNumberFailed(US::AddPhoneNumber::CAddPhoneNumberRef request, uintptr_t,
                                         const std::string& text) {
  if (request != addNumber_) return;
  addNumber_ = nullptr;
  PostAppMessage(GetId(), kAddNumberAnswer, 0, 0, MakePayload(text));
}

// The GUI-thread end of both requests. An answer without its payload still reaches the model, with
// an empty list or text, so the model is not left waiting.
intptr_t CChildDlgSms::OnMessage(SAppMessage& message) {
  if (message.message == kVerifiedNumbersAnswer) {
    if (message.wParam == 1) {
      const auto* numbers = message.Payload<std::vector<std::string>>();
      model_.IGetVerifiedNumbersSuccess(numbers != nullptr ? *numbers : std::vector<std::string>());
    } else if (message.wParam == 2) {
      model_.IGetVerifiedNumbersNoData();
    } else {
      const std::string* text = message.Payload<std::string>();
      model_.IGetVerifiedNumbersFailed(text != nullptr ? *text : std::string());
    }
    return 1;
  }
  if (message.message == kAddNumberAnswer) {
    if (message.wParam == 1) {
      model_.IAddPhoneNumberSuccess();
    } else {
      const std::string* text = message.Payload<std::string>();
      model_.IAddPhoneNumberFailed(text != nullptr ? *text : std::string());
    }
    return 1;
  }
  return CSkinDialog::OnMessage(message);
}

// Any other message on the bus is ignored; the state travels in wParam and is handed on as a
// signed 32-bit value.
void CChildDlgSms::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == kStateMessage) model_.OnConnectionState(static_cast<int32_t>(notification.wParam));
}

}  // namespace Zorv::Views
