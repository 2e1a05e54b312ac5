/*
 * Turns key presses, codes sent by other programs and global hot keys into calls on the host
 * interface, keeping no state besides the host reference. Both key handlers run as a chain of
 * early returns: keys owned by another window leave first, then view commands and the call keys
 * are tried, and whatever remains edits the dial text. A false result leaves the key to the
 * control it was meant for, so a character is not entered twice. Hot keys take a separate path
 * that ignores the key target.
 */
#include "app/MainKeys.h"

#include "framework/trace/Trace.h"

namespace Zorv::App {

// Starts from an empty meaning, so an unknown key comes back with tone 0, character 0 and no
// removal. Backspace is the one key with a tone but no character.
CMainKeys::SKeyMeaning CMainKeys::TranslateKey(uint32_t key, bool shift) {
  SKeyMeaning meaning;
  if (key == kBack) {
    meaning.tone = '-';
    meaning.removes = true;
    return meaning;
  }
  if (key == kAsterisk || key == kMultiply) {
    meaning.tone = meaning.character = '*';
    return meaning;
  }
  char digit = 0;
  if (key >= '0' && key <= '9') digit = static_cast<char>(key);
  // Numpad codes map by offset: 0x63 - 0x60 = 3 gives '3'.
  if (key >= kNumpad0 && key <= kNumpad0 + 9) digit = static_cast<char>('0' + (key - kNumpad0));
  if (digit == 0) return meaning;
  // The shifted digits of the keyboard's top row.
  if (shift && digit == '3') digit = '#';
  if (shift && digit == '8') digit = '*';
  meaning.tone = meaning.character = digit;
  return meaning;
}

std::string CMainKeys::DialTextFromSelection(const std::string& text) {
  // The first 128 characters (UTF-8 sequences kept whole).
  size_t end = 0;
  // Counts characters while end counts bytes: 200 two-byte characters stop at end = 256, after 128
  // rounds.
  for (size_t characters = 0; end < text.size() && characters < kSelectionLimit; ++characters) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  std::string cut = text.substr(0, end);
  if (const size_t cr = cut.find('\r'); cr != std::string::npos) cut.resize(cr);
  // Searches what the first cut left, so "12\r\n34" gives "12", and text that begins with a line
  // break gives an empty string.
  if (const size_t lf = cut.find('\n'); lf != std::string::npos) cut.resize(lf);
  return cut;
}

bool CMainKeys::HandleKeyDown(const SKeyDown& key) {
  // Must come before anything with an effect, since a key taken by the overlay may not also sound
  // a tone or dial. A key already aimed at the overlay is not passed again.
  if (key.target != EKeyTarget::kOverlay && host_.PassToOverlay()) return false;
  if (key.target == EKeyTarget::kKeepsKeys) return false;
  host_.UpdateDataFromControls();

  if (key.ctrl && key.key == kTab) {
    if (key.shift) {
      host_.ShowPreviousTab();
    } else {
      host_.ShowNextTab();
    }
    return true;
  }
  if (host_.IsContactsViewVisible()) {
    if (key.key == kInsert && !key.shift && !key.ctrl) {
      host_.AddContactFromContactsView();
      return true;
    }
    // When nothing was deleted the key goes on; Delete has no meaning in TranslateKey, so the
    // function ends up returning false.
    if (key.key == kDelete && key.target == EKeyTarget::kContactList && host_.DeleteInContactList()) return true;
  } else if (key.key == kDelete && key.target == EKeyTarget::kHistoryList) {
    host_.DeleteInHistoryList();
    return true;
  }

  const SKeyMeaning meaning = TranslateKey(key.key, key.shift);
  // Sounds before the target is checked, so that typing in the dial field is heard as well.
  if (meaning.tone != 0) host_.PlayDTMF(meaning.tone);
  if (key.key == kReturn) {
    if (key.target != EKeyTarget::kCountryHistory) host_.PressOffHook();
    return true;
  }
  if (key.key == kEscape) {
    // Escape is used up even while on-hook is disabled.
    if (host_.IsOnHookEnabled()) host_.PressOnHook();
    return true;
  }
  // The dial field and the country combo type the character themselves (the
  // tone has sounded already).
  if (key.target == EKeyTarget::kDialEdit || key.target == EKeyTarget::kCountryHistory) return false;
  if (meaning.removes) {
    host_.DialTextBackspace();
    return true;
  }
  if (meaning.character == 0) return false;
  host_.AppendDialChar(meaning.character);
  return true;
}

bool CMainKeys::HandleApiChar(uint32_t code, EKeyTarget target) {
  if (target == EKeyTarget::kKeepsKeys) return false;
  host_.UpdateDataFromControls();
  const bool arrow = code == kLeft || code == kUp || code == kRight || code == kDown;
  if (host_.IsContactsViewVisible() && arrow) {
    host_.PostKeyToContactList(code);
    return true;
  }
  if (!host_.IsContactsViewVisible() && host_.IsHistoryViewVisible() && (code == kUp || code == kDown)) {
    host_.PostKeyToHistoryList(code);
    return true;
  }
  char character = 0;
  bool removes = false;
  if (code == kBack) {
    host_.PlayDTMF('-');
    removes = true;
  } else if (code == kReturn) {
    if (host_.IsOffHookEnabled()) host_.PressOffHook();
    return true;
  } else if (code == kEscape) {
    if (host_.IsOnHookEnabled()) host_.PressOnHook();
    return true;
  } else if (code == '*' || (code >= '0' && code <= '9')) {
    character = static_cast<char>(code);
    host_.PlayDTMF(character);
  } else if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) {
    character = static_cast<char>(code);
  } else if (code == '.') {
    // Erases like Backspace but without a tone.
    removes = true;
  }
  if (target == EKeyTarget::kDialEdit || target == EKeyTarget::kCountryHistory) return false;
  if (removes) {
    host_.DialTextBackspace();
    return true;
  }
  if (character == 0) return false;
  // A program that types "*" first means the international prefix.
  if (character == '*' && host_.GetDialText().empty()) character = '+';
  host_.AppendDialChar(character);
  return true;
}

