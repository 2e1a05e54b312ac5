// How the skinned controls change a font by what a skin gives: a face
// name, which may be empty (keep the face), and a height as SFontAttributes
// counts it (negative: the characters' own height), -1 to keep it. Faces
// longer than a font description holds are cut to 31 characters.
//
//   edit.SetFont(SkinFont(edit.GetFont(), "Verdana", -11));
//
// GUI thread only, like every font of Qt.
#pragma once

#include <QFont>
#include <string>

namespace Zorv::Ui {

inline constexpr int kKeepFontHeight = -1;
inline constexpr size_t kMaxFontFaceLength = 31;

QFont SkinFont(const QFont& font, const std::string& face, int height);
// The face cut as a font description holds it.
std::string SkinFontFace(const std::string& face);

}  // namespace Zorv::Ui
