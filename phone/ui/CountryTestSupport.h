// For the country controls' tests: the program's pictures registered once
// (the flag sprite is picture 1002), the sprite's cells as the controls cut
// them, and a profile in memory.
#pragma once

#include <QImage>
#include <map>
#include <string>

#include "phone/numbers/FlagSprite.h"
#include "phone/numbers/ProfileTestSupport.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Ui::Testing {

inline void CountryTestSetUp() {
  UiTest::Application();
  RegisterControlPictures();
}

inline QImage FlagSprite() {
  CGdiImage sprite;
  EXPECT_TRUE(sprite.LoadFromResource(kFlagSpriteResourceId, "PNG"));
  return sprite.GetImage().convertToFormat(QImage::Format_ARGB32);
}

// The cell of a two-letter code as it stands in the sprite.
inline QImage SpriteCell(const std::string& code) {
  SFlagCell cell;
  EXPECT_TRUE(GetFlagCell(code, cell)) << code;
  return FlagSprite().copy(cell.x, cell.y, cell.width, cell.height);
}

inline bool SamePixels(const QImage& a, const QImage& b) {
  return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

using PhoneNumbers::Testing::CMemoryProfile;

}  // namespace Zorv::Ui::Testing
