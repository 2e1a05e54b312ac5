// The main window's keys, the keys other programs send and the hot keys,
// as tables over a recording window.
#include "app/MainKeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Zorv::App {
namespace {

using Log = std::vector<std::string>;
using K = CMainKeys;
using T = EKeyTarget;

// Stands in for the window: actions append to one shared log, queries answer from public fields,
// and the dial-text calls change `dialText` without a log entry. A test therefore checks the order
// of actions through `log` and the typed result through `dialText`.
class CRecordingKeysHost final : public IMainKeysHost {
 public:
  // Logs only when the overlay takes the key, so an expected log without "overlay" does not tell
  // whether the question was asked.
  bool PassToOverlay() override {
    if (overlay) log.push_back("overlay");
    return overlay;
  }
  // Leaves no trace, so these tests do not notice when or how often it is called.
  void UpdateDataFromControls() override {}
  void ShowNextTab() override { log.push_back("next tab"); }
  void ShowPreviousTab() override { log.push_back("previous tab"); }
  bool IsContactsViewVisible() override { return contactsVisible; }
  bool IsHistoryViewVisible() override { return historyVisible; }
  void AddContactFromContactsView() override { log.push_back("add contact"); }
  // The request is logged before the answer is given, so a delete that finds nothing selected
  // still leaves its entry.
  bool DeleteInContactList() override {
    log.push_back("delete contact");
    return contactSelected;
  }
  void DeleteInHistoryList() override { log.push_back("delete history"); }
  void PostKeyToContactList(uint32_t key) override { log.push_back("contacts key " + std::to_string(key)); }
  void PostKeyToHistoryList(uint32_t key) override { log.push_back("history key " + std::to_string(key)); }
  void PlayDTMF(char key) override { log.push_back(std::string("tone ") + key); }
  bool IsOffHookEnabled() override { return offHookEnabled; }
  void PressOffHook() override { log.push_back("offhook"); }
  bool IsOnHookEnabled() override { return onHookEnabled; }
  void PressOnHook() override { log.push_back("onhook"); }
  std::string GetDialText() override { return dialText; }
  void SetDialText(const std::string& text) override { dialText = text; }
  void AppendDialChar(char character) override { dialText += character; }
  // `pop_back` on an empty string is undefined behaviour; with the guard an empty field simply
  // stays empty.
  void DialTextBackspace() override {
    if (!dialText.empty()) dialText.pop_back();
  }
  void Beep(uint32_t frequency, uint32_t ms) override {
    log.push_back("beep " + std::to_string(frequency) + " " + std::to_string(ms));
  }
  // "copy" is logged even when the read fails, and `text` is then left as the caller passed it.
  bool TakeForegroundSelection(std::string& text) override {
    log.push_back("copy");
    if (!clipboard) return false;
    text = *clipboard;
    return true;
  }
  void BringToFront() override { log.push_back("front"); }
  void DialNumber(const std::string& text) override { log.push_back("dial " + text); }
  void Hangup(const std::string& reason) override { log.push_back("hangup " + reason); }
  std::vector<int> ActiveCallIds() override { return calls; }
  bool IsRingingInbound(int callId) override { return ringingInbound.count(callId) != 0; }
  void AnswerCall(int callId) override { log.push_back("answer " + std::to_string(callId)); }
  void FocusDialField() override { log.push_back("focus dial"); }

