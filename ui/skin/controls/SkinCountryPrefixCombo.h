// CSkinCountryPrefixCombo: the skin's "CountryPrefixComboBox", a combo box
// of countries, each drawn with its flag, its name and its calling code
// ("+49" in light grey), in the flat frame of the skinned combo boxes
// (SkinCombo.h). The rows come from the phone-number subsystem
// (MakeCountryRows: every named country key), the flags from the flag
// sprite (resource 1002, FlagSprite.h).
//
//   CSkinCountryPrefixCombo countries;
//   countries.SubclassItem(1400, GetId());
//   countries.Fill(sprite, kFlagWidth, kFlagHeight, false, true);
//   countries.SelectCountry(276);           // Germany; -1 when no row has the key
//
// A row whose country has no two-letter code is drawn empty and reads as no
// country. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/skin/controls/SkinCombo.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

class CGdiImage;

class CSkinCountryPrefixCombo : public CWindow, public ISkinControl {
 public:
  CSkinCountryPrefixCombo();
  ~CSkinCountryPrefixCombo() override;

  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override;
  void SetTextColor(ColorRef color) override;
  void SetBorderColor(ColorRef color) override;
  const CSkinComboFrame& Frame() const { return frame_; }

  // Fills the list once: true at once when filled already, false (and
  // nothing added) when the sprite holds no picture. `cellWidth` and
  // `cellHeight` are the size of a flag's cell in the sprite.
  bool Fill(const CGdiImage& sprite, int cellWidth, int cellHeight, bool flagAtRight, bool showPrefix,
            const std::string* firstItem = nullptr);
  bool IsFilled() const;
  // The index selected, or -1 (the selection kept) when no row has the key.
  int SelectCountry(int32_t country);
  // The selected row's key; 0 for none or a row without a country.
  int32_t GetSelectedCountry() const;
  int GetCount() const;

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;

 private:
  struct SItems;
  class CItemDelegate;
  void Apply();

  CSkinComboFrame frame_;
  std::shared_ptr<SItems> items_;  // shared with the list's drawing
};

}  // namespace Zorv::Ui
