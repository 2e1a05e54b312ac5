// CSkinEdit: the text box of the skinned views (the skin's "EditBox" and
// "TextBox": the direct-call view's number field, the SMS view's recipient
// field). It takes a dialog's "Edit" over, one line or several, and shows
// it in the skin's font and colours, with a frame only where the skin
// gives a border. The direct-call view switches it to read-only while a
// call is being set up (SkinInput.h says what read-only takes away).
//
//   CSkinEdit number;
//   number.SubclassItem(1304, GetId());
//   number.SetEditable(false);
//
// The parent receives the edit's own commands. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/skin/controls/SkinInput.h"

namespace Zorv::Ui {

class CSkinEdit : public CWindow, public ISkinControl {
 public:
  CSkinEdit() = default;

  CWindow& SkinWindow() override { return *this; }
  bool SetSkinFont(const std::string& face, int height) { return input_.SetSkinFont(face, height); }
  void SetSkinFont(const std::vector<uint8_t>&, const std::string& face, int height) override {
    SetSkinFont(face, height);
  }
  void SetBkColor(ColorRef color) override { input_.SetBkColor(color); }
  void SetTextColor(ColorRef color) override { input_.SetTextColor(color); }
  void SetEditable(bool editable) { input_.SetEditable(editable); }
  bool IsEditable() const { return input_.IsEditable(); }
  const CSkinInputStyle& Input() const { return input_; }

 protected:
  void PreSubclassWindow() override {
    ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
    input_.Take();
  }

 private:
  CSkinInputStyle input_{*this};
};

}  // namespace Zorv::Ui
