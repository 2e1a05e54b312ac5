// The main window's keys on the window layer (app/MainKeys.h decides): a
// look at every key the desktop hands the main window before its controls
// see it, turned into the virtual-key codes the rules speak, with
// the place it goes to (the dial field, the country-history combo, a text
// field that keeps its keys, anything else); and the global hot keys where
// the session has an X server (GlobalHotKeys.h), their presses read as they
// arrive on the X connection.
//
//   CMainKeyInput input(window.TopWidget(), dialField, countryHistory, actions);
//
// "Dial the selected text" reads the selection the desktop keeps for the
// middle button (X11's primary selection), which is what the user marked in
// any program, instead of sending that program a copy command.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainKeys.h"

class QSocketNotifier;
class QWidget;
class QWindow;

namespace Zorv::App {

class CGlobalHotKeys;

// What the keys do in the window.
struct SMainKeyActions {
  std::function<void()> nextTab, previousTab;
  std::function<int()> currentTab;
  std::function<void()> addContact;
  std::function<void(char)> dialKey;
  std::function<bool()> offHookEnabled, onHookEnabled;
  std::function<void()> pressOffHook, pressOnHook;
  std::function<std::string()> getDialText;
  std::function<void(const std::string&)> setDialText;
  std::function<void(char)> appendDialChar;
  std::function<void()> dialTextBackspace;
  std::function<void()> bringToFront;
  std::function<void(const std::string&)> dialNumber;
  std::function<void(const std::string&)> hangup;
  std::function<std::vector<int>()> activeCallIds;
  std::function<bool(int)> isRingingInbound;
  std::function<void(int)> answerCall;
  // The history pane's list (its widget takes Delete), its Delete command
  // and its Up and Down keys (the virtual key).
  std::function<QWidget*()> historyList;
  std::function<void()> historyDelete;
  // The contacts pane's Delete key: true when it deleted something.
  std::function<bool()> contactsDelete;
  std::function<void(uint32_t)> historyKey;
};

class CMainKeyInput final : public QObject, private IMainKeysHost {
 public:
  // `window`: the main window's top widget; `dialField`: its combo box;
  // `countryHistory`: the country-history combo (or none).
  CMainKeyInput(QWidget* window, QWidget* dialField, QWidget* countryHistory, SMainKeyActions actions);
  ~CMainKeyInput() override;
  CMainKeyInput(const CMainKeyInput&) = delete;
  CMainKeyInput& operator=(const CMainKeyInput&) = delete;

  // Grabs (or gives up) the global hot keys as the settings say; false when
  // the desktop offers none or refused one.
  bool RegisterHotKeys(const SUserSettings& settings);
  bool HotKeysAvailable() const;
  CMainKeys& Keys() { return keys_; }
  // A character or key code another program sent to the window.
  bool HandleApiChar(uint32_t code);

  // A key of the window's: the virtual-key code of a Qt key (0 for others)
  // and whether Shift counts (the keyboard's "#" is Shift+3).
  static uint32_t VirtualKeyOf(int qtKey, bool keypad, bool& shift);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EKeyTarget TargetOf(QWidget* widget) const;
  void OnHotKeysReadable();

  // IMainKeysHost
  bool PassToOverlay() override { return false; }
  void UpdateDataFromControls() override {}
  void ShowNextTab() override { actions_.nextTab(); }
  void ShowPreviousTab() override { actions_.previousTab(); }
  bool IsContactsViewVisible() override;
  bool IsHistoryViewVisible() override;
  void AddContactFromContactsView() override { actions_.addContact(); }
  bool DeleteInContactList() override;
  void DeleteInHistoryList() override;
  void PostKeyToContactList(uint32_t key) override;
  void PostKeyToHistoryList(uint32_t key) override;
  void PlayDTMF(char key) override { actions_.dialKey(key); }
  bool IsOffHookEnabled() override { return actions_.offHookEnabled(); }
  void PressOffHook() override { actions_.pressOffHook(); }
  bool IsOnHookEnabled() override { return actions_.onHookEnabled(); }
  void PressOnHook() override { actions_.pressOnHook(); }
  std::string GetDialText() override { return actions_.getDialText(); }
  void SetDialText(const std::string& text) override { actions_.setDialText(text); }
  void AppendDialChar(char character) override { actions_.appendDialChar(character); }
  void DialTextBackspace() override { actions_.dialTextBackspace(); }
  void Beep(uint32_t frequency, uint32_t ms) override;
  bool TakeForegroundSelection(std::string& text) override;
  void BringToFront() override { actions_.bringToFront(); }
  void DialNumber(const std::string& text) override { actions_.dialNumber(text); }
  void Hangup(const std::string& reason) override { actions_.hangup(reason); }
  std::vector<int> ActiveCallIds() override { return actions_.activeCallIds(); }
  bool IsRingingInbound(int callId) override { return actions_.isRingingInbound(callId); }
  void AnswerCall(int callId) override { actions_.answerCall(callId); }
  void FocusDialField() override;

  QPointer<QWidget> window_;
  QPointer<QWindow> windowHandle_;
  QPointer<QWidget> dialField_;
  QPointer<QWidget> countryHistory_;
  SMainKeyActions actions_;
  CMainKeys keys_{*this};
  std::unique_ptr<CGlobalHotKeys> hotKeys_;
  std::unique_ptr<QSocketNotifier> hotKeysReadable_;
};

}  // namespace Zorv::App