  Log log;
  std::string dialText;
  // The defaults are the permissive ones (a contact selected, both buttons enabled), so a test
  // sets only what it wants to differ.
  bool overlay = false, contactsVisible = false, historyVisible = false, contactSelected = true;
  bool offHookEnabled = true, onHookEnabled = true;
  // No value means the selection cannot be read, which is not the same as a selection that was
  // read and is empty.
  std::optional<std::string> clipboard;
  // A vector, because the order of the calls matters to the answer key; the set below only says
  // which of them ring.
  std::vector<int> calls;
  std::set<int> ringingInbound;
};

// Checks three results per key: whether it was consumed, the dial text and the log. A key can have
// an effect and still not be consumed: '5' in the dial field sounds its tone but returns false,
// and "12" stays as it is because the real field would type the digit itself.
TEST(MainKeys, KeysInTheMainWindowDialWithTheirTones) {
  struct Case {
    const char* name;
    // Filled by position: key code, Shift, Ctrl, target. {K::kTab, true, true, T::kWindow} is thus
    // Ctrl+Shift+Tab in the window.
    SKeyDown key;
    const char* dialBefore;
    bool consumed;
    const char* dialAfter;
    Log log;
  } cases[] = {
      {"a digit anywhere in the window", {'0', false, false, T::kWindow}, "12", true, "120", {"tone 0"}},
      {"a digit in the SMS recipients stays there", {'0', false, false, T::kKeepsKeys}, "12", false, "12", {}},
      {"a digit in the dial field types itself", {'5', false, false, T::kDialEdit}, "12", false, "12", {"tone 5"}},
      {"numeric pad 7", {K::kNumpad0 + 7, false, false, T::kWindow}, "", true, "7", {"tone 7"}},
      {"Shift+8 is a star", {'8', true, false, T::kWindow}, "1", true, "1*", {"tone *"}},
      {"Shift+3 is a hash", {'3', true, false, T::kWindow}, "1", true, "1#", {"tone #"}},
      {"numeric pad star", {K::kMultiply, false, false, T::kWindow}, "", true, "*", {"tone *"}},
      {"Backspace removes with its tone", {K::kBack, false, false, T::kWindow}, "12", true, "1", {"tone -"}},
      {"Backspace sounds even on an empty field", {K::kBack, false, false, T::kWindow}, "", true, "", {"tone -"}},
      {"Enter dials", {K::kReturn, false, false, T::kWindow}, "12", true, "12", {"offhook"}},
      {"Enter in the country combo does not", {K::kReturn, false, false, T::kCountryHistory}, "12", true, "12", {}},
      {"Escape hangs up", {K::kEscape, false, false, T::kWindow}, "", true, "", {"onhook"}},
      {"a letter is left alone", {'A', false, false, T::kWindow}, "1", false, "1", {}},
      {"Ctrl+Tab", {K::kTab, false, true, T::kDialEdit}, "", true, "", {"next tab"}},
      {"Ctrl+Shift+Tab", {K::kTab, true, true, T::kWindow}, "", true, "", {"previous tab"}},
      {"Delete in the history list", {K::kDelete, false, false, T::kHistoryList}, "", true, "", {"delete history"}},
      {"Delete elsewhere", {K::kDelete, false, false, T::kWindow}, "1", false, "1", {}},
  };
  for (const Case& c : cases) {
    // A new host for each case, so neither log entries nor dial text carry over to the next.
    CRecordingKeysHost host;
    CMainKeys keys(host);
    host.dialText = c.dialBefore;
    EXPECT_EQ(keys.HandleKeyDown(c.key), c.consumed) << c.name;
    EXPECT_EQ(host.dialText, c.dialAfter) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
  }
}

// One host runs through all the steps, so the order of the lines matters: visibility, selection
// and log build up from key to key.
TEST(MainKeys, TheContactsViewTakesInsertAndDeleteAndAnOverlayTakesEverything) {
  CRecordingKeysHost host;
  CMainKeys keys(host);
  host.contactsVisible = true;
  EXPECT_TRUE(keys.HandleKeyDown({K::kInsert, false, false, T::kWindow}));
  // With Shift held, Insert is not consumed and adds no second "add contact" to the log below.
  EXPECT_FALSE(keys.HandleKeyDown({K::kInsert, true, false, T::kWindow}));
  EXPECT_TRUE(keys.HandleKeyDown({K::kDelete, false, false, T::kContactList}));
  // Without a selection the delete still reaches the host, which logs it and answers false; the
  // key then counts as not consumed. That is why "delete contact" is expected twice.
  host.contactSelected = false;
  EXPECT_FALSE(keys.HandleKeyDown({K::kDelete, false, false, T::kContactList}));
  // The history list is not asked while the contacts show.
  EXPECT_FALSE(keys.HandleKeyDown({K::kDelete, false, false, T::kHistoryList}));
  EXPECT_EQ(host.log, (Log{"add contact", "delete contact", "delete contact"}));

  host.log.clear();
  host.overlay = true;
  // The overlay is offered the key aimed at the window: it is logged once, returns false and types
  // nothing. The same key coming from the overlay itself is not offered again but dialled as
  // usual, with tone and text.
  EXPECT_FALSE(keys.HandleKeyDown({'1', false, false, T::kWindow}));
  EXPECT_TRUE(keys.HandleKeyDown({'1', false, false, T::kOverlay}));
  EXPECT_EQ(host.log, (Log{"overlay", "tone 1"}));
  EXPECT_EQ(host.dialText, "1");
}

// The codes of a case go to one host in turn, so each sees the text left by the one before. For
// two stars the first finds an empty field and becomes '+', the second finds "+" and stays '*',
// while both sound the star tone.
TEST(MainKeys, ProgramsTypeLettersWithoutTonesAndAStarFirstIsAPlus) {
  struct Case {
    const char* name;
    std::vector<uint32_t> codes;
    const char* dialAfter;
    Log log;
  } cases[] = {
      {"a star into an empty field, then another", {'*', '*'}, "+*", {"tone *", "tone *"}},
      {"digits and letters", {'0', '3', 'a', 'Z'}, "03aZ", {"tone 0", "tone 3"}},
      {"the dot and Backspace remove", {'1', '2', '3', '.', K::kBack}, "1", {"tone 1", "tone 2", "tone 3", "tone -"}},
      {"Enter and Escape press the enabled buttons", {K::kReturn, K::kEscape}, "", {"offhook", "onhook"}},
      {"a sign it does not know", {'#', '+'}, "", {}},
  };
  for (const Case& c : cases) {
    CRecordingKeysHost host;
    CMainKeys keys(host);
    // The return value is not checked here, only the text and the log; the calls after the loop
    // check it.
    for (const uint32_t code : c.codes) keys.HandleApiChar(code, T::kWindow);
    EXPECT_EQ(host.dialText, c.dialAfter) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
  }
  // Into the dial field itself: the field types it; disabled buttons stay.
  CRecordingKeysHost host;
  CMainKeys keys(host);
  host.offHookEnabled = host.onHookEnabled = false;
  EXPECT_FALSE(keys.HandleApiChar('7', T::kDialEdit));
  // Enter is consumed although the disabled button is not pressed, so the log holds nothing but
  // the tone of the '7'.
  EXPECT_TRUE(keys.HandleApiChar(K::kReturn, T::kWindow));
  EXPECT_FALSE(keys.HandleApiChar('7', T::kKeepsKeys));
  EXPECT_EQ(host.log, (Log{"tone 7"}));
  // Arrows go to the visible list.
  host.contactsVisible = true;
  EXPECT_TRUE(keys.HandleApiChar(K::kLeft, T::kWindow));
  host.contactsVisible = false;
  host.historyVisible = true;
  EXPECT_TRUE(keys.HandleApiChar(K::kDown, T::kWindow));
  // The history list takes Down but not Left: the key is not consumed and nothing is posted. The
  // contact list above did take Left.
  EXPECT_FALSE(keys.HandleApiChar(K::kLeft, T::kWindow));
  EXPECT_EQ(host.log, (Log{"tone 7", "contacts key 37", "history key 40"}));
}

// The logs fix the order as well: "copy" comes before "front", because once the own window is in
// front the foreground selection is no longer the other program's.
TEST(MainKeys, HotKeysDialHangUpAnswerAndFocus) {
  struct Case {
    const char* name;
    int id;
    std::optional<std::string> clipboard;
    Log log;
  } cases[] = {
      {"the selection's first line", kHotkeyClipboard, std::string("+31 20 555\r\nsecond line"),
       {"beep 1000 100", "copy", "front", "dial +31 20 555"}},
      {"an unreadable clipboard dials the field", kHotkeyClipboard, std::nullopt,
       {"beep 1000 100", "copy", "front", "dial 99"}},
      {"dial", kHotkeyDial, std::nullopt, {"front", "dial 99"}},
      {"hang up", kHotkeyHangup, std::nullopt, {"hangup Hangup Hotkey pressed"}},
      {"answer the first ringing inbound call in the view's order", kHotkeyAnswer, std::nullopt, {"answer 5"}},
      {"go to the dial field", kHotkeyOffhook, std::nullopt, {"front", "focus dial"}},
      {"an unknown id", 9, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    CRecordingKeysHost host;
    CMainKeys keys(host);
    // Differs from the clipboard text, so the log shows which of the two was dialled.
    host.dialText = "99";
    host.clipboard = c.clipboard;
    // Call 3 is not ringing, and 5 stands before 4 here although the set sorts 4 first. Expecting
    // "answer 5" shows that the order comes from `ActiveCallIds`.
    host.calls = {3, 5, 4};
    host.ringingInbound = {4, 5};
    keys.OnHotKey(c.id);
    EXPECT_EQ(host.log, c.log) << c.name;
  }
}

TEST(MainKeys, TheSelectionIsCutAt128CharactersAndItsFirstLine) {
  const std::string long130 = std::string(130, '1');
  // Two u-umlauts of two bytes each make 129 characters in 131 bytes. The cut at 128 characters
  // keeps the digits and one whole umlaut, 129 bytes; a cut at 128 bytes would leave half of one.
  const std::string umlauts = std::string(127, '2') + "\xC3\xBC\xC3\xBC";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"two lines", "0612\r\n0613", "0612"},
      {"a line feed alone", "0612\n0613", "0612"},
      {"a carriage return alone", "0612\r0613", "0612"},
      {"longer than 128", long130, std::string(128, '1')},
      {"a character is never split", umlauts, std::string(127, '2') + "\xC3\xBC"},
      {"a break after the 128th is never seen", std::string(128, '3') + "\n", std::string(128, '3')},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainKeys::DialTextFromSelection(c.text), c.expected) << c.name;
}

