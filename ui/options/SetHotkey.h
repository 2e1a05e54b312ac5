// CSetHotkey: the small "Set hotkey" dialog (template 223) whose key editor
// takes the combination pressed in it: the key and the held Shift, Ctrl and
// Alt. The caller gives and takes the combination in the registration
// encoding (1 Alt, 2 Ctrl, 4 Shift, 8 Windows); the editor keeps its own
// (1 Shift, 2 Ctrl, 4 Alt, the window layer's modifier bits), and the
// editor's own text of the combination comes back with it.
//
//   CSetHotkey editor(page.GetId());
//   editor.SetHotkey(75, 5);                 // Alt+Shift+K
//   if (editor.DoModal() == kIdOk) Use(editor.KeyCode(), editor.Modifiers(), editor.KeyText());
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/skin/base/CaptionDialog.h"

namespace Zorv::Options {

// The key editor: a read-only box that shows the combination last pressed
// in it ("Ctrl + Shift + K"); Backspace or Delete alone clears it.
class CHotKeyCtrl final : public Ui::CWindow {
 public:
  // Key code in the low byte, the editor's bits in the high byte.
  void SetHotKey(uint32_t keyCode, uint32_t editorBits);
  uint32_t KeyCode() const { return keyCode_; }
  uint32_t EditorBits() const { return bits_; }
  std::string HotKeyName() const;

 protected:
  bool OnKeyDown(const Ui::SKeyEvent& key) override;

 private:
  void ShowName();
  uint32_t keyCode_ = 0;
  uint32_t bits_ = 0;
};

class CSetHotkey final : public Ui::CCaptionDialog {
 public:
  static constexpr int kTemplate = 223;
  static constexpr int kEditor = 1237;

  explicit CSetHotkey(Ui::WindowId parent) : CCaptionDialog(kTemplate, parent) {}
  void SetHotkey(uint32_t keyCode, uint32_t modifiers) {
    keyCode_ = keyCode;
    modifiers_ = modifiers;
  }
  uint32_t KeyCode() const { return keyCode_; }
  uint32_t Modifiers() const { return modifiers_; }
  const std::string& KeyText() const { return keyText_; }
  CHotKeyCtrl& Editor() { return editor_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CHotKeyCtrl editor_;
  uint32_t keyCode_ = 0;
  uint32_t modifiers_ = 0;
  std::string keyText_;
};

}  // namespace Zorv::Options
