// CMainKeys: what a key does in the main window, without toolkit code —
// digits, "*" and "#" go into the dial field with their key tones, Enter
// dials (or answers), Escape hangs up, Backspace takes the last character
// back, Ctrl+Tab changes the tab, Insert and Delete act on the contacts and
// the history; keys that other programs send through the control interface;
// and the five global hot keys (dial the selected text, dial, hang up,
// answer, go to the dial field).
//
// The window looks at every key before its controls do and tells where the
// key is going (EKeyTarget): text fields where the user types freely
// (the SMS recipients, the direct-call number, the contact list's inner
// windows, the windows excluded by the views) keep their keys.
//
//   CMainKeys keys(host);                                // host: the window
//   if (keys.HandleKeyDown({kVkReturn, false, false, EKeyTarget::kWindow})) return true;
//   keys.OnHotKey(kHotkeyHangup);
//
// Threads: the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/UserSettings.h"

namespace Zorv::App {

// Where a key message goes.
enum class EKeyTarget {
  kWindow,          // the main window or a control that does not type
  kDialEdit,        // the dial field's edit (combo box 1096)
  kCountryHistory,  // the country-history combo
  kKeepsKeys,       // a text field that keeps every key (and excluded windows)
  kContactList,     // the contact list
  kHistoryList,     // the history list
  kOverlay,         // the overlaid dialog
};

struct SKeyDown {
  uint32_t key = 0;  // a virtual-key code
  bool shift = false;
  bool ctrl = false;
  EKeyTarget target = EKeyTarget::kWindow;
};

class IMainKeysHost {
 public:
  virtual ~IMainKeysHost() = default;
  // An overlaid dialog is visible: it gets the key (true), nothing else does.
  virtual bool PassToOverlay() = 0;
  virtual void UpdateDataFromControls() = 0;
  virtual void ShowNextTab() = 0;
  virtual void ShowPreviousTab() = 0;
  virtual bool IsContactsViewVisible() = 0;
  virtual bool IsHistoryViewVisible() = 0;
  virtual void AddContactFromContactsView() = 0;
  // The selected group or contact deleted; false when nothing was.
  virtual bool DeleteInContactList() = 0;
  virtual void DeleteInHistoryList() = 0;
  virtual void PostKeyToContactList(uint32_t key) = 0;
  virtual void PostKeyToHistoryList(uint32_t key) = 0;
  // The key tone (and the digit into a connected call).
  virtual void PlayDTMF(char key) = 0;
  virtual bool IsOffHookEnabled() = 0;
  virtual void PressOffHook() = 0;
  virtual bool IsOnHookEnabled() = 0;
  virtual void PressOnHook() = 0;
  virtual std::string GetDialText() = 0;
  virtual void SetDialText(const std::string& text) = 0;
  virtual void AppendDialChar(char character) = 0;
  virtual void DialTextBackspace() = 0;
  // ---- Hot keys
  virtual void Beep(uint32_t frequency, uint32_t ms) = 0;
  // Has the foreground program copy its selection and gives the
  // clipboard's text; false when the clipboard could not be read.
  virtual bool TakeForegroundSelection(std::string& text) = 0;
  virtual void BringToFront() = 0;
  // Dials the text as a telephone number.
  virtual void DialNumber(const std::string& text) = 0;
  virtual void Hangup(const std::string& reason) = 0;
  // The active-calls view's calls in its order; whether one rings inbound.
  virtual std::vector<int> ActiveCallIds() = 0;
  virtual bool IsRingingInbound(int callId) = 0;
  virtual void AnswerCall(int callId) = 0;
  virtual void FocusDialField() = 0;
};

class CMainKeys {
 public:
  // Virtual-key codes of the keys it knows.
  static constexpr uint32_t kBack = 0x08;
  static constexpr uint32_t kTab = 0x09;
  static constexpr uint32_t kReturn = 0x0D;
  static constexpr uint32_t kEscape = 0x1B;
  static constexpr uint32_t kLeft = 0x25;
  static constexpr uint32_t kUp = 0x26;
  static constexpr uint32_t kRight = 0x27;
  static constexpr uint32_t kDown = 0x28;
  static constexpr uint32_t kInsert = 0x2D;
  static constexpr uint32_t kDelete = 0x2E;
  static constexpr uint32_t kAsterisk = 0x2A;
  static constexpr uint32_t kNumpad0 = 0x60;
  static constexpr uint32_t kMultiply = 0x6A;
  // The selected text dialled by the hot key: at most this many characters.
  static constexpr size_t kSelectionLimit = 128;
  static constexpr uint32_t kHotKeyBeepHz = 1000;
  static constexpr uint32_t kHotKeyBeepMs = 100;

  explicit CMainKeys(IMainKeysHost& host) : host_(host) {}

  // WM_KEYDOWN and WM_SYSKEYDOWN: true when the key was used up here.
  bool HandleKeyDown(const SKeyDown& key);
  // WM_APP + 14: a character or key code another program sent.
  bool HandleApiChar(uint32_t code, EKeyTarget target);
  // WM_HOTKEY with the hot key's id (EHotkey); other ids do nothing.
  void OnHotKey(int id);

  // The key's tone and what it puts into the dial field: '-' (tone) with
  // removal, a digit, '*' or '#'; 0 for none.
  struct SKeyMeaning {
    char tone = 0;
    char character = 0;
    bool removes = false;
  };
  static SKeyMeaning TranslateKey(uint32_t key, bool shift);
  // The clipboard's text as the hot key dials it: its first 128
  // characters, up to the first carriage return, then the first line feed.
  static std::string DialTextFromSelection(const std::string& text);

 private:
  IMainKeysHost& host_;
};

// The hot keys the desktop should grab: each enabled one with a key code
// while hot keys are on at all, by id; the others are given up.
struct SHotkeyGrab {
  int id = 0;
  bool grab = false;
  SHotkey key;
};
std::array<SHotkeyGrab, kHotkeyCount> HotkeysToGrab(const SUserSettings& settings);

}  // namespace Zorv::App
