// CSkinButton2: the push button of the skinned views. It takes a dialog's
// "Button" over and paints one of three pictures (normal, pressed,
// disabled) over the part of its parent behind it, with an optional
// one-line caption at one of nine places, in the normal, pressed or hover
// colour and the normal or pressed font. Without a normal picture the
// button draws itself as the desktop's push button with its text centred.
//
//   CSkinButton2 call;
//   call.SubclassItem(1306, GetId());
//   call.SetImages(&normal, &pressed, nullptr, Rgb(255, 0, 255));  // takes the picture's size
//   call.SetTextLocation(kSkinTextCenter);
//   call.SetPushed(true);                   // a tab button shows its tab
//
// A press on a button without a pressed picture moves the whole window one
// pixel right and down until the press ends (the caption stays still on the
// screen unless SetFixText). A pushed button is drawn pressed until
// SetPushed(false). Clicks reach the parent as the button's own commands; a
// double click counts as two clicks. The skinned dialog makes it for the
// skin's "Button" and calls the setters of ISkinControl in SkinControl.h.
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QMetaObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/controls/SkinControl.h"

class QImage;

namespace Zorv::Ui {

inline constexpr ColorRef kSkinMaskColor = Rgb(255, 0, 255);

class CSkinButton2 : public CMyZorvWnd<CWindow>, public ISkinControl {
 public:
  CSkinButton2();
  ~CSkinButton2() override;

  CWindow& SkinWindow() override { return *this; }

  // ---- the skin's setters
  void SetSkinId(const std::string& lowerCaseId) override { skinId_ = lowerCaseId; }
  const std::string& GetSkinId() const { return skinId_; }
  // Copies of the pictures, `mask` made transparent; a normal picture sizes
  // the window. Without a disabled picture a grey copy of the normal one
  // stands in.
  void SetImages(const CGdiImage* normal, const CGdiImage* pressed, const CGdiImage* disabled,
                 ColorRef mask) override;
  // The normal picture from a bitmap, magenta transparent (the tray popups).
  void SetImageFromBitmap(const QImage& bitmap);
  void FreeImages();
  // 0: no caption; kSkinText... (1..9).
  void SetTextLocation(int location) override;
  void SetTextMargins(int horizontal, int vertical) override;
  // Empty: the window's text is drawn.
  void SetCaption(const std::string& text) override;
  void SetTextColors(std::optional<ColorRef> normal, std::optional<ColorRef> pressed,
                     std::optional<ColorRef> hover) override;
  void SetFontName(const std::string& face) override;
  void SetFontSizes(int height, std::optional<int> pressedHeight) override;
  void SetFixText(bool fixed) override;
  void SetHandCursor(bool hand) override;
  // The width of the caption and the horizontal margin (the credit line
  // centres it).
  int GetTextWidth() const override;

  void SetPushed(bool pushed);
  bool IsPushed() const { return pushed_; }
  // Runs whenever the pointer moves over the button, pressed or not (the
  // direct-call pane asks the price of a call then).
  void SetPointerOverHandler(std::function<void()> handler) { pointerOver_ = std::move(handler); }

  // ---- what it shows
  bool HasImages() const { return normal_.IsLoaded(); }
  const CGdiImage& GetNormalImage() const { return normal_; }
  const CGdiImage& GetPressedImage() const { return pressed_; }
  const CGdiImage& GetDisabledImage() const { return disabled_; }
  int GetTextLocation() const { return textLocation_; }
  bool IsShifted() const { return shifted_; }
  bool IsHover() const { return hover_; }
  // Drawn pressed now: held down by the mouse or the keyboard, or pushed.
  bool IsDrawnPressed() const;
  // Where the caption was drawn last, in client coordinates.
  const SRect& GetTextRect() const { return textRect_; }
  const QFont& GetNormalFont() const { return normalFont_; }
  const QFont& GetPressedFont() const { return pressedFont_; }
  // How often the button has painted itself (tests count repaints).
  int GetPaintCount() const { return paints_; }

  void DrawClient(CPainter& dc) override;

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnMouseLeave() override;
  void OnKillFocus() override;
  void OnShowWindow(bool shown) override;
  void OnDestroy() override;

 private:
  bool IsHeldDown() const;
  void Repaint();
  void EnterHover();
  void LeaveHover();
  bool HoverChangesLook() const;
  // Moves the window by the press of a button without a pressed picture.
  void UpdateShift();
  void ApplyCursor();
  void Disconnect();
  SRect PlaceText(const SRect& client, SSize text) const;
  std::string DrawnText() const;

  std::string skinId_;
  std::string caption_;
  CGdiImage normal_;
  CGdiImage pressed_;
  CGdiImage disabled_;
  bool shifted_ = false;
  bool pushed_ = false;
  int textLocation_ = 0;
  int marginX_ = 0;
  int marginY_ = 0;
  ColorRef normalColor_;
  ColorRef pressedColor_;
  ColorRef hoverColor_;
  QFont normalFont_;
  QFont pressedFont_;
  bool fixText_ = false;
  bool handCursor_ = false;
  bool hover_ = false;
  SRect textRect_;
  int paints_ = 0;
  std::vector<QMetaObject::Connection> connections_;
  std::function<void()> pointerOver_;
};

}  // namespace Zorv::Ui
