// The program's picture control: one CGdiImage stretched over the control,
// a grey copy of it while the control is disabled, an animated GIF shown by
// the picture's own frames at the top-left corner in its own size, an
// optional hand cursor, and a click that reaches the owner as a command
// (the control id, code 0). Dialog resources place it by the window class
// name "GDIIMAGECONTROL_CLASS" (the chat window, the phone-verification
// pages, the live-update window), which the constructor registers; the
// owner takes it over and loads its picture:
//
//   control 1187 "GDIIMAGECONTROL_CLASS" "" 7 7 64 64 border    (app/res)
//
//   bool CPage::OnInitDialog() {
//     picture_.SubclassItem(1187, GetId());
//     picture_.LoadImageFromResource(950, "PNG");
//     return true;
//   }
//
// With the border style it draws the picture inside a sunken edge. A
// failed load leaves only the background (the picture is empty after it).
// GUI thread only; an animation's frame thread is the picture's own.
#pragma once

#include <cstddef>
#include <string>

#include "ui/platform/Color.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/ControlBase.h"

namespace Zorv::Ui {

inline constexpr const char* kGdiImageControlClass = "GDIIMAGECONTROL_CLASS";

class CGdiImageCtrl : public CControlBase {
 public:
  CGdiImageCtrl();
  ~CGdiImageCtrl() override;

  // Makes the control's window at `rect` in the parent's client area, for
  // owners that place it without a dialog resource.
  bool Create(const SRect& rect, WindowId parent, int controlId, uint32_t style = 0);

  // Each load that succeeds makes the grey copy anew, starts an animated
  // picture and repaints.
  bool LoadImageFromFile(const std::string& path);
  // False also when that resource is the one shown (nothing repaints).
  bool LoadImageFromResource(int id, const std::string& type);
  bool LoadImageFromMemory(const void* bytes, size_t count);
  // A copy of `source`; false, the old picture kept, when it is empty. It
  // does not repaint: the owner does when it has set everything.
  bool SetImage(const CGdiImage& source);
  void ClearImages();

  // The colour behind the picture; the button face at first.
  void SetBkColor(ColorRef color);
  ColorRef GetBkColor() const { return backColor_; }
  void SetHandCursor(bool hand);

  const CGdiImage& GetImage() const { return image_; }
  const CGdiImage& GetGreyImage() const { return greyImage_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnDestroy() override;

 private:
  void UpdateImage();
  bool Loaded(bool ok);
  void ApplyCursor();

  CGdiImage image_;
  CGdiImage greyImage_;
  ColorRef backColor_;
  bool handCursor_ = false;
};

}  // namespace Zorv::Ui
