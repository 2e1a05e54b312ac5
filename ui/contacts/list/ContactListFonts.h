// The contact list's fonts (made from the desktop's icon-title font) and
// the pictures it draws: the numbered PNG resources of the program, which
// it registers from the program's embedded files, and the cursors of a drag.
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <string>

#include "ui/contacts/model/ContactRowLayout.h"

namespace Zorv::Contacts {

enum class EContactListFont { kNormal, kBold, kUnderline };
QFont ContactListFont(EContactListFont which);

// The three fonts made once, and the widths the row layout asks for.
struct SContactListFonts final : ITextMeasure {
  SContactListFonts();
  int NormalWidth(const std::string& text) override;
  SListPoint NumberSize(const std::string& text) override;

  QFont normal;
  QFont bold;
  QFont underline;
  QFontMetrics normalMetrics;
  QFontMetrics numberMetrics;
};

// Status pictures and the envelope, by resource number.
inline constexpr int kContactListPictureIds[] = {1005, 935, 934, 954, 930, 929, 926, 928, 927,
                                                 931,  1056, 932, 936, 1004, 1015, 1141, 1078};
inline constexpr int kNumberIconsPicture = 856;    // call button, then the number types
inline constexpr int kExpanderIconsPicture = 880;  // closed, closed hot, open, open hot
inline constexpr int kSmallIconsPicture = 203;     // the pane's small icons
inline constexpr int kEnvelopePicture = 1078;

// The drag cursor: the text in grey on a transparent picture of its size.
QImage DragCursorPicture(const std::string& text);
QImage ScrollCursorPicture(bool up);
QImage NoDropCursorPicture();

}  // namespace Zorv::Contacts
