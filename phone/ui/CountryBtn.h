// CCountryBtn: the small flag button at the left of the number fields with a
// country (window class "CountryBtn"). It shows one country's flag and a
// small down arrow; under the mouse it darkens slightly; a click drops the
// list of every country with its flag, name and calling code below it
// (CCountryListBox), and a country chosen there becomes the flag shown and
// is reported to the parent as a command with kNotifyCountryChosen.
//
//   CCountryBtn button;
//   button.Create(0, SRect{}, combo.GetId(), 1002);
//   button.SetCountry(276);                       // the flag of "de"
//   ... OnCommand(1002, kNotifyCountryChosen): button.GetCountry()
//
// Until a country is set it shows no flag; a key without a two-letter code
// shows the question mark of the sprite (CCountryFlag). A number field may
// hand the button the flag model it keeps (ShareFlag) and tell it to show
// what the model holds now (Refresh). A locked button shows only the flag
// and never drops its list; nothing in the program locks it.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "phone/numbers/CountryFlag.h"
#include "phone/ui/CountryListBox.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/DropButton.h"

namespace Zorv::Ui {

inline constexpr const char* kCountryBtnClass = "CountryBtn";
inline constexpr int kNotifyCountryChosen = 0x100;

class CCountryBtn : public CDropButton {
 public:
  static constexpr int kWidth = 31;
  static constexpr int kHeight = 16;
  static constexpr int kListExtraWidth = 200;
  static constexpr int kListExtraHeight = 200;
  static constexpr int kArrowMargin = 4;
  static constexpr int kFlagAreaRight = 20;  // the flag is centred left of this

  CCountryBtn();
  ~CCountryBtn() override;

  bool Create(uint32_t style, const SRect& rect, WindowId parent, int controlId);
  // Makes the list and the pictures once.
  void Initialize();

  // True when the key differs from the one shown: the flag is cut anew and
  // the button repaints.
  bool SetCountry(int32_t country);
  int32_t GetCountry() const { return flag_->GetCountry(); }
  // Shows `flag` (kept by the caller, who outlives the button) from now on.
  void ShareFlag(CCountryFlag* flag);
  // The shared flag changed: cut and repaint.
  void Refresh();

  CCountryListBox* GetList() { return list_.get(); }
  void SetLocked(bool locked);
  bool IsLocked() const { return locked_; }
  // The flag drawn now; empty while none is shown.
  const CGdiImage& GetFlagImage() const { return flagImage_; }
  // Where the list drops for the button's place now (screen).
  SRect ListRect() const;

  void DrawClient(CPainter& dc) override;

 protected:
  void PreSubclassWindow() override;
  void OnClicked() override;
  intptr_t OnMessage(SAppMessage& message) override;

 private:
  void CutFlag();

  bool created_ = false;
  CCountryFlag ownFlag_;
  CCountryFlag* flag_ = &ownFlag_;
  CGdiImage sprite_;
  CGdiImage flagImage_;
  CGdiImage hoverImage_;
  CGdiImage arrowImage_;
  std::unique_ptr<CCountryListBox> list_;
  bool locked_ = false;
};

}  // namespace Zorv::Ui
