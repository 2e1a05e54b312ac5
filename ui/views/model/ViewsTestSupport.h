// For the views' model tests: recording windows of the logon pane and the
// progress pane, each writing what it was asked to one shared log
// ("logon show", "progress timer 1 300", "exit 9 Logon aborted") and
// answering as the test sets it.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/WebPages.h"
#include "ui/views/model/LogonPaneModel.h"
#include "ui/views/model/LogonProgressModel.h"

namespace Zorv::Views::Testing {

using ViewLog = std::vector<std::string>;

inline bool Logged(const ViewLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

class CFakeLogonWindow final : public ILogonPaneWindow {
 public:
  explicit CFakeLogonWindow(ViewLog& log) : log_(log) {}
  void ShowPage() override {
    visible = true;
    log_.push_back("logon show");
  }
  void HidePage() override {
    visible = false;
    log_.push_back("logon hide");
  }
  bool IsPageVisible() override { return visible; }
  void Refresh() override { ++refreshes; }
  void ShowAbout() override { log_.push_back("about"); }
  void OpenWithShell(const std::string& url) override { log_.push_back("shell " + url); }
  void OpenUrl(const std::string& url) override { log_.push_back("url " + url); }
  int RunSignupDialog() override {
    log_.push_back("signup");
    return signupResult;
  }
  void ExitApplication(uint32_t reason, const std::string& text) override {
    log_.push_back("exit " + std::to_string(reason) + " " + text);
  }
  bool DeleteUserData(const std::string& userName) override {
    log_.push_back("delete " + userName);
    return App::DeleteUserData(userName);
  }
  void Log(const std::string& line) override { log_.push_back("log " + line); }

  bool visible = false;
  int refreshes = 0;
  int signupResult = 1;

 private:
  ViewLog& log_;
};

class CFakeProgressWindow final : public ILogonProgressWindow {
 public:
  explicit CFakeProgressWindow(ViewLog& log) : log_(log) {}
  void ShowPage() override {
    visible = true;
    log_.push_back("progress show");
  }
  void HidePage() override {
    visible = false;
    log_.push_back("progress hide");
  }
  bool IsPageVisible() override { return visible; }
  void Redraw() override { ++redraws; }
  void SetTimer(uint32_t id, uint32_t ms) override {
    timers[id] = ms;
    log_.push_back("progress timer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillTimer(uint32_t id) override {
    if (timers.erase(id) != 0) log_.push_back("progress kill " + std::to_string(id));
  }

  bool visible = false;
  int redraws = 0;
  std::map<uint32_t, uint32_t> timers;

 private:
  ViewLog& log_;
};

}  // namespace Zorv::Views::Testing
