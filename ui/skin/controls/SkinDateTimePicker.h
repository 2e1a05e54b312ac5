// CSkinDateTimePicker: the skin's "datetime", the date and the time of a
// scheduled SMS. It takes a dialog's date picker over (window class
// "SysDateTimePick32": a date with a calendar to drop down, or with
// kDateTimeTimeFormat a time of day with arrows) and gives it the font,
// colours, border and read-only mode of the skinned input controls
// (SkinInput.h).
//
//   RegisterDateTimePickerClass();          // before the dialog is made
//   CSkinDateTimePicker date;
//   date.SubclassItem(1415, GetId());
//   date.SetDateTime(SDateTimeValue{2026, 12, 16, 14, 30, 0});
//
// Dates show as 2026-12-16, times as 14:30. Changes reach the parent as the
// picker's change command (kNotifyDateTimeChange). GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/skin/controls/SkinInput.h"

namespace Zorv::Ui {

inline constexpr const char* kDateTimePickerClass = "SysDateTimePick32";
// "SysDateTimePick32": a time of day instead of a date.
inline constexpr uint32_t kDateTimeTimeFormat = 1u << 8;
// What the picker sends its parent when the user changes the value.
inline constexpr int kNotifyDateTimeChange = -759;

// Registers the window class once; true when it exists.
bool RegisterDateTimePickerClass();

struct SDateTimeValue {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const SDateTimeValue&, const SDateTimeValue&) = default;
};

class CSkinDateTimePicker : public CWindow, public ISkinControl {
 public:
  CSkinDateTimePicker() { RegisterDateTimePickerClass(); }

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

  // False when the value is no valid date and time, or the window is no
  // date picker.
  bool SetDateTime(const SDateTimeValue& value);
  bool GetDateTime(SDateTimeValue& value) const;

 protected:
  void PreSubclassWindow() override {
    ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
    input_.Take();
  }

 private:
  CSkinInputStyle input_{*this};
};

}  // namespace Zorv::Ui
