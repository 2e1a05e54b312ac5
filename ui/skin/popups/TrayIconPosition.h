// CTrayIconPosition: where on the screen the program's tray icon is drawn,
// so that a balloon can point at it. The desktop's tray tells through the
// icon's geometry where it gives one; where the tray runs but keeps the
// place to itself, the corner where trays usually sit stands in (the
// bottom-right 40 x 20 pixels of the primary screen); without a tray there
// is no point.
//
//   CTrayIconPosition position;
//   position.Attach(&trayIcon, 100);
//   SPoint point;
//   if (position.GetIconPoint(point) == 1) CBalloonHelp::OpenBalloon(...point...);
//
// GUI thread, short-lived.
#pragma once

#include <cstdint>

#include "ui/platform/Geometry.h"

class QSystemTrayIcon;

namespace Zorv::Ui {

class CTrayIconPosition {
 public:
  static constexpr uint32_t kNotAttached = static_cast<uint32_t>(-1);

  CTrayIconPosition() = default;
  virtual ~CTrayIconPosition() = default;

  void Attach(const QSystemTrayIcon* icon, uint32_t iconId);
  // -1 when not attached (the point is left alone); else the point 4 right
  // of and 6 below the icon's top-left corner and 1, or 0 when there is no
  // tray (the point is then not meaningful).
  int GetIconPoint(SPoint& point) const;

  // The icon's rectangle; 1 when one was found (the icon's or the tray
  // corner's), 0 without a tray.
  static int FindTrayIconRect(const QSystemTrayIcon* icon, SRect& rect);
  // The corner where the tray usually sits.
  static SRect GetTrayAreaRect();

 private:
  const QSystemTrayIcon* icon_ = nullptr;
  uint32_t iconId_ = kNotAttached;
};

}  // namespace Zorv::Ui
