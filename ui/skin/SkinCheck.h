// The check a skin from outside passes before it is applied: every picture
// it names is there, decodes and is at most kMaxSkinImageSide pixels each
// way, all of them together at most kMaxSkinPixels (a window's pictures
// stay decoded while its skin is in use); every coordinate and font height
// is within sane bounds. Elements
// whose id begins with '#' are set aside by the skin itself and not
// checked. A skin that fails is not applied at all: the caller falls back
// to the built-in skin instead of showing half a skin.
//
// GUI thread (pictures are measured with the toolkit's image readers).
#pragma once

#include <string>

namespace Zorv::Ui {

class CSkinFileReader;
class CXmlDocument;

// False, with what is wrong in `problem`, when the skin fails.
bool CheckSkinDocument(CXmlDocument& document, CSkinFileReader& reader, std::string& problem);

}  // namespace Zorv::Ui
