// The framework's splash window: while the framework starts, a small
// topmost window shows a heading in a large font and the start's progress
// lines in the message font, newest at the bottom, with two buttons that
// open the current log and trace files once the start enables them. The
// framework drives it through ISplashScreen (framework/FrameworkServices.h):
//
//   CSplashWnd& splash = GetSplashWnd();
//   application.Services().splash = &splash;   // with the option showSplash
//   ... the start: Open, SetTitle, AddLine("Init versionserver..."),
//   AppendToLastLine("done"), EnableFileButtons, Close (2 s later it goes)
//
// The window cannot be closed by the user before Close's timer has run
// out, can be dragged by any point and cannot be resized.
//
// Threads: the window lives on the GUI thread. The texts may come from any
// thread: before the window exists they are kept (and shown when it opens),
// afterwards they reach it as messages. Open from another thread asks the
// GUI thread to make the window and waits (at most kOpenWaitMs) until it is
// there; without a GUI application it opens nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/FrameworkServices.h"
#include "ui/platform/Window.h"

class QFont;

namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private {

class CSplashWnd final : public Ui::CWindow, public ISplashScreen {
 public:
  static constexpr int kShowLogFile = 1000;
  static constexpr int kShowTraceFile = 1001;
  static constexpr int kCancel = 1002;
  static constexpr uint32_t kCloseTimer = 1;
  static constexpr uint32_t kCloseDelayMs = 2000;
  static constexpr uint32_t kOpenWaitMs = 10000;
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;
  static constexpr int kLineStep = 14;
  static constexpr int kLowestLineFromBottom = 30;
  static constexpr int kTopOfLines = 80;

  CSplashWnd();
  ~CSplashWnd() override;

  // ISplashScreen
  void Open() override;
  void SetTitle(const std::string& text) override { SetHeading(text); }
  void AddLine(const std::string& text) override;
  void AppendToLastLine(const std::string& text) override;
  void EnableFileButtons() override;
  void Close() override { StartCloseTimer(); }

  // GUI thread: makes the window (or brings it forward when it exists).
  bool Create(Ui::WindowId parent = Ui::kNoWindow);
  bool IsOpen() const;
  void StartCloseTimer();
  // The heading (also the window's text).
  void SetHeading(const std::string& text);

  std::string GetHeading() const;
  std::vector<std::string> GetLines() const;
  // The lines the window shows now, oldest first.
  std::vector<std::string> VisibleLines() const;

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnClose() override;

 private:
  enum EText : uint32_t { kSetHeading, kAddLine, kAppendLine };
  void Deliver(EText what, const std::string& text);
  void Apply(EText what, const std::string& text);
  static void OpenFile(bool trace);

  mutable std::mutex mutex_;  // a leaf: the texts, which other threads write before the window exists
  std::string heading_;
  std::vector<std::string> lines_;
  bool closeBlocked_ = false;
  QFont* headingFont_ = nullptr;
  QFont* lineFont_ = nullptr;
};

// The process-wide window.
CSplashWnd& GetSplashWnd();

}  // namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private
