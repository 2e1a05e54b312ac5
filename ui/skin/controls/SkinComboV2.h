// CSkinComboV2: the skin's "comboboxv2", the caller-id choice of the
// direct-call and SMS views: a history combo box (HistoryCombo.h) with the
// font, colours, border and read-only mode of the skinned input controls
// (SkinInput.h).
//
//   CSkinComboV2 callerId;
//   callerId.SubclassItem(1303, GetId());
//   callerId.SetEditable(false);            // while a call is being set up
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/skin/controls/HistoryCombo.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/skin/controls/SkinInput.h"

namespace Zorv::Ui {

class CSkinComboV2 : public CHistoryCombo, public ISkinControl {
 public:
  explicit CSkinComboV2(IProfileValues* profile = nullptr) : CHistoryCombo(profile) {}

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
    CHistoryCombo::PreSubclassWindow();
    ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
    input_.Take();
  }

 private:
  CSkinInputStyle input_{*this};
};

}  // namespace Zorv::Ui
