// For the country controls' tests: the program's pictures registered once
// (the flag sprite is picture 1002), the sprite's cells as the controls cut
// them, and a profile in memory.
#pragma once

#include <QImage>
#include <map>
#include <string>

#include "phone/numbers/FlagSprite.h"
#include "phone/numbers/NumberHistory.h"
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

// A profile in memory, "section|name" to value.
class CMemoryProfile final : public IProfileValues {
 public:
  std::map<std::string, std::string> values;

  int GetProfileInt(const std::string& section, const std::string& name, int defaultValue) override {
    const auto found = values.find(section + "|" + name);
    return found != values.end() ? std::stoi(found->second) : defaultValue;
  }
  std::string GetProfileString(const std::string& section, const std::string& name,
                               const std::string& defaultValue) override {
    const auto found = values.find(section + "|" + name);
    return found != values.end() ? found->second : defaultValue;
  }
  bool WriteProfileInt(const std::string& section, const std::string& name, int value) override {
    values[section + "|" + name] = std::to_string(value);
    return true;
  }
  bool WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override {
    values[section + "|" + name] = value;
    return true;
  }
};

}  // namespace Zorv::Ui::Testing
