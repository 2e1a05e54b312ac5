// CGradientTitle: a static turned into a section title: a horizontal
// gradient from the selection colour to the dialog colour behind extra-bold
// text in the selection's text colour, 10 pixels in from the left. The
// option pages, the wizards and the profile dialog use it for their section
// titles; the static's style still places the text (centred, right,
// centred vertically).
//
//   title_.SubclassItem(1500, GetId());
//
// GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

class CGradientTitle : public CStaticWindow {
 public:
  static constexpr int kTextIndent = 10;

  const QFont& GetTitleFont() const { return titleFont_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;

 private:
  void FillGradient(CPainter& dc, const SRect& rect);
  void DrawTitleText(CPainter& dc, const SRect& rect, const std::string& text);

  uint32_t savedStyle_ = 0;
  QFont titleFont_;
};

}  // namespace Zorv::Ui
