/*
 * Wraps one QSystemTrayIcon, which lives as long as the wrapper, and passes its clicks to the
 * owner. Add and SetImage keep the new picture even when they return false, so the caller can
 * simply try again later. Only Add makes the icon visible.
 */
#include "app/mainwindow/TrayIcon.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

// The tip's bytes, cut on a character's start.
std::string CutTip(const std::string& tip) {
  if (tip.size() <= CTrayIcon::kMaxTipBytes) return tip;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
  // character's first byte: with a two-byte character at 126 and 127, the tip ends after 126 bytes
  // and loses that character whole.
  size_t end = CTrayIcon::kMaxTipBytes;
  while (end > 0 && (static_cast<unsigned char>(tip[end]) & 0xC0) == 0x80) --end;
  return tip.substr(0, end);
}

}  // namespace

CTrayIcon::CTrayIcon(ITrayIconOwner& owner) : owner_(owner), icon_(std::make_unique<QSystemTrayIcon>()) {
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger: owner_.OnTrayLeftButton(); break;
      case QSystemTrayIcon::DoubleClick: owner_.OnTrayDoubleClick(); break;
      case QSystemTrayIcon::Context: owner_.OnTrayRightButton(); break;
      default: break;
    }
  });
}

CTrayIcon::~CTrayIcon() { Remove(); }

bool CTrayIcon::DesktopHasTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool CTrayIcon::Add(const QImage& image, const std::string& tip) {
  icon_->setToolTip(QString::fromStdString(CutTip(tip)));
  // A null picture leaves the earlier one in place.
  if (!image.isNull()) {
    image_ = image;
    icon_->setIcon(QIcon(QPixmap::fromImage(image)));
  }
  if (!DesktopHasTray()) {
    ZORV_TRACE("CTrayIcon::Add - the desktop has no notification area (yet)");
    return false;
  }
  icon_->show();
  return icon_->isVisible();
}

bool CTrayIcon::SetImage(const QImage& image) {
  if (image.isNull()) return false;
  image_ = image;
  icon_->setIcon(QIcon(QPixmap::fromImage(image)));
  return icon_->isVisible();
}

void CTrayIcon::Remove() {
  if (icon_->isVisible()) icon_->hide();
}

bool CTrayIcon::IsShown() const { return icon_->isVisible(); }

std::string CTrayIcon::Tip() const { return icon_->toolTip().toStdString(); }

}  // namespace Zorv::App