void CMainKeys::OnHotKey(int id) {
  ZORV_TRACE("CCalvanetDlg::OnHotKey - %d", id);
  switch (id) {
    case kHotkeyClipboard: {
      host_.Beep(kHotKeyBeepHz, kHotKeyBeepMs);
      std::string selection;
      // If the selection can't be taken, the dial text stays as it was and is what gets dialled
      // below.
      if (host_.TakeForegroundSelection(selection)) host_.SetDialText(DialTextFromSelection(selection));
      host_.BringToFront();
      host_.DialNumber(host_.GetDialText());
      return;
    }
    case kHotkeyDial:
      host_.BringToFront();
      host_.UpdateDataFromControls();
      host_.DialNumber(host_.GetDialText());
      return;
    case kHotkeyHangup:
      host_.Hangup("Hangup Hotkey pressed");
      return;
    case kHotkeyAnswer:
      // Answers just the first inbound ringing call in the view's order; with none ringing,
      // nothing happens.
      for (const int callId : host_.ActiveCallIds()) {
        if (host_.IsRingingInbound(callId)) {
          host_.AnswerCall(callId);
          return;
        }
      }
      return;
    case kHotkeyOffhook:
      host_.BringToFront();
      host_.FocusDialField();
      return;
    default:
      return;
  }
}

std::array<SHotkeyGrab, kHotkeyCount> HotkeysToGrab(const SUserSettings& settings) {
  std::array<SHotkeyGrab, kHotkeyCount> grabs;
  for (int id = 0; id < kHotkeyCount; ++id) {
    // The id doubles as the index in both arrays, so slot 2 of the result describes hot key 2. The
    // key is filled in even when grab is false.
    const SHotkey& key = settings.hotkeys[static_cast<size_t>(id)];
    grabs[static_cast<size_t>(id)] = {id, settings.hotkeysEnabled && key.enabled && key.keyCode != 0, key};
  }
  return grabs;
}

}  // namespace Zorv::App
