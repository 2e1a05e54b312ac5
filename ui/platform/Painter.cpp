/*
 * Draws and measures for the controls on a borrowed QPainter, which has to outlive the wrapper.
 * The setters hold colours, background mode and font here, and DrawText applies them: it turns the
 * flags into Qt's, then either measures only, or shortens the text, fills behind it in opaque mode
 * and draws. Pen and font set for a single call are undone by save and restore, while the moved
 * origin is summed up and taken back by the destructor.
 */
#include "ui/platform/Painter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>

namespace Zorv::Ui {
namespace {

// Room that a measured text may take in a direction the caller did not bound.
constexpr int kUnbounded = 1 << 20;

// Where flags compete, centre wins over right and vertical centre over bottom; without
// kDtSingleLine the text starts at the top whatever is asked. For example 0x824 (single line,
// vertical centre, no prefix) gives left, vertically centred, single line, without mnemonics.
// kDtCalcRect and kDtEndEllipsis have no part here; DrawText and Elided see to them.
int QtTextFlags(uint32_t flags) {
  int qt = 0;
  if (flags & kDtCenter) {
    qt |= Qt::AlignHCenter;
  } else if (flags & kDtRight) {
    qt |= Qt::AlignRight;
  } else {
    qt |= Qt::AlignLeft;
  }
  if (flags & kDtSingleLine) {
    qt |= Qt::TextSingleLine;
    if (flags & kDtVCenter) {
      qt |= Qt::AlignVCenter;
    } else if (flags & kDtBottom) {
      qt |= Qt::AlignBottom;
    } else {
      qt |= Qt::AlignTop;
    }
  } else {
    qt |= Qt::AlignTop;
    if (flags & kDtWordBreak) qt |= Qt::TextWordWrap;
  }
  if (!(flags & kDtNoPrefix)) qt |= Qt::TextShowMnemonic;
  if (flags & kDtExpandTabs) qt |= Qt::TextExpandTabs;
  if (flags & kDtNoClip) qt |= Qt::TextDontClip;
  return qt;
}

// Each line that does not fit the width ends in an ellipsis; a word-broken
// text is left to the wrapping.
QString Elided(const QString& text, const QFontMetrics& metrics, int width, uint32_t flags, int qtFlags) {
  if (!(flags & kDtEndEllipsis)) return text;
  // Measured with the same mnemonic and tab rules as the drawing, so an '&' that is not drawn does
  // not use up width.
  const int elideFlags = qtFlags & (Qt::TextShowMnemonic | Qt::TextExpandTabs);
  if (flags & kDtSingleLine) return metrics.elidedText(text, Qt::ElideRight, width, elideFlags);
  if (flags & kDtWordBreak) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width, elideFlags);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

CPainter::CPainter(QPainter& painter) : painter_(painter), font_(painter.font()) {}

CPainter::~CPainter() {
  // Takes back only what OffsetViewportOrg moved; the QPainter must still be active.
  if (origin_.x != 0 || origin_.y != 0) painter_.translate(-origin_.x, -origin_.y);
}

ColorRef CPainter::SetTextColor(ColorRef color) {
  const ColorRef old = textColor_;
  textColor_ = color;
  return old;
}

ColorRef CPainter::SetBkColor(ColorRef color) {
  const ColorRef old = bkColor_;
  bkColor_ = color;
  return old;
}

EBkMode CPainter::SetBkMode(EBkMode mode) {
  const EBkMode old = bkMode_;
  bkMode_ = mode;
  return old;
}

QFont CPainter::SelectFont(const QFont& font) {
  QFont old = font_;
  font_ = font;
  painter_.setFont(font_);
  return old;
}

void CPainter::FillSolidRect(const SRect& rect, ColorRef color) {
  if (rect.IsEmpty()) return;
  painter_.fillRect(ToQRect(rect), ToQColor(color));
}

void CPainter::Draw3dRect(const SRect& rect, ColorRef topLeft, ColorRef bottomRight) {
  const int x = rect.left;
  const int y = rect.top;
  const int cx = rect.Width();
  const int cy = rect.Height();
  // The top-right and bottom-left corners go to the second colour: a 20 by 10 frame at (10, 10)
  // has its top edge from x 10 to 28, and x 29 belongs to the right edge.
  FillSolidRect(SRect::FromSize(x, y, cx - 1, 1), topLeft);
  FillSolidRect(SRect::FromSize(x, y, 1, cy - 1), topLeft);
  FillSolidRect(SRect::FromSize(x + cx - 1, y, 1, cy), bottomRight);
  FillSolidRect(SRect::FromSize(x, y + cy - 1, cx, 1), bottomRight);
}

void CPainter::FrameRect(const SRect& rect, ColorRef color) { Draw3dRect(rect, color, color); }

void CPainter::Line(SPoint from, SPoint to, ColorRef color) {
  painter_.save();
  painter_.setPen(ToQColor(color));
  painter_.drawLine(ToQPoint(from), ToQPoint(to));
  painter_.restore();
}

void CPainter::DrawSizeGrip(const SRect& rect) {
  QStyleOptionSizeGrip option;
  option.rect = ToQRect(rect);
  option.corner = Qt::BottomRightCorner;
  option.palette = QApplication::palette();
  QApplication::style()->drawControl(QStyle::CE_SizeGrip, &option, &painter_);
}

void CPainter::DrawFocusRect(const SRect& rect) {
  QStyleOptionFocusRect option;
  option.rect = ToQRect(rect);
  option.palette = QApplication::palette();
  QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter_);
}

int CPainter::DrawText(const std::string& text, const SRect& rect, uint32_t flags) {
  SRect copy = rect;
  return DrawText(text, copy, flags);
}

int CPainter::DrawText(const std::string& text, SRect& rect, uint32_t flags) {
  QString qtext = QString::fromStdString(text);
  qtext.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // one break, as the program's texts write it
  const QFontMetrics metrics(font_);
  const int qtFlags = QtTextFlags(flags);
  if (flags & kDtCalcRect) {
    // A rectangle without width gives nothing to wrap at, so the text is then measured with its
    // own line breaks only.
    const bool wraps = !(flags & kDtSingleLine) && (flags & kDtWordBreak) && rect.Width() > 0;
    const QRect bounds(rect.left, rect.top, wraps ? rect.Width() : kUnbounded, kUnbounded);
    // Alignment is masked out, or a centred text would be laid out around the middle of a box
    // 1048576 wide instead of from the rectangle's corner.
    const QRect needed = metrics.boundingRect(
        bounds, qtFlags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), qtext);
    rect.right = rect.left + needed.width();
    rect.bottom = rect.top + needed.height();
    return needed.height();
  }
  const QString shown = Elided(qtext, metrics, rect.Width(), flags, qtFlags);
  const QRect target = ToQRect(rect);
  // One line drawn over what is there is one line high: no need to lay it
  // out a second time (lists draw many of them).
  const bool plainLine = bkMode_ == EBkMode::kTransparent && (flags & kDtSingleLine) && !shown.isEmpty();
  const int height = plainLine ? metrics.height() : 0;
  QRect drawn;
  if (!plainLine) {
    drawn = metrics.boundingRect(target, qtFlags, shown);
    if (bkMode_ == EBkMode::kOpaque) {
      // Filled before the text goes on top, and without kDtNoClip no further than the rectangle.
      const QRect area = (flags & kDtNoClip) ? drawn : drawn.intersected(target);
      painter_.fillRect(area, ToQColor(bkColor_));
    }
  }
  painter_.save();
  painter_.setFont(font_);
  painter_.setPen(ToQColor(textColor_));
  painter_.drawText(target, qtFlags, shown);
  painter_.restore();
  return plainLine ? height : drawn.height();
}

SSize CPainter::GetTextExtent(const std::string& text) const {
  const QFontMetrics metrics(font_);
  // Counts each '&' and breaks no lines, so "&Save" is wider here than DrawText shows it with
  // mnemonics on.
  return SSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

void CPainter::OffsetViewportOrg(int dx, int dy) {
  painter_.translate(dx, dy);
  origin_.x += dx;
  origin_.y += dy;
}

SRect CPainter::GetClipBox() const {
  if (painter_.hasClipping()) return FromQRect(painter_.clipBoundingRect().toAlignedRect());
  const QPaintDevice* device = painter_.device();
  if (device == nullptr) return SRect{};
  const QTransform& transform = painter_.worldTransform();
  SRect box = SRect::FromSize(0, 0, device->width(), device->height());
  // The device starts at 0 in its own pixels; after a move by -100 its left edge is at 100 in
  // current coordinates. Only translation is considered, not scaling.
  box.Offset(-static_cast<int>(transform.dx()), -static_cast<int>(transform.dy()));
  return box;
}

}  // namespace Zorv::Ui
