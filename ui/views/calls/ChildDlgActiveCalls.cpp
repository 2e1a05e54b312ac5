/*
 * Connects the active-calls dialog's controls to a CActiveCallsModel and leaves the decisions to
 * it. Menu commands, the volume slider, right clicks, timer ticks and the disclaimer message are
 * passed on to the model, which calls back to show the menu, set the meters or run their timer.
 * The list control shares the model's row list. Creation comes in two steps: the constructor links
 * list and model, and OnInitDialog attaches them to the template's windows.
 */
#include "ui/views/calls/ChildDlgActiveCalls.h"

#include "engine/brand/TranslatedStrings.h"
#include "ui/platform/Menu.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/Resources.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/MyHyperLink.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = ActiveCalls;

// The model needs the list when it is built, so the list starts without a model and gets its rows'
// model here. The list's window class has to be registered before the dialog is created, because
// the template places a control of that class.
CChildDlgActiveCalls::CChildDlgActiveCalls(IViewsHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                                           WindowId parent)
    : CSkinDialog(kTemplateId, false, parent), list_(*this), model_(*this, list_, host, kernel, credentials) {
  list_.SetModel(&model_.List());
  CActiveCallListCtrl::RegisterClass();
}

CChildDlgActiveCalls::~CChildDlgActiveCalls() = default;

bool CChildDlgActiveCalls::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  // The list takes over the template's window first and is then entered under its skin id and
  // given the skin's look.
  list_.SubclassItem(Id::kList, GetId());
  AddSkinControl(kSkinTypeActiveCallList, "ActiveCallList", &list_);
  list_.LoadSkin(GetSkinManager());
  speakerMeter_ = BindMeter("SpeakerLevel", Id::kSpeakerMeter, ownSpeakerMeter_);
  micMeter_ = BindMeter("MicLevel", Id::kMicMeter, ownMicMeter_);
  BindSkinControl(kSkinTypeSlider, "ActiveCalls.Volume", Id::kVolume);
  SetRangeOf(GetItem(Id::kVolume), 0, 100);
  SetTimer(CActiveCallsModel::kLevelTimer, CActiveCallsModel::kLevelMs);
  return true;
}

// Prefers the skin's meter and otherwise attaches `own` to the same control. Whichever is used
// gets the model's range and starts at its minimum, an empty bar. The result is null if neither
// could be bound.
CSkinProgressCtrl* CChildDlgActiveCalls::BindMeter(const char* skinId, int controlId, CSkinProgressCtrl& own) {
  CSkinProgressCtrl* meter = nullptr;
  if (BindSkinControl(kSkinTypeProgress, skinId, controlId) != nullptr) {
    // The cast gives null if the control under this id is of another class, which leads to the
    // fallback too.
    meter = dynamic_cast<CSkinProgressCtrl*>(GetSkinControl(skinId));
  }
  // Without the skin's meter class the pane's own meter takes the
  // template's bar over.
  if (meter == nullptr && own.SubclassItem(controlId, GetId())) meter = &own;
  if (meter != nullptr) {
    meter->SetRange(CActiveCallsModel::kMeterMinimum, CActiveCallsModel::kMeterMaximum,
                    CActiveCallsModel::kMeterColourChange);
    meter->SetValue(CActiveCallsModel::kMeterMinimum);
  }
  return meter;
}

std::string CChildDlgActiveCalls::CallMenuText(int command) {
  switch (command) {
    case Id::kAnswerCall: return "Answer Call";
    case Id::kEndCall: return "End Call";
    case Id::kHoldCall: return "Hold the Call";
    case Id::kAddToConference: return "Add to conference";
    case Id::kRemoveFromConference: return "Remove from conference";
    default: return std::string();
  }
}

// Shows the entries in the model's order at a screen position and returns the chosen command. A
// command without a text in CallMenuText would give an empty entry.
int CChildDlgActiveCalls::TrackCallMenu(const std::vector<SCallMenuEntry>& entries, int x, int y) {
  CMenu menu;
  for (const SCallMenuEntry& entry : entries) {
    menu.AppendItem(entry.command, CallMenuText(entry.command), entry.checked ? kMenuItemChecked : 0);
  }
  // No owner: the model carries out the command it gets back, once.
  return menu.TrackPopup(SPoint{x, y}, kNoWindow);
}

// Looks at the speaker's meter alone and takes it for both.
bool CChildDlgActiveCalls::AreMetersVisible() {
  const WindowId meter = GetItem(Id::kSpeakerMeter);
  return meter != kNoWindow && IsWindowVisible(meter);
}

void CChildDlgActiveCalls::RunMeterTimer(bool on) {
  if (on) {
    SetTimer(CActiveCallsModel::kLevelTimer, CActiveCallsModel::kLevelMs);
  } else {
    KillTimer(CActiveCallsModel::kLevelTimer);
  }
}

void CChildDlgActiveCalls::SetMeterLevels(int speaker, int microphone) {
  // A meter that could not be bound is null and is passed over.
  if (speakerMeter_ != nullptr) speakerMeter_->SetValue(speaker);
  if (micMeter_ != nullptr) micMeter_->SetValue(microphone);
}

void CChildDlgActiveCalls::OpenUrlWithLanguageCode(const std::string& url) { Ui::OpenUrlWithLanguageCode(url); }

bool CChildDlgActiveCalls::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    case Id::kAnswerCall:
    case Id::kEndCall:
    case Id::kHoldCall:
    case Id::kAddToConference:
    case Id::kRemoveFromConference:
      model_.OnCommand(controlId);
      return true;
    default:
      return CSkinDialog::OnCommand(controlId, code, from);
  }
}

bool CChildDlgActiveCalls::OnNotify(const SNotify& notify) {
  if (notify.controlId == Id::kVolume && notify.code == kNotifyPositionChanged) {
    // The position is read from the slider itself, 0 to 100 as set in OnInitDialog.
    model_.OnVolume(GetPosOf(GetItem(Id::kVolume)));
    return true;
  }
  return CSkinDialog::OnNotify(notify);
}

bool CChildDlgActiveCalls::OnContextMenu(SPoint screenPoint) {
  model_.OnContextMenu(screenPoint.x, screenPoint.y);
  return true;
}

void CChildDlgActiveCalls::OnTimer(uint32_t id) {
  // The model and the base class both see every timer id, so each has to pass over those that are
  // not its own.
  model_.OnTimer(id);
  CSkinDialog::OnTimer(id);
}

void CChildDlgActiveCalls::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == CActiveCallsModel::kDisclaimerMessage) model_.OnDisclaimer();
}

}  // namespace Zorv::Views
