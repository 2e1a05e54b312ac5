/*
 * Turns the desktop's icon-title font into the fonts of the contact list, measures text with them
 * and draws the cursor pictures of a drag. ContactListFont derives one variant from the platform
 * font, and SContactListFonts keeps one of each together with the metrics that the row layout
 * reads through ITextMeasure. The picture functions paint on transparent images of their own and
 * share no state with it.
 */
#include "ui/contacts/list/ContactListFonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/platform/Font.h"
#include "ui/platform/IconTitleFont.h"

namespace Zorv::Contacts {

namespace {
constexpr int kBoldWeight = 800;
constexpr int kCursorSize = 16;
}  // namespace

QFont ContactListFont(EContactListFont which) {
  Ui::SFontAttributes attributes = Ui::IconTitleFont();
  if (which == EContactListFont::kBold) attributes.weight = kBoldWeight;
  if (which == EContactListFont::kUnderline) {
    attributes.weight = Ui::kFontWeightNormal;
    attributes.underline = true;
  }
  return Ui::ToQFont(attributes);
}

// The metrics are built from the font members. This works because the header declares the fonts
// first, and members are initialised in declaration order.
SContactListFonts::SContactListFonts()
    : normal(ContactListFont(EContactListFont::kNormal)),
      bold(ContactListFont(EContactListFont::kBold)),
      underline(ContactListFont(EContactListFont::kUnderline)),
      normalMetrics(normal),
      numberMetrics(underline) {}

// Measures the text as ShownText gives it, because painting draws that form too.
int SContactListFonts::NormalWidth(const std::string& text) {
  return normalMetrics.horizontalAdvance(QString::fromStdString(ShownText(text)));
}

SListPoint SContactListFonts::NumberSize(const std::string& text) {
  return {numberMetrics.horizontalAdvance(QString::fromStdString(ShownText(text))), numberMetrics.height()};
}

QImage DragCursorPicture(const std::string& text) {
  const QFont font = ContactListFont(EContactListFont::kNormal);
  const QFontMetrics metrics(font);
  const QString shown = QString::fromStdString(text);
  // The width stays within 1 to 400. A text of 520 pixels gives 400 and is elided; an empty one
  // gives 1, because a QImage of zero width is null and can't be painted on.
  const int width = std::max(1, std::min(metrics.horizontalAdvance(shown), 400));
  QImage picture(width, metrics.height(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setFont(font);
  painter.setPen(QColor(100, 100, 100));
  painter.drawText(picture.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(shown, Qt::ElideRight, width));
  return picture;
}

QImage ScrollCursorPicture(bool up) {
  QImage picture(kCursorSize, kCursorSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  if (up) {
    arrow.moveTo(8, 1);
    arrow.lineTo(15, 9);
    arrow.lineTo(1, 9);
  } else {
    arrow.moveTo(8, 15);
    arrow.lineTo(15, 7);
    arrow.lineTo(1, 7);
  }
  arrow.closeSubpath();
  painter.setPen(QPen(Qt::white, 1.5));
  painter.setBrush(Qt::black);
  painter.drawPath(arrow);
  return picture;
}

QImage NoDropCursorPicture() {
  QImage picture(kCursorSize, kCursorSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 40, 40), 2.5));
  painter.drawEllipse(QRectF(2, 2, 12, 12));
  painter.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
  return picture;
}

}  // namespace Zorv::Contacts
