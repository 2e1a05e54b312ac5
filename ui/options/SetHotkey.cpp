/*
 * Runs the hotkey dialog: the key editor turns each key press into a key code with modifier bits
 * and shows its name. The dialog converts the caller's modifier bits to the editor's on opening
 * and back on OK. Closing it without OK leaves the caller's values as they were.
 */
#include "ui/options/SetHotkey.h"

#include "engine/brand/TranslatedStrings.h"
#include "ui/options/OptionRules.h"
#include "ui/platform/Window.h"

namespace Zorv::Options {

using namespace Ui;

void CHotKeyCtrl::SetHotKey(uint32_t keyCode, uint32_t editorBits) {
  keyCode_ = keyCode & 0xFF;
  bits_ = editorBits;
  ShowName();
}

std::string CHotKeyCtrl::HotKeyName() const {
  if (keyCode_ == 0 && bits_ == 0) return {};
  std::string text;
  if (bits_ & kModControl) text += "Ctrl + ";
  if (bits_ & kModAlt) text += "Alt + ";
  if (bits_ & kModShift) text += "Shift + ";
  return text + VirtualKeyName(keyCode_);
}

void CHotKeyCtrl::ShowName() { SetText(HotKeyName()); }

bool CHotKeyCtrl::OnKeyDown(const SKeyEvent& key) {
  // A modifier alone is no combination yet.
  if (key.key == kVkShift || key.key == kVkControl || key.key == kVkMenu || key.key == 0) return true;
  const uint32_t bits = key.modifiers & (kModShift | kModControl | kModAlt);
  // Only the bare keys clear; Ctrl + Delete is stored as a combination.
  if ((key.key == kVkBack || key.key == kVkDelete) && bits == 0) {
    keyCode_ = 0;
    bits_ = 0;
  } else {
    keyCode_ = key.key & 0xFF;
    bits_ = bits;
  }
  ShowName();
  return true;
}

bool CSetHotkey::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  SetText(::LoadTranslatedString(208, "Set hotkey"));
  editor_.SubclassItem(kEditor, GetId());
  // The two encodings exchange the Alt and Shift bits: Ctrl+Alt is 3 for the caller and 6 in the
  // editor. OnOK applies the same swap to get back.
  editor_.SetHotKey(keyCode_, SwapHotkeyBits(modifiers_));
  editor_.SetFocus();
  return true;
}

void CSetHotkey::OnOK() {
  keyCode_ = editor_.KeyCode();
  modifiers_ = SwapHotkeyBits(editor_.EditorBits());
  keyText_ = editor_.HotKeyName();
  EndDialog(kIdOk);
}

}  // namespace Zorv::Options
