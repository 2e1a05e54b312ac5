// CSuspendRequestDlg: the question before the computer suspends while
// calls run (template 881) over CSuspendRequestModel: a warning icon on
// either side of the text, Yes and No. When the calls end while it is open
// it counts down ten seconds, Yes hidden and No reading "Cancel", and then
// answers Yes by itself. Enter, Escape and closing the window change
// nothing: the answer comes from a button or the countdown.
//
//   const int answer = CSuspendRequestDlg::Ask(main.GetId(), [&] { return kernel.GetActiveCalls(nullptr); });
//   if (answer == CSuspendRequestModel::kNo) ...   // the suspension is refused
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include <QPixmap>
#include <array>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/StaticWindow.h"
#include "ui/views/dialogs/SuspendRequestModel.h"

namespace Zorv::Views {

namespace SuspendRequest {
inline constexpr int kTemplate = 881;
inline constexpr int kLeftIcon = 1470;
inline constexpr int kRightIcon = 1471;
inline constexpr int kText = 1075;
inline constexpr int kYes = CSuspendRequestModel::kYes;
inline constexpr int kNo = CSuspendRequestModel::kNo;
}  // namespace SuspendRequest

class CSuspendRequestDlg final : public Ui::CDialogWindow {
 public:
  CSuspendRequestDlg(std::function<int()> activeCalls, Ui::WindowId parent, Platform::IClock* clock = nullptr);

  // Runs the question modally: kYes or kNo.
  static int Ask(Ui::WindowId parent, std::function<int()> activeCalls);

  CSuspendRequestModel& Model() { return model_; }
  int DoModal();
  // The model's timers that are due on its clock (the window's timer; tests).
  void RunDueTimers();
  // The picture each icon static shows (tests).
  const QPixmap& IconOf(int index) const { return icons_[index].picture; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }
  bool OnKeyDown(const Ui::SKeyEvent& key) override;

 private:
  static constexpr uint32_t kScheduleTimer = 1;
  void Refresh();
  void ArmSchedule();

  // A static that shows a picture, centred.
  class CIconStatic final : public Ui::CStaticWindow {
   public:
    QPixmap picture;

   protected:
    bool OnPaint(Ui::CPainter& painter) override;
  };

  CSuspendRequestModel model_;
  std::array<CIconStatic, 2> icons_;
};

}  // namespace Zorv::Views
