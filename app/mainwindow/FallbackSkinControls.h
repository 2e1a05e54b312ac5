// The skinned controls the main window binds, for each skinned class that
// no library has registered yet: a picture button (normal, pressed, hover
// and disabled looks, an optional caption, held down while its tab shows)
// and plain controls that take the skin's colours. Registered once at the
// window's start; a class registered before (by the controls' own library)
// is left as it is.
//
//   RegisterFallbackSkinControls();
//   SkinButton(*skinDialog.GetSkinControl("show.contacts"))->SetPushed(true);
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::App {

class CFallbackSkinButton final : public Ui::CMyZorvWnd<Ui::CWindow>, public Ui::ISkinControl {
 public:
  CFallbackSkinButton() : Ui::CMyZorvWnd<Ui::CWindow>(false) {}
  Ui::CWindow& SkinWindow() override { return *this; }

  void SetImages(const Ui::CGdiImage* normal, const Ui::CGdiImage* pressed, const Ui::CGdiImage* disabled,
                 Ui::ColorRef mask) override;
  void SetTextLocation(int location) override { location_ = location; }
  void SetCaption(const std::string& text) override;
  void SetTextColors(std::optional<Ui::ColorRef> normal, std::optional<Ui::ColorRef> pressed,
                     std::optional<Ui::ColorRef> hover) override;
  void SetFontName(const std::string& face) override { face_ = face; }
  void SetFontSizes(int height, std::optional<int>) override { height_ = height; }
  void SetHandCursor(bool hand) override { SetCursor(hand ? Ui::ECursor::kHand : Ui::ECursor::kArrow); }
  int GetTextWidth() const override;

  // A tab button stays pressed while its tab shows.
  void SetPushed(bool pushed);
  bool IsPushed() const { return pushed_; }
  void DrawClient(Ui::CPainter& dc) override;

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

 private:
  QFont Font() const;
  std::string Caption() const { return caption_.empty() ? GetText() : caption_; }

  Ui::CGdiImage normal_, pressed_, disabled_;
  int location_ = 0;
  std::string caption_;
  Ui::ColorRef textColor_ = Ui::Rgb(0, 0, 0);
  std::optional<Ui::ColorRef> pressedColor_, hoverColor_;
  std::string face_;
  int height_ = -1;
  bool pushed_ = false, down_ = false, hover_ = false;
};

// The picture button behind a bound skin control; null for other kinds.
CFallbackSkinButton* SkinButton(Ui::CWindow* window);

void RegisterFallbackSkinControls();

}  // namespace Zorv::App
