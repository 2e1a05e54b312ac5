/*
 * Supplies skin controls built on ordinary widgets and registers a factory for each skinned class
 * name. The plain control and the link pass the skin's colours and fonts straight to their widget,
 * so a setter called before the widget exists has no lasting effect. The button instead stores its
 * pictures, colours and font and uses them when DrawClient paints. Its look depends on three
 * flags: pushed_ set by the program, and down_ and hover_ set by the mouse handlers.
 */
#include "app/mainwindow/FallbackSkinControls.h"

#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"

namespace Zorv::App {

using Ui::ColorRef;

namespace {

QColor ToQColor(ColorRef color) { return QColor(Ui::RedOf(color), Ui::GreenOf(color), Ui::BlueOf(color)); }

// Plain controls: the widget draws itself in the skin's colours.
class CFallbackSkinControl final : public Ui::CWindow, public Ui::ISkinControl {
 public:
  Ui::CWindow& SkinWindow() override { return *this; }
  // Widgets take their background from different palette roles, entry fields from Base and labels
  // from Window, so both are set. Text colours are paired the same way.
  void SetBkColor(ColorRef color) override { SetRole(QPalette::Base, QPalette::Window, color); }
  void SetTextColor(ColorRef color) override { SetRole(QPalette::Text, QPalette::WindowText, color); }
  // An empty face leaves the font alone, the height included. A height of -1 counts as not given
  // and is passed on as 0; other values go through unchanged.
  void SetSkinFont(const std::vector<uint8_t>&, const std::string& face, int height) override {
    if (QWidget* widget = Widget(); widget != nullptr && !face.empty()) {
      Ui::SFontAttributes attributes;
      attributes.face = face;
      attributes.height = height == -1 ? 0 : height;
      widget->setFont(Ui::ToQFont(attributes));
    }
  }
  // Measures in the widget's current font, so the result changes after SetSkinFont.
  int GetTextWidth() const override {
    QWidget* widget = Widget();
    return widget == nullptr ? 0 : QFontMetrics(widget->font()).horizontalAdvance(QString::fromStdString(GetText()));
  }

 private:
  // Edits a copy of the widget's palette and sets it back, which keeps the other roles as they
  // were.
  void SetRole(QPalette::ColorRole first, QPalette::ColorRole second, ColorRef color) {
    QWidget* widget = Widget();
    if (widget == nullptr) return;
    QPalette palette = widget->palette();
    palette.setColor(first, ToQColor(color));
    palette.setColor(second, ToQColor(color));
    widget->setPalette(palette);
  }
};

// A link: the skin's colour, underlined, with the hand.
class CFallbackHyperlink final : public Ui::CWindow, public Ui::ISkinControl {
 public:
  Ui::CWindow& SkinWindow() override { return *this; }
  void SetTextColor(ColorRef color) override {
    if (QWidget* widget = Widget(); widget != nullptr) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::WindowText, ToQColor(color));
      widget->setPalette(palette);
    }
  }

 protected:
  void PreSubclassWindow() override {}
  // Runs on hiding as well as showing, since the argument is ignored; repeating it changes
  // nothing. The font is copied first so that only the underline differs.
  void OnShowWindow(bool) override {
    SetCursor(Ui::ECursor::kHand);
    if (QWidget* widget = Widget(); widget != nullptr) {
      QFont font = widget->font();
      font.setUnderline(true);
      widget->setFont(font);
    }
  }
};

}  // namespace

// ---- the picture button

void CFallbackSkinButton::SetImages(const Ui::CGdiImage* normal, const Ui::CGdiImage* pressed,
                                    const Ui::CGdiImage* disabled, ColorRef mask) {
  // Each slot is emptied first, so a null source removes the earlier picture instead of leaving it
  // from the last skin.
  for (auto [source, target] : {std::pair{normal, &normal_}, {pressed, &pressed_}, {disabled, &disabled_}}) {
    target->Free();
    if (source == nullptr) continue;
    target->Assign(*source);
    target->MakeColorTransparent(mask);
  }
  if (!disabled_.IsLoaded() && normal_.IsLoaded()) {
    disabled_.Assign(normal_);
    disabled_.SetGrayscale(true);
  }
  // The normal picture alone sets the button's size; the pressed and disabled ones do not change
  // it.
  if (normal_.IsLoaded()) SetWindowSize(normal_.GetWidth(), normal_.GetHeight());
  Invalidate();
}

// An empty text keeps the window's text and copies it into caption_. Once caption_ is filled,
// Caption() prefers it, so a later SetText alone does not change what is drawn.
void CFallbackSkinButton::SetCaption(const std::string& text) {
  if (!text.empty()) SetText(text);
  caption_ = GetText();
  Invalidate();
}

// The absent values differ: no normal colour keeps the former one, while no pressed or hover
// colour clears it, and that state falls back to textColor_.
void CFallbackSkinButton::SetTextColors(std::optional<ColorRef> normal, std::optional<ColorRef> pressed,
                                        std::optional<ColorRef> hover) {
  if (normal) textColor_ = *normal;
  pressedColor_ = pressed;
  hoverColor_ = hover;
  Invalidate();
}

