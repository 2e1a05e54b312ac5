/*
 * Rebuilds a font from its attributes, replacing only the face and height a skin gives.
 */
#include "ui/skin/controls/SkinFont.h"

#include <QString>

#include "ui/platform/Font.h"

namespace Zorv::Ui {

std::string SkinFontFace(const std::string& face) {
  // Cut as a QString, so the limit counts UTF-16 units and not UTF-8 bytes.
  return QString::fromStdString(face).left(static_cast<qsizetype>(kMaxFontFaceLength)).toStdString();
}

QFont SkinFont(const QFont& font, const std::string& face, int height) {
  SFontAttributes attributes = FontAttributesOf(font);
  if (height != kKeepFontHeight) attributes.height = height;
  if (!face.empty()) attributes.face = SkinFontFace(face);
  return ToQFont(attributes);
}

}  // namespace Zorv::Ui
