// The dial field, the tabs, the call buttons with their pause, and the
// small commands of the main window.
#include "app/MainControllerInternal.h"
#include "engine/Kernel.h"
#include "engine/contacts/ContactStore.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr uint32_t kEndNormal = 1;
constexpr uint32_t kExitRestart = 6;

// The text without its last character (a whole UTF-8 sequence).
void DropLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // The loop above has taken off the continuation bytes, and this takes the byte before them. For
  // "a\xC3\xA9" A9 goes in the loop and C3 here, which leaves "a"; for "12" the loop does nothing
  // and the 2 goes. The test covers a text that is empty by now.
  if (!text.empty()) text.pop_back();
}

}  // namespace

// ---- Dial field ----

std::string CMainController::GetDialText() {
  std::string text;
  return views_.view->ReadDialText(text) ? text : std::string();
}

void CMainController::SetDialText(const std::string& text) {
  std::string current;
  // An equal text is not written again, and a field that cannot be read is left alone. The notice
  // below passes false, so attached programs do not hear of changes the client makes itself.
  if (views_.view->ReadDialText(current) && current != text) views_.view->WriteDialText(text);
  NotifyDialText(false);
}

void CMainController::AppendDialChar(char character) { AppendDialText(std::string(1, character)); }

void CMainController::AppendDialText(const std::string& text) {
  std::string current;
  if (views_.view->ReadDialText(current)) views_.view->WriteDialText(current + text);
  NotifyDialText(false);
}

void CMainController::ClearDialText() {
  std::string current;
  if (views_.view->ReadDialText(current) && !current.empty()) views_.view->WriteDialText("");
  NotifyDialText(false);
}

void CMainController::DialTextBackspace() {
  std::string current;
  if (views_.view->ReadDialText(current) && !current.empty()) {
    DropLastCharacter(current);
    views_.view->WriteDialText(current);
  }
  NotifyDialText(false);
}

void CMainController::NotifyDialText(bool report) {
  // Only the user's own edits reach attached programs.
  if (report && views_.control != nullptr) views_.control->NotifyDialText(GetDialText());
}

void CMainController::OnDialTextEdited() {
  // Passing true is what sends the text on to attached programs; the methods above that write the
  // field pass false.
  NotifyDialText(true);
  dialTextChanged_ = true;
}

void CMainController::OnDialSelectionChanged() { dialTextChanged_ = true; }

// ---- Tabs ----

void CMainController::ShowTab(int id) {
  IMainView& view = *views_.view;
  // The two special ids are dealt with before the range checks below, which would turn an id
  // outside the tabs into a real one.
  if (id == Tab::kNone) return;
  if (id == Tab::kHideAll) {
    // Only the panes go. The selected button and currentTab_ stay, so the tab last shown is still
    // known afterwards.
    for (int tab = Tab::kStart; tab <= Tab::kActive; ++tab) {
      if (view.HasTabPane(tab)) view.ShowTabPane(tab, false);
    }
    return;
  }
  if (id == Tab::kStart && !view.SkinHasProperty("show.start")) id = Tab::kContacts;
  // Ids past either end wrap around to the other one.
  if (id > Tab::kActive) id = Tab::kStart;
  if (id < Tab::kStart) id = Tab::kActive;
  for (int tab = Tab::kStart; tab <= Tab::kActive; ++tab) {
    view.SelectTabButton(tab, tab == id);
    // The button is already selected by now, but without a pane there is nothing to show, and
    // currentTab_ keeps its old value.
    if (!view.HasTabPane(tab)) continue;
    if (tab != id) {
      view.ShowTabPane(tab, false);
      continue;
    }
    // The dial pad opens with an empty field. The data is read from the controls afterwards, so it
    // does not keep the text just cleared.
    if (id == Tab::kDialpad) {
      ClearDialText();
      view.UpdateDataFromControls();
    }
    view.ShowTabPane(tab, true);
    currentTab_ = id;
  }
}

void CMainController::OnTabButton(int id) {
  // A tab the user picks cancels the return to the one remembered when the first call began. It is
  // cleared here and not in ShowTab, because the program's own switches go through ShowTab as
  // well.
  returnTab_ = Tab::kNone;
  ShowTab(id);
}

void CMainController::ShowNextTab() {
  int tab = currentTab_;
  do {
    // Steps over tabs whose button is hidden and wraps from the last tab to the first. The loop
    // also ends on coming back to the current tab, so it stops when no other button is visible.
    tab = tab + 1 > Tab::kActive ? Tab::kStart : tab + 1;
  } while (tab != currentTab_ && !views_.view->IsTabButtonVisible(tab));
  ShowTab(tab);
}

void CMainController::ShowPreviousTab() {
  int tab = currentTab_;
  do {
    tab = tab - 1 < Tab::kStart ? Tab::kActive : tab - 1;
  } while (tab != currentTab_ && !views_.view->IsTabButtonVisible(tab));
  ShowTab(tab);
}

void CMainController::BringToFront() {
  ZORV_TRACE("CCalvanetDlg::BringToFront");
  views_.view->BringToFront();
}

// ---- Buttons ----

