#include "ui/platform/IconTitleFont.h"

namespace Zorv::Ui {

namespace {
// Character height in pixels, given negative as the font attributes take it.
constexpr int kIconTitleHeight = -11;
}  // namespace

SFontAttributes IconTitleFont() {
  SFontAttributes attributes;
  attributes.height = kIconTitleHeight;
  attributes.weight = kFontWeightNormal;
  attributes.face = kDialogFontFace;
  return attributes;
}

}  // namespace Zorv::Ui
