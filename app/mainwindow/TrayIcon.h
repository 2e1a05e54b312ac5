// CTrayIcon: the client's icon in the desktop's notification area
// (QSystemTrayIcon: a StatusNotifierItem, or XEmbed on older X11 panels),
// with the clicks the main window tells apart: the left button (which waits
// for a possible double click before it opens the menu), the double click
// and the right button.
//
//   CTrayIcon tray(owner);
//   if (!tray.Add(image, "Plovik")) SetTimer(29, 5000);   // no tray yet: retried
//   tray.SetImage(composed);                               // false: keep retrying
//   tray.Remove();
//
// Where the desktop has no notification area the icon cannot be added; the
// window then stays reachable through the task bar (DesktopHasTray). GUI
// thread only.
#pragma once

#include <QImage>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace Zorv::App {

class ITrayIconOwner {
 public:
  virtual void OnTrayLeftButton() = 0;
  virtual void OnTrayDoubleClick() = 0;
  virtual void OnTrayRightButton() = 0;

 protected:
  ~ITrayIconOwner() = default;
};

class CTrayIcon {
 public:
  // Tips are cut to this many bytes, as the notification area's records were.
  static constexpr size_t kMaxTipBytes = 127;

  explicit CTrayIcon(ITrayIconOwner& owner);
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Shows the icon with its tip; false when the desktop has no notification area.
  bool Add(const QImage& image, const std::string& tip);
  // A new picture for the icon; false when it is not shown.
  bool SetImage(const QImage& image);
  void Remove();
  bool IsShown() const;
  const QImage& Image() const { return image_; }
  std::string Tip() const;
  // The desktop's icon while it is shown (where a balloon points), else nullptr.
  const QSystemTrayIcon* Icon() const { return icon_.get(); }
  static bool DesktopHasTray();

 private:
  ITrayIconOwner& owner_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QImage image_;
};

}  // namespace Zorv::App
