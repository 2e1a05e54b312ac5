// CAboutDlg: the About box (dialog 189): a borderless picture, the skin's
// "Splash.bmp" or else the program's splash bitmap 812, cut to its shape by
// the picture's magenta, with the product version written on it. A click
// closes it with a fade; Enter, Escape and the desktop's close leave it
// open.
//
// Typed characters are collected (and forgotten a second after the last):
// a word of the developers' own opens their page; the product name shows
// the program file's checksum for ten seconds; "crash" and the product name
// hands the process to the crash handling; "mail" and the product name
// sends a test report.
//
//   CAboutDlg about(kNoWindow);
//   about.DoModal();
//
// GUI thread only.
#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "ui/platform/DialogWindow.h"

namespace Zorv::App {

class CAboutDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplateId = 189;
  static constexpr int kIdNumber = 1419;
  static constexpr int kSplashBitmap = 812;
  static constexpr uint32_t kTimerForget = 1;
  static constexpr uint32_t kTimerHideNumber = 2;
  static constexpr uint32_t kForgetMs = 1000;
  static constexpr uint32_t kNumberShownMs = 10000;
  static constexpr uint32_t kFadeMs = 1500;

  // What the hidden words do; the defaults open the page, report and crash.
  struct SActions {
    std::function<void(const std::string& url)> openUrl;
    std::function<void(const std::string& subject, const std::string& body, bool withTraceAndLog)> report;
    std::function<void()> crash;
    std::function<uint32_t()> checksum;
  };

  explicit CAboutDlg(Ui::WindowId parent, SActions actions = {});

  const std::string& TypedText() const { return typed_; }
  const std::string& VersionText() const { return version_; }
  const QImage& Picture() const { return picture_; }
  // The developers' word (built from character codes, never stored as text).
  static std::string DevelopersWord();

  // One typed character (tests; the box's keys come here too).
  void TypeCharacter(const std::string& character);

 protected:
  bool OnInitDialog() override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }

 private:
  void FadeOut();

  SActions actions_;
  std::string typed_;
  std::string version_;
  QImage picture_;
};

}  // namespace Zorv::App
