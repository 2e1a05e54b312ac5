// CreateColorCursor: a cursor made of a picture, with one colour of it
// transparent (the active-call and contact lists drag their rows with one).
//
//   if (auto cursor = CreateColorCursor(row, Rgb(255, 0, 255), 8, 8)) list->setCursor(*cursor);
//
// GUI thread only.
#pragma once

#include <QCursor>
#include <QImage>
#include <optional>

#include "ui/platform/Color.h"

namespace Zorv::Ui {

// The picture with every pixel of `transparent` made fully transparent and
// every other pixel fully opaque; null for a null picture.
QImage ColorCursorImage(const QImage& bitmap, ColorRef transparent);
// Nothing for a null picture.
std::optional<QCursor> CreateColorCursor(const QImage& bitmap, ColorRef transparent, int hotspotX, int hotspotY);

}  // namespace Zorv::Ui
