// CTestVersionDlg: the version note of a special build (template 837), a
// small note without caption with "Version: <product version>" and
// "Special note: <special-build text>". The main window makes it hidden
// while it initialises, for builds whose special-build text is neither
// "beta" nor "Tarnwick edition" (ignoring case); two seconds later it shows
// in the middle of its parent and it hides by itself a minute after that.
// A double click or a close command ends it at once, a drag anywhere on it
// moves it, Enter and Escape do nothing.
//
//   std::unique_ptr<CTestVersionDlg> note = CTestVersionDlg::CreateFor(main.GetId());   // nullptr: none
//
// CSessionTestDlg: a session-id prompt (template 898) that nothing opens:
// a whole number, 0 at first; a text that is no number is refused.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "app/MainTimers.h"
#include "ui/platform/DialogWindow.h"

namespace Zorv::Views {

namespace VersionNote {
inline constexpr int kTemplate = 837;
inline constexpr int kText = 1420;
inline constexpr int kShowTimer = 1;
inline constexpr uint32_t kShowAfterMs = 2000;
inline constexpr int kHideTimer = 2;
inline constexpr uint32_t kHideAfterMs = 60000;
// Whether a build with this special-build text carries the note.
bool IsNoted(const std::string& specialBuild);
// The note's text ("Version: ...\r\n" and, for a noted build,
// "Special note: ...\r\n").
std::string Text(const std::string& productVersion, const std::string& specialBuild);
}  // namespace VersionNote

class CTestVersionDlg final : public Ui::CDialogWindow {
 public:
  CTestVersionDlg(Ui::WindowId parent, std::string productVersion, std::string specialBuild,
                  Platform::IClock* clock = nullptr);

  // The main window's rule: the note of this program's build, made hidden,
  // or nullptr when the build carries none.
  static std::unique_ptr<CTestVersionDlg> CreateFor(Ui::WindowId parent);

  // The timers that are due on its clock (the window's timer; tests).
  void RunDueTimers();

 protected:
  bool OnInitDialog() override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  bool OnMouse(const Ui::SMouseEvent& mouse) override;

 private:
  static constexpr uint32_t kScheduleTimer = 1;
  void OnNoteTimer(uint32_t id);
  void ArmSchedule();
  void Centre();

  std::string productVersion_;
  std::string specialBuild_;
  App::CMainTimers timers_;
  bool dragging_ = false;
  Ui::SPoint dragStart_;      // on the screen
  Ui::SRect dragWindow_;
};

class CSessionTestDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 898;
  static constexpr int kSessionId = 1019;

  explicit CSessionTestDlg(Ui::WindowId parent = Ui::kNoWindow) : CDialogWindow(kTemplate, parent) {}

  int sessionId = 0;

 protected:
  bool OnInitDialog() override {
    CDialogWindow::OnInitDialog();
    UpdateData(false);
    return true;
  }
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Number(kSessionId, sessionId); }
};

}  // namespace Zorv::Views
