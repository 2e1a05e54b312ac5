// CWebBrowser: the program's window for web pages, which the shell uses to
// open addresses while the connection runs over VTP. This build has no
// embedded web engine: the page opens in the user's own browser through
// the desktop, http and https only; a text that is no web address opens
// the service's web site instead.
//
//   CWebBrowser::Instance().SetWwwBaseUrl("http://www." + webDomain);
//   CWebBrowser::Instance().Open("https://www.plovik.example/rates");
//   ...
//   CWebBrowser::Instance().Close();        // at shut-down
//
// The desktop's browser keeps its own proxy settings: they are never
// changed, so its pages do not travel through the VTP connection. GUI
// thread only.
#pragma once

#include <functional>
#include <string>

namespace Zorv::Ui {

class CWebBrowser {
 public:
  static CWebBrowser& Instance();

  void Open(const std::string& address);
  void Close();

  void SetWwwBaseUrl(const std::string& url) { wwwBaseUrl_ = url; }
  // Where addresses go (by default the desktop's handler); for tests.
  void SetOpener(std::function<bool(const std::string&)> open) { open_ = std::move(open); }

  bool IsOpen() const { return open_state_; }

 private:
  CWebBrowser() = default;
  bool Navigate(const std::string& address);

  std::string wwwBaseUrl_;
  std::function<bool(const std::string&)> open_;
  bool open_state_ = false;
};

}  // namespace Zorv::Ui