bool CMainController::CallButtonResting() {
  // The flag tells a real press from the initial value of the time, which could otherwise make the
  // buttons rest before they were ever used.
  return callButtonPressed_ && TickCount() - lastCallButtonPress_ < kCallButtonPauseMs;
}

void CMainController::OnBnClickedButtonOffhook() {
  ZORV_TRACE("CCalvanetDlg::OnBnClickedButtonOffhook");
  if (views_.activeCalls != nullptr) {
    // A ringing call is answered, also while the buttons rest.
    if (const int ringing = views_.activeCalls->GetRingingCallId(); ringing >= 0) return AnswerCall(ringing);
  }
  // A second click within the pause ends here, so a double click does not dial twice.
  if (CallButtonResting()) return;
  lastCallButtonPress_ = TickCount();
  callButtonPressed_ = true;
  // Has to follow the two assignments above, as the resting state is worked out from them.
  UpdateCallButtons();
  // Once they rest no more, the buttons show the state again.
  timers_.Set(kTimerCallButtonRest, kCallButtonPauseMs);
  views_.view->UpdateDataFromControls();
  // A text in the dial field wins over the selection. Only with an empty field, and on the
  // contacts tab, is the selected contact called.
  if (const std::string text = GetDialText(); !text.empty()) {
    Dial1(0, text);
    return;
  }
  std::string name;
  uint32_t kind = 0;
  bool callable = false;
  if (currentTab_ != Tab::kContacts || views_.contacts == nullptr ||
      !views_.contacts->GetSelectedEntry(name, kind, callable)) {
    return;
  }
  CContactRecord contact;
  // The selection gives just a name and a kind. If the store no longer has that contact, the press
  // does nothing more.
  if (Kernel().GetContactStore().FindContact(name, kind, contact)) views_.contacts->CallContact(contact, false, nullptr, false);
}

void CMainController::OnBnClickedButtonDirectcall() {
  ZORV_TRACE("CCalvanetDlg::OnBnClickedButtonDirectcall");
  if (CallButtonResting()) return;
  lastCallButtonPress_ = TickCount();
  callButtonPressed_ = true;
  UpdateCallButtons();
  // Once they rest no more, the buttons show the state again.
  timers_.Set(kTimerCallButtonRest, kCallButtonPauseMs);
  views_.view->UpdateDataFromControls();
  const std::string text = GetDialText();
  std::string name;
  uint32_t kind = 0;
  bool callable = false;
  CContactRecord contact;
  // The order of the conditions counts: GetSelectedEntry fills in the name that is then compared
  // with the dial field, and FindContact fills in the record. The contact is used only when the
  // field holds its name, upper or lower case aside; otherwise the text is dialed as it stands.
  if (currentTab_ == Tab::kContacts && views_.contacts != nullptr &&
      views_.contacts->GetSelectedEntry(name, kind, callable) && Platform::EqualsNoCase(name, text) &&
      Kernel().GetContactStore().FindContact(name, kind, contact)) {
    views_.contacts->CallContact(contact, true, nullptr, false);
    return;
  }
  Dial1(0, text, false, false, nullptr, false, true);
}

void CMainController::OnBnClickedButtonOnhook() {
  Ng::CFrameworkLock lock;
  Hangup("Onhook button pressed", kEndNormal);
}

void CMainController::OnBnClickedButtonOptions() {
  Ng::CFrameworkLock lock;
  ModalLast([&] {
    views_.dialogs->ShowOptions(-1);
    return 0;
  });
}

void CMainController::OnBnClickedButtonLiveupdate() {
  // While the update dialog is open, a further press is ignored and does not open a second one.
  if (views_.dialogs->IsLiveUpdateOpen()) return;
  ModalLast([&] {
    views_.dialogs->ShowLiveUpdate(0, 2);
    return 0;
  });
}

void CMainController::OnBnClickedButtonProfile() { views_.parts->OnPersonalProfile(); }

void CMainController::OnBnClickedButtonAddContact() { views_.parts->ShowAddContactDlg("", "", 0); }

void CMainController::OnRestart() {
  std::string errorName;
  uint32_t errorCode = 0;
  // The client exits only after the restart has been arranged. If that fails it keeps running, and
  // the error's name and code are shown.
  if (views_.shell->RestartApplication(errorName, errorCode)) {
    ExitApplication(kExitRestart, "Client restart request by user", false);
    return;
  }
  const std::string text =
      Platform::Format("Unable to restart the client due to error %s (%u)", errorName.c_str(), errorCode);
  ModalLast([&] { return views_.boxes->MessageBox(text, "", Box::kOk); });
}

void CMainController::OnAbout() {
  ModalLast([&] {
    views_.dialogs->ShowAbout();
    return 0;
  });
}

void CMainController::OnClose() {
  // Closing the window never ends the program; only the exit sequence does.
  views_.view->HideToTray();
}

void CMainController::OnSetCallName(int callId, const std::string* name) {
  Ng::CFrameworkLock lock;
  // Without a name the call keeps the one it has, but its row is drawn anew in either case.
  if (name != nullptr) Kernel().SetCallName(callId, *name);
  if (views_.activeCalls != nullptr) views_.activeCalls->UpdateCall(callId);
}

}  // namespace Zorv::App
