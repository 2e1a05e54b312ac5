// The tray icon's picture, composed from two bitmaps of the program: the
// 16 x 16 base (bitmap 821) and a strip of 16 x 16 pictures (bitmap 820)
// whose picture of the user's status, or the alert picture while a call
// rings, goes over the base. Magenta (255, 0, 255) is transparent in both:
// a pixel of the status layer that is not magenta replaces the base's, then
// one of the overlay layer, and what stays magenta is transparent in the
// icon.
//
//   QImage icon = ComposeTrayImage(LoadTrayBase(), LoadTrayStrip(), ETrayLayer::kStatus, 3);
//
// A pure function over images (GUI thread or any other: QImage only).
#pragma once

#include <QImage>
#include <cstdint>

namespace Zorv::App {

inline constexpr int kTrayImageSize = 16;
inline constexpr int kTrayBaseBitmap = 821;
inline constexpr int kTrayStripBitmap = 820;
inline constexpr int kTrayStripImages = 11;
// The strip's picture shown while a call rings.
inline constexpr int kTrayAlertImage = 10;

enum class ETrayLayer { kStatus, kOverlay };

// The strip picture of a presence status (2 offline, 3 online, 4 away, 5 not
// available, 6 busy, 7 appear offline); -1 for any other status.
int TrayStatusImage(int32_t status);

// The base with the strip's picture for `status` (kStatus: a status outside
// 2 to 7 draws nothing over the base) or the strip's picture number `value`
// (kOverlay) over it; ARGB32 with magenta made transparent. A null image
// when the base is missing.
QImage ComposeTrayImage(const QImage& base, const QImage& strip, ETrayLayer layer, int value);

// The program's two bitmaps (null images when missing).
QImage LoadTrayBase();
QImage LoadTrayStrip();

}  // namespace Zorv::App
