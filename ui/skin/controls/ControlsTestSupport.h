// For the controls' tests: a dialog that hosts the controls under test on a
// plain background it paints for them, and records what they tell it; a
// plain window that records the messages and commands of controls made on it
// directly; the shell's services that record the addresses opened instead of
// starting a browser; a count of a widget's paints.
//
//   Testing::CHostDialog host({{1306, "Button", "Call", SRect::FromSize(10, 10, 60, 14)}});
//   CSkinButton2 call;
//   call.SubclassItem(1306, host.GetId());
//   host.Show(true);
//   QTest::mouseClick(call.Widget(), Qt::LeftButton);
//   EXPECT_EQ(host.Commands(1306, kNotifyClicked), 1);
#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/base/SkinBaseTestSupport.h"

namespace Zorv::Ui::Testing {

inline constexpr ColorRef kHostColor = Rgb(0, 200, 0);

struct SCommand {
  int controlId;
  int code;
};

class CHostDialog final : public CMyZorvWnd<CDialogWindow> {
 public:
  explicit CHostDialog(const std::vector<UiTest::SControlLine>& controls, SRect units = SRect::FromSize(0, 0, 300, 200))
      : CMyZorvWnd<CDialogWindow>(true, 0, kNoWindow),
        template_(UiTest::MakeTemplate(nextId_++, units, kDialogCaption, controls)) {
    UseTemplate(&template_);
    EXPECT_TRUE(Create());
  }

  ColorRef background = kHostColor;
  std::vector<SCommand> commands;
  std::vector<std::pair<uint32_t, uintptr_t>> messages;
  // Called for each command after it is recorded.
  std::function<void(int controlId, int code)> onCommand;

  int Commands(int controlId, int code) const {
    int count = 0;
    for (const SCommand& c : commands) count += c.controlId == controlId && c.code == code;
    return count;
  }
  void DrawClient(CPainter& dc) override { dc.FillSolidRect(GetClientRect(), background); }

 protected:
  bool OnCommand(int controlId, int code, WindowId from) override {
    commands.push_back({controlId, code});
    if (onCommand) onCommand(controlId, code);
    return CMyZorvWnd<CDialogWindow>::OnCommand(controlId, code, from);
  }
  intptr_t OnMessage(SAppMessage& message) override {
    messages.emplace_back(message.message, message.wParam);
    return 0;
  }

 private:
  static inline int nextId_ = 64000;
  SDialogTemplate template_;
};

// A frameless window of `size`, shown, for controls made on it directly: it
// records the messages they post and counts their commands.
class CMessagePage final : public CWindow {
 public:
  explicit CMessagePage(SSize size) {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, size.cx, size.cy), kPopupFrameless, kNoWindow));
    Show(true);
  }
  std::vector<std::pair<uint32_t, uintptr_t>> messages;
  int commands = 0;

 protected:
  intptr_t OnMessage(SAppMessage& message) override {
    messages.emplace_back(message.message, message.wParam);
    return 0;
  }
  bool OnCommand(int, int, WindowId) override {
    ++commands;
    return true;
  }
};

// The shell's services for the scope: they keep the addresses the controls
// open, in order, and send no report.
class CRecordingShell final : public IShellServices {
 public:
  CRecordingShell() { SetShellServices(this); }
  ~CRecordingShell() { SetShellServices(nullptr); }
  CRecordingShell(const CRecordingShell&) = delete;
  CRecordingShell& operator=(const CRecordingShell&) = delete;

  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void SendMailText(bool, bool, const std::string&, const std::string&, const std::string&) override {}
  std::vector<std::string> opened;
};

// Counts the paint events that reach `widget`.
class CPaintCounter final : public QObject {
 public:
  explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The window as it looks now. A window that lets its parent show through is
// taken from the parent's picture (grab alone would fill it in).
inline QImage Shot(QWidget* widget) { return widget->grab().toImage(); }
inline QImage ShotInParent(QWidget* widget) {
  return widget->parentWidget()->grab(widget->geometry()).toImage();
}

}  // namespace Zorv::Ui::Testing
