/*
 * Finds the screen point a balloon aims at: Attach stores the icon, GetIconPoint asks
 * FindTrayIconRect for its rectangle, and GetTrayAreaRect fills in when the icon has no usable
 * geometry.
 */
#include "ui/skin/popups/TrayIconPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace Zorv::Ui {

void CTrayIconPosition::Attach(const QSystemTrayIcon* icon, uint32_t iconId) {
  // The icon is borrowed, not owned, so it must outlive this object or be replaced by another
  // Attach.
  icon_ = icon;
  iconId_ = iconId;
}

int CTrayIconPosition::GetIconPoint(SPoint& point) const {
  if (icon_ == nullptr || iconId_ == kNotAttached) return -1;
  SRect rect;
  const int found = FindTrayIconRect(icon_, rect);
  point = SPoint{rect.left + 4, rect.top + 6};
  return found;
}

SRect CTrayIconPosition::GetTrayAreaRect() {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int width = screen.x() + screen.width();
  // These are edges, not sizes: a 1920 x 1080 screen at 0,0 gives left 1880, top 1060, right 1920,
  // bottom 1080.
  const int height = screen.y() + screen.height();
  return SRect{width - 40, height - 20, width, height};
}

int CTrayIconPosition::FindTrayIconRect(const QSystemTrayIcon* icon, SRect& rect) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return 0;
  const QRect geometry = icon != nullptr ? icon->geometry() : QRect();
  rect = geometry.isValid() && !geometry.isEmpty()
             ? SRect::FromSize(geometry.x(), geometry.y(), geometry.width(), geometry.height())
             : GetTrayAreaRect();
  return 1;
}

}  // namespace Zorv::Ui
