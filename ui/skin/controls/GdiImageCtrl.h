// The program's picture control: one CGdiImage stretched over the control,
// a grey copy of it while the control is disabled, an animated GIF shown by
// the picture's own frames at the top-left corner in its own size, an
// optional hand cursor, and a click that reaches the owner as a command.
// Dialog resources place it by the window class name
// "GDIIMAGECONTROL_CLASS" (the chat window, the phone-verification pages,
// the live-update window); the owner then loads its picture:
//
//   auto* picture = new CGdiImageCtrl(this);
//   picture->SetControlId(1187);
//   picture->LoadImageFromResource(950, "PNG");
//   connect(picture, &CGdiImageCtrl::Command, this, &CPage::OnCommand);
//
// A failed load leaves only the background (the picture is empty after it).
// GUI thread only; an animation's frame thread is the picture's own.
#pragma once

#include <QColor>
#include <cstddef>
#include <string>

#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/ControlBase.h"

namespace Zorv::Ui {

inline constexpr const char* kGdiImageControlClass = "GDIIMAGECONTROL_CLASS";

class CGdiImageCtrl : public CControlBase {
  Q_OBJECT

 public:
  explicit CGdiImageCtrl(QWidget* parent = nullptr);
  ~CGdiImageCtrl() override;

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
  void SetBkColor(QColor color);
  QColor GetBkColor() const { return backColor_; }
  void SetHandCursor(bool hand);
  // A sunken edge round the picture.
  void SetBorder(bool border);

  const CGdiImage& GetImage() const { return image_; }
  const CGdiImage& GetGreyImage() const { return greyImage_; }

 Q_SIGNALS:
  // A click (the left button released over the control): the control id
  // and notification code 0.
  void Command(int controlId, int code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void UpdateImage();
  bool Loaded(bool ok);

  CGdiImage image_;
  CGdiImage greyImage_;
  QColor backColor_;
  bool handCursor_ = false;
  bool border_ = false;
};

}  // namespace Zorv::Ui
