// CLogonProgressModel: the page laid over the main window while the client
// checks the internet, connects and logs on, without its window: the
// product name, the state the engine reports with a row of dots that moves
// every 300 ms, and a Cancel link. It closes itself at LOGGED_ON; its
// Cancel logs off and brings the logon pane (LogonPaneModel.h) back.
//
// The window (ILogonProgressWindow) draws HtmlText() with the HTML text
// renderer, runs timer kDotsTimer for the model and forwards the engine's
// connection states (kStateMessage on the notification bus) to
// OnConnectionState. Texts given from outside are escaped: the page shows
// them as text, never as mark-up.
//
//   CLogonProgressModel progress(window, kernel);
//   progress.SetWindowId(busId);
//   progress.SetLogonPane(&logonPane);
//   progress.Show("");
//   progress.OnConnectionState(Engine::CONNECTING);   // "Connecting . ."
//
// Threads: the GUI thread; the state and Cancel handlers hold the framework
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/bus/NotificationBus.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLogonPaneModel;

class ILogonProgressWindow {
 public:
  virtual void ShowPage() = 0;
  virtual void HidePage() = 0;
  virtual bool IsPageVisible() = 0;
  // The text changed: draw it again.
  virtual void Redraw() = 0;
  virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
  virtual void KillTimer(uint32_t id) = 0;

 protected:
  ~ILogonProgressWindow() = default;
};

class CLogonProgressModel {
 public:
  static constexpr uint32_t kStateMessage = 0x8000;  // WM_APP
  static constexpr uint32_t kDotsTimer = 1;
  static constexpr uint32_t kDotsMs = 300;
  static constexpr const char* kDot = " .";
  static constexpr size_t kMaxDotsLength = 5;
  static constexpr int kCancel = 2;

  CLogonProgressModel(ILogonProgressWindow& window, Engine::CKernel& kernel);
  ~CLogonProgressModel();
  CLogonProgressModel(const CLogonProgressModel&) = delete;
  CLogonProgressModel& operator=(const CLogonProgressModel&) = delete;

  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  void SetLogonPane(CLogonPaneModel* logon) { logon_ = logon; }

  void Show(const std::string& text);
  void HideIfVisible();
  bool IsVisible() { return window_.IsPageVisible(); }
  void OnConnectionState(int32_t state);
  void OnTimer(uint32_t id);
  // Cancel or Escape.
  void OnCancel();

  // What the page draws (HTML for the renderer).
  std::string HtmlText() const;
  const std::string& CurrentText() const { return current_; }
  const std::string& PreviousText() const { return previous_; }
  const std::string& Dots() const { return dots_; }
  int32_t LastState() const { return lastState_; }
  bool IsRegistered() const { return registered_; }

 private:
  void StartDots();
  void StopDots();
  void SetText(const std::string& text);

  ILogonProgressWindow& window_;
  Engine::CKernel& kernel_;
  CLogonPaneModel* logon_ = nullptr;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  bool registered_ = false;
  std::string previous_;
  std::string current_;
  std::string dots_;
  int32_t lastState_ = 0;
};

// The text with "&", "<", ">" and '"' written as entities.
std::string HtmlEscape(const std::string& text);

}  // namespace Zorv::Views
