// What the four skinned input controls share (CSkinEdit, CSkinEditW,
// CSkinComboV2, CSkinDateTimePicker): their own font from the skin's face
// and height, the skin's background and text colours, a frame only where
// the skin gives the control a border, and a read-only mode.
//
// In read-only mode the control shows grey text on the button face and
// takes no input: keys (but Tab, which moves the focus on), typed and
// composed text, the right and middle buttons (so no context menu and no
// pasted selection) and dropped text are swallowed; the left button still
// works, so a read-only combo box can still be opened.
//
//   class CSkinEdit : public CWindow, public ISkinControl {
//     CSkinInputStyle input_{*this};
//     void PreSubclassWindow() override { input_.Take(); }
//   };
//
// GUI thread only.
#pragma once

#include <QFont>
#include <memory>
#include <string>

#include "ui/platform/Color.h"

class QWidget;

namespace Zorv::Ui {

class CWindow;

class CSkinInputStyle {
 public:
  explicit CSkinInputStyle(CWindow& window);
  ~CSkinInputStyle();
  CSkinInputStyle(const CSkinInputStyle&) = delete;
  CSkinInputStyle& operator=(const CSkinInputStyle&) = delete;

  // The window is attached: its font becomes the control's own, and the
  // frame and colours are put into effect.
  void Take();
  // True when the font was made (the window exists).
  bool SetSkinFont(const std::string& face, int height);
  void SetBkColor(ColorRef color);
  void SetTextColor(ColorRef color);
  // Repaints only when it changes.
  void SetEditable(bool editable);

  bool IsEditable() const { return editable_; }
  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }
  // What the control shows now: the skin's colours, or the read-only grey.
  ColorRef ShownBkColor() const;
  ColorRef ShownTextColor() const;
  const QFont& GetFont() const { return font_; }

 private:
  class CReadOnlyFilter;
  void Apply();
  void ApplyFrame(QWidget* widget);
  void ApplyFilter(QWidget* widget);

  CWindow& window_;
  QFont font_;
  ColorRef bkColor_;
  ColorRef textColor_;
  bool editable_ = true;
  std::unique_ptr<CReadOnlyFilter> filter_;
};

}  // namespace Zorv::Ui