// Three conditions must hold together: the general switch, the key's own `enabled` and a key code
// other than 0. The steps build on the same settings, and the grabs are fetched anew after changes
// since they are a result by value.
TEST(MainKeys, OnlyEnabledHotKeysWithACodeAreGrabbedWhileHotKeysAreOn) {
  SUserSettings settings;
  auto grabs = HotkeysToGrab(settings);
  EXPECT_TRUE(grabs[kHotkeyClipboard].grab);  // F12 by default
  EXPECT_EQ(grabs[kHotkeyClipboard].key.keyCode, 123u);
  EXPECT_FALSE(grabs[kHotkeyDial].grab);
  settings.hotkeys[kHotkeyDial].enabled = true;
  settings.hotkeys[kHotkeyHangup].enabled = true;
  // Enabled but without a key code, so there is nothing to grab.
  settings.hotkeys[kHotkeyHangup].keyCode = 0;
  grabs = HotkeysToGrab(settings);
  EXPECT_TRUE(grabs[kHotkeyDial].grab);
  EXPECT_FALSE(grabs[kHotkeyHangup].grab);
  // The dial key is still enabled with its code, so only the general switch can turn it off here.
  settings.hotkeysEnabled = false;
  for (const SHotkeyGrab& grab : HotkeysToGrab(settings)) EXPECT_FALSE(grab.grab) << grab.id;
}

}  // namespace
}  // namespace Zorv::App
