// The framed combo boxes of the skinned views: instead of the desktop's
// look they draw a flat rectangle in the skin's border colour, filled with
// its background colour, with a drop-down arrow in a square at the right
// end, and give their edit field and drop-down list the skin's text and
// background colours.
//
// CSkinCombo (the skin's "ComboBox", the main window's "infocombo") is a
// history combo box (HistoryCombo.h) with this look; the country-prefix
// combo box (SkinCountryPrefixCombo.h) shares it through CSkinComboFrame.
//
//   CSkinCombo info;
//   info.SubclassItem(1009, GetId());
//   info.SetBkColor(Rgb(255, 255, 255));
//   info.SetBorderColor(Rgb(172, 168, 153));
//
// GUI thread only.
#pragma once

#include <functional>

#include "ui/skin/controls/HistoryCombo.h"
#include "ui/skin/controls/SkinControl.h"

class QComboBox;

namespace Zorv::Ui {

// The colours and the painting of the flat frame.
class CSkinComboFrame {
 public:
  CSkinComboFrame();

  ColorRef bkColor;
  ColorRef textColor;
  ColorRef borderColor;

  // The field of a drop-down list (no edit field): where its current entry
  // is drawn.
  static SRect FieldRect(const SRect& client);
  static SRect ArrowRect(const SRect& client);
  // The frame, the arrow and, without an edit field, the current entry
  // drawn by `drawField` (its text by default).
  void Paint(CPainter& dc, const SRect& client, QComboBox& combo,
             const std::function<void(CPainter&, const SRect&)>& drawField = nullptr) const;
  // The edit field and the drop-down list in the colours.
  void ApplyColors(QComboBox& combo) const;
};

class CSkinCombo : public CHistoryCombo, public ISkinControl {
 public:
  explicit CSkinCombo(IProfileValues* profile = nullptr) : CHistoryCombo(profile) {}

  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override;
  void SetTextColor(ColorRef color) override;
  void SetBorderColor(ColorRef color) override;
  const CSkinComboFrame& Frame() const { return frame_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;

 private:
  void Apply();

  CSkinComboFrame frame_;
};

}  // namespace Zorv::Ui