// The stock font is used only when neither face nor height was set. With a face and a height of
// -1, the face is used with height 0.
QFont CFallbackSkinButton::Font() const {
  if (face_.empty() && height_ == -1) return Ui::StockFont(Ui::EStockFont::kDefaultGui);
  Ui::SFontAttributes attributes;
  attributes.face = face_;
  attributes.height = height_ == -1 ? 0 : height_;
  return Ui::ToQFont(attributes);
}

// Uses the same font and caption as DrawClient, so the width fits the drawn text; the picture is
// not counted.
int CFallbackSkinButton::GetTextWidth() const {
  return QFontMetrics(Font()).horizontalAdvance(QString::fromStdString(Caption()));
}

// Kept apart from down_, so releasing the mouse does not end a tab's pushed look.
void CFallbackSkinButton::SetPushed(bool pushed) {
  if (pushed == pushed_) return;
  pushed_ = pushed;
  Invalidate();
}

bool CFallbackSkinButton::OnPaint(Ui::CPainter& dc) {
  // Without a picture the desktop's push button draws itself.
  return normal_.IsLoaded() && Ui::CMyZorvWnd<Ui::CWindow>::OnPaint(dc);
}

void CFallbackSkinButton::DrawClient(Ui::CPainter& dc) {
  const bool pressed = pushed_ || down_;
  // Disabled wins over pressed. A pushed button without a pressed picture gets normal_ here and
  // the shift of 1 below.
  const Ui::CGdiImage& image =
      !IsEnabled() ? disabled_ : (pressed && pressed_.IsLoaded() ? pressed_ : normal_);
  // A press without a pressed picture moves the picture by a pixel.
  const int shift = pressed && !pressed_.IsLoaded() ? 1 : 0;
  if (image.IsLoaded()) const_cast<Ui::CGdiImage&>(image).DrawAt(dc.Qt(), shift, shift);
  const std::string text = Caption();
  // Location 0, the initial value, means a picture without a caption.
  if (text.empty() || location_ == 0) return;
  // Later lines override earlier ones, and grey for a disabled button comes last. A button both
  // hovered and pressed but without a pressed colour shows textColor_, not the hover colour.
  ColorRef color = textColor_;
  if (pressed && pressedColor_) color = *pressedColor_;
  if (!pressed && hover_ && hoverColor_) color = *hoverColor_;
  if (!IsEnabled()) color = Ui::GetSysColor(Ui::ESysColor::kGrayText);
  dc.SelectFont(Font());
  dc.SetTextColor(color);
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  // Indexed by location_: 1 is the centre, 2 to 4 the top row, 5 and 6 the middle left and right,
  // 7 to 9 the bottom row. Anything outside 0 to 9, such as 12, is drawn as 1.
  static constexpr uint32_t kPlaces[] = {
      Ui::kDtCenter | Ui::kDtVCenter, Ui::kDtCenter | Ui::kDtVCenter, Ui::kDtLeft, Ui::kDtCenter,
      Ui::kDtRight,                   Ui::kDtLeft | Ui::kDtVCenter,   Ui::kDtRight | Ui::kDtVCenter,
      Ui::kDtLeft | Ui::kDtBottom,    Ui::kDtCenter | Ui::kDtBottom,  Ui::kDtRight | Ui::kDtBottom};
  const uint32_t place = kPlaces[location_ >= 0 && location_ <= 9 ? location_ : 1];
  dc.DrawText(text, GetClientRect(), place | Ui::kDtSingleLine | Ui::kDtNoPrefix);
}

bool CFallbackSkinButton::OnMouse(const Ui::SMouseEvent& event) {
  if (event.button == Ui::EMouseButton::kLeft) {
    if (event.kind == Ui::EMouseEvent::kDown) down_ = true;
    if (event.kind == Ui::EMouseEvent::kUp) down_ = false;
    Invalidate();
  }
  return false;  // the button itself reports the click
}

void CFallbackSkinButton::OnMouseEnter() {
  hover_ = true;
  Invalidate();
}

// Clearing down_ keeps the button from staying pressed when the mouse is released outside it.
void CFallbackSkinButton::OnMouseLeave() {
  hover_ = false;
  down_ = false;
  Invalidate();
}

// A null window gives null as well, so the result needs a check unless the control is known to be
// a button.
CFallbackSkinButton* SkinButton(Ui::CWindow* window) { return dynamic_cast<CFallbackSkinButton*>(window); }

void RegisterFallbackSkinControls() {
  using namespace Ui;
  RegisterSkinControlClass(kSkinButtonClass, [](WindowId) { return std::make_unique<CFallbackSkinButton>(); });
  RegisterSkinControlClass(kSkinHyperlinkClass, [](WindowId) { return std::make_unique<CFallbackHyperlink>(); });
  // These classes share one plain control; only the button and the link need behaviour of their
  // own.
  for (const char* name : {kSkinEditClass, kSkinComboClass, kSkinComboV2Class, kSkinCountryPrefixComboClass,
                           kSkinProgressClass, kSkinSliderClass, kSkinStaticClass, kSkinStaticV2Class,
                           kSkinDateTimeClass, kSkinRadioClass, kSkinCheckClass, kSkinListClass, kContactListClass,
                           kActiveCallListClass, kHistoryListClass}) {
    RegisterSkinControlClass(name, [](WindowId) { return std::make_unique<CFallbackSkinControl>(); });
  }
}

}  // namespace Zorv::App
