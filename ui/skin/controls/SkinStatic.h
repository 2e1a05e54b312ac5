// The two static texts of the skinned views that let the skin's background
// show between their letters.
//
// CSkinStatic (the skin's "static": labels of the direct-call, dial-pad and
// SMS views) draws its text in the skin's font and text colour on a
// transparent background. CSkinStaticV2 ("staticv2": the SMS view's
// characters-left count and clock) changes its text cleanly over the skin:
// a new text has the parent paint the area behind it first; the same text
// again paints nothing.
//
//   CSkinStaticV2 left;
//   left.SubclassItem(1408, GetId());
//   left.SetText("158 characters left");
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/StaticWindow.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

class CSkinStatic : public CStaticWindow, public ISkinControl {
 public:
  CSkinStatic();

  CWindow& SkinWindow() override { return *this; }
  // The face unless empty and the height unless -1; true when the font was
  // made.
  bool SetSkinFont(const std::string& face, int height);
  void SetSkinFont(const std::vector<uint8_t>& fontFile, const std::string& face, int height) override;
  // Kept; the background stays transparent.
  void SetBkColor(ColorRef color) override;
  void SetTextColor(ColorRef color) override;
  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }

 protected:
  void PreSubclassWindow() override;

 private:
  void ApplyColors();

  ColorRef bkColor_;
  ColorRef textColor_;
};

class CSkinStaticV2 : public CStaticWindow, public ISkinControl {
 public:
  CWindow& SkinWindow() override { return *this; }

  // Nothing happens for the text shown already.
  void SetText(const std::string& text);
  int GetPaintCount() const { return paints_; }

 protected:
  bool OnPaint(CPainter&) override;

 private:
  int paints_ = 0;
};

}  // namespace Zorv::Ui
