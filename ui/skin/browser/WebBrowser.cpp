/*
 * Opens web pages outside the program and remembers whether one was opened. Open passes the text
 * to Navigate, which picks the address or the service's site and hands it to the opener set by
 * SetOpener, or else to the desktop.
 */
#include "ui/skin/browser/WebBrowser.h"

#include <QDesktopServices>
#include <QUrl>

#include "framework/trace/Trace.h"

namespace Zorv::Ui {

namespace {

bool IsWebAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

CWebBrowser& CWebBrowser::Instance() {
  static CWebBrowser browser;
  return browser;
}

void CWebBrowser::Open(const std::string& address) {
  // A failed attempt leaves the flag alone, so an earlier page still counts as open until Close.
  if (Navigate(address)) open_state_ = true;
}

bool CWebBrowser::Navigate(const std::string& address) {
  // Only web pages: a text that is none opens the service's site.
  const std::string target = IsWebAddress(address) ? address : wwwBaseUrl_;
  // The fallback is checked as well: an empty base address has no host and ends here.
  if (!IsWebAddress(target)) {
    ZORV_TRACE("CWebBrowser::Navigate - not a web address: %s", address.c_str());
    return false;
  }
  if (open_) return open_(target);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(target), QUrl::StrictMode));
}

void CWebBrowser::Close() { open_state_ = false; }

}  // namespace Zorv::Ui
