// CSkinBrowser: the web view that skinned dialogs place for a skin element
// of the browser kind, the main window's banner. It loads its page
// silently and without history, shows it when the page came (HTTP 2xx),
// and hides itself while the page cannot be loaded, trying again every
// 30 seconds.
//
//   RegisterSkinBrowser();                 // once, before skinned dialogs are made
//   ...
//   record.control->Navigate(baseUrl + "/banner/banner.aspx?username=...");
//
// The page is fetched over HTTP(S) and shown as rich text (no scripts, no
// plug-ins, nothing fetched beside the page); links open in the user's
// browser. Only http and https addresses load; anything else counts as a
// page that failed. While the connection runs over VTP the shell points
// the views at the local web proxy (SetWebProxy). GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;

namespace Zorv::Ui {

class IWindowTimers;

class CSkinBrowser final : public CWindow, public ISkinControl {
 public:
  static constexpr uint32_t kRetryTimer = 1;
  static constexpr uint32_t kRetryMs = 30000;
  static constexpr int kTimeoutMs = 20000;

  CSkinBrowser();
  ~CSkinBrowser() override;

  // A child of the dialog, hidden until a page came.
  bool Create(WindowId dialog);

  CWindow& SkinWindow() override { return *this; }
  void Navigate(const std::string& url) override { NavigateTo(url); }

  void NavigateTo(const std::string& url);
  void RefreshPlacement();

  const std::string& GetAddress() const { return address_; }
  bool IsLoading() const { return reply_ != nullptr; }
  // The page's text as shown, for tests and the offline view.
  std::string GetPageText() const;

  // Class-wide: the proxy for the views' pages (empty host: direct), and
  // the timers (tests deliver the ticks).
  static void SetWebProxy(const std::string& host, uint16_t port);
  static void SetTimerSource(IWindowTimers* timers);

  void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks

 protected:
  void OnSize(int cx, int cy) override;

 private:
  void OnNavigateError();
  void OnDocumentComplete(const std::string& html);
  void Finished();

  bool navigationFailed_ = false;
  std::string address_;
  QTextBrowser* view_ = nullptr;  // child of the window
  std::unique_ptr<QNetworkAccessManager> network_;
  QNetworkReply* reply_ = nullptr;
};

// Registers "CSkinBrowser" with the skinned controls' class table.
void RegisterSkinBrowser();

}  // namespace Zorv::Ui
