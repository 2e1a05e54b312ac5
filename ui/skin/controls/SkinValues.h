// What a window that reads its own skin values asks of the skin: the
// skinned HTML and text windows (SkinHtml.h, SkinText.h) are handed the
// skin when their owner applies it, and query it by element path and id.
// The skin manager of ui/skin answers these, with the same names; a test
// answers from a table.
//
//   html_.ApplySkin(skin, "skin/view/view/html", "tip");
//
// A query that finds nothing answers false and leaves its out value alone,
// so each caller's default stays in force. GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "ui/platform/Color.h"

class QImage;

namespace Zorv::Ui {

class CGdiImage;

class ISkinValues {
 public:
  virtual bool GetElementAttribute(std::string_view path, std::string_view id, std::string_view attribute,
                                   std::string& value) const = 0;
  // A colour of the skin's colour syntax; false when it does not parse.
  virtual bool GetElementColor(std::string_view path, std::string_view id, std::string_view attribute,
                               ColorRef& color) const = 0;
  // True for "true" and "yes"; answers whether the attribute exists.
  virtual bool GetElementBool(std::string_view path, std::string_view id, std::string_view attribute,
                              bool& value) const = 0;
  // A picture of the skin; either out value may be null.
  virtual bool LoadSkinImage(const std::string& name, CGdiImage* holder, QImage* bitmap) = 0;

 protected:
  ~ISkinValues() = default;
};

}  // namespace Zorv::Ui
