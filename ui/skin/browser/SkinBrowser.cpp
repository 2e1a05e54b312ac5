/*
 * Shows a web page inside a skin: a static control hosts a text browser, and a network request
 * fetches the page for it. NavigateTo starts the request, Finished judges the reply, and
 * OnDocumentComplete either shows the page or hides the control and starts a timer that loads the
 * same address again. navigationFailed_ carries an error from OnNavigateError to the next
 * OnDocumentComplete, so the error has to be reported first. The proxy and the timer source are
 * shared by all browsers in the process.
 */
#include "ui/skin/browser/SkinBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "framework/trace/Trace.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

// While null, the system's timers are used.
IWindowTimers* browserTimers = nullptr;
std::string proxyHost;
uint16_t proxyPort = 0;

IWindowTimers& Timers() { return browserTimers != nullptr ? *browserTimers : SystemWindowTimers(); }

// A page of more than this is not a banner: it is cut off and counts as failed.
constexpr qint64 kMaxPageBytes = 1 << 20;

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

CSkinBrowser::CSkinBrowser() = default;

CSkinBrowser::~CSkinBrowser() {
  if (reply_ != nullptr) {
    // abort() emits finished(), so the signal is cut first; otherwise Finished would run on an
    // object being destroyed.
    reply_->disconnect();
    reply_->abort();
    reply_->deleteLater();
  }
}

void CSkinBrowser::SetWebProxy(const std::string& host, uint16_t port) {
  // Read again for every request, so a change takes effect at the next NavigateTo. An empty host
  // means no proxy.
  proxyHost = host;
  proxyPort = port;
}

void CSkinBrowser::SetTimerSource(IWindowTimers* timers) { browserTimers = timers; }

bool CSkinBrowser::Create(WindowId dialog) {
  // Starts hidden and stays so until a page has loaded; the size is a placeholder until OnSize.
  if (!CreateControl("Static", std::string(), kStyleHidden, SRect{0, 0, 10, 10}, dialog, kIdStatic)) {
    ZORV_TRACE("%s", "CSkinBrowser::Create - the view could not be made");
    return false;
  }
  view_ = new QTextBrowser(Widget());
  view_->setFrameShape(QFrame::NoFrame);
  // Silent: links go to the user's browser, nothing else is followed.
  view_->setOpenLinks(false);
  // With both settings off a click only emits anchorClicked, and the handler below decides.
  view_->setOpenExternalLinks(false);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QObject::connect(view_, &QTextBrowser::anchorClicked, [](const QUrl& url) {
    // Links with another scheme, such as mailto: or file:, do nothing.
    if (IsWebAddress(url)) OpenUrl(url.toString().toStdString());
  });
  view_->setGeometry(0, 0, 10, 10);
  network_ = std::make_unique<QNetworkAccessManager>();
  return true;
}

void CSkinBrowser::OnSize(int cx, int cy) {
  if (view_ != nullptr) view_->setGeometry(0, 0, cx, cy);
}

void CSkinBrowser::NavigateTo(const std::string& url) {
  // A retry still pending would otherwise fire later and restart the new load.
  Timers().Kill(*this, kRetryTimer);
  address_ = url;
  // There is no manager until Create has succeeded; the address is kept but nothing loads.
  if (!network_) return;
  if (reply_ != nullptr) {
    reply_->disconnect();
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!IsWebAddress(address)) {
    ZORV_TRACE("CSkinBrowser::NavigateTo - not a web address: %s", url.c_str());
    // Takes the path of a failed load: the control hides and the address is tried again when the
    // timer fires.
    OnNavigateError();
    OnDocumentComplete(std::string());
    return;
  }
  network_->setProxy(proxyHost.empty()
                         ? QNetworkProxy(QNetworkProxy::NoProxy)
                         : QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxyHost), proxyPort));
  QNetworkRequest request(address);
  // A stalled transfer is aborted and ends in Finished as an error, so it leads to a retry too.
  request.setTransferTimeout(kTimeoutMs);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // Redirects are followed, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  reply_ = network_->get(request);
  // The widget is the context object, so the connection ends with it.
  QObject::connect(reply_, &QNetworkReply::finished, Widget(), [this] { Finished(); });
}

void CSkinBrowser::Finished() {
  QNetworkReply* reply = reply_;
  // Cleared before the handlers run, so that a new NavigateTo does not abort or delete this reply
  // again.
  reply_ = nullptr;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->read(kMaxPageBytes);
  // Bytes left after the read mean the page was over the limit: 1048576 bytes pass, one more
  // fails. Without an HTTP answer the status is 0, which is outside the range as well.
  const bool failed =
      reply->error() != QNetworkReply::NoError || status < 200 || status >= 300 || reply->bytesAvailable() > 0;
  if (failed) {
    ZORV_TRACE("CSkinBrowser::Finished - %s: status %d, %s", address_.c_str(), status,
               reply->errorString().toStdString().c_str());
    OnNavigateError();
  }
  // Deleted later because this runs inside the reply's own signal.
  reply->deleteLater();
  OnDocumentComplete(body.toStdString());
}

void CSkinBrowser::OnNavigateError() { navigationFailed_ = true; }

void CSkinBrowser::OnDocumentComplete(const std::string& html) {
  if (navigationFailed_) {
    Show(false);
    Timers().Set(*this, kRetryTimer, kRetryMs);
    // Cleared so that the retry is judged by its own result.
    navigationFailed_ = false;
    return;
  }
  if (view_ != nullptr) view_->setHtml(QString::fromStdString(html));
  Show(true);
  RefreshPlacement();
}

void CSkinBrowser::RefreshPlacement() {
  if (!HasWindow()) return;
  // Nudging the view forces it to lay out and repaint its area.
  if (view_ != nullptr) {
    view_->hide();
    view_->move(0, 1);
    view_->move(0, 0);
    view_->show();
  }
}

std::string CSkinBrowser::GetPageText() const {
  return view_ != nullptr ? view_->toPlainText().toStdString() : std::string();
}

void CSkinBrowser::OnTimer(uint32_t timerId) {
  if (timerId != kRetryTimer) return;
  Timers().Kill(*this, kRetryTimer);
  // NavigateTo takes a reference and assigns address_ to itself here, which std::string allows.
  NavigateTo(address_);
}

void RegisterSkinBrowser() {
  RegisterSkinControlClass(kSkinBrowserClass, [](WindowId dialog) -> std::unique_ptr<ISkinControl> {
    auto browser = std::make_unique<CSkinBrowser>();
    // A browser without its control is dropped here and the caller gets null.
    if (!browser->Create(dialog)) return nullptr;
    return browser;
  });
}

}  // namespace Zorv::Ui
