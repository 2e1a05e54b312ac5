/*
 * Shows the suspend question and carries its answer from the model to the modal result. Button
 * clicks and due timers go into the model, which reports back through two callbacks: one redraws
 * or ends the dialog, the other sets the single window timer to the model's next due time. The
 * model holds the state, so the window only follows it.
 */
#include "ui/views/dialogs/SuspendRequestDlg.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = SuspendRequest;

CSuspendRequestDlg::CSuspendRequestDlg(std::function<int()> activeCalls, WindowId parent, Platform::IClock* clock)
    : CDialogWindow(Id::kTemplate, parent), model_(std::move(activeCalls), clock) {
  // Both callbacks do nothing until the window exists, so the model may call them at any time
  // before that.
  model_.Timers().SetScheduleChanged([this] { ArmSchedule(); });
  model_.SetChanged([this] { Refresh(); });
}

int CSuspendRequestDlg::Ask(WindowId parent, std::function<int()> activeCalls) {
  CSuspendRequestDlg dialog(std::move(activeCalls), parent);
  // Any result other than kNo becomes kYes, so the caller has just two values to handle.
  return dialog.DoModal() == CSuspendRequestModel::kNo ? CSuspendRequestModel::kNo : CSuspendRequestModel::kYes;
}

int CSuspendRequestDlg::DoModal() {
  // The engine's threads go on while the user decides.
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

bool CSuspendRequestDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  // The product name goes in front with no separator of its own; the " - " is part of the caption.
  SetText(Engine::GetProductName() + GetText());
  const QPixmap warning =
      QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(32, 32));
  const int ids[] = {Id::kLeftIcon, Id::kRightIcon};
  for (size_t i = 0; i < icons_.size(); ++i) {
    icons_[i].picture = warning;
    icons_[i].SubclassItem(ids[i], GetId());
  }
  // Neither button has the focus: a key pressed by chance answers nothing.
  if (QWidget* text = ItemWidget(Id::kText)) text->setFocus();
  // Started last, when the window and its controls are ready for the callbacks.
  model_.Start();
  return true;
}

bool CSuspendRequestDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == Id::kYes) {
    model_.OnYes();
    return true;
  }
  if (code == kNotifyClicked && controlId == Id::kNo) {
    model_.OnNo();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CSuspendRequestDlg::OnKeyDown(const SKeyEvent& key) {
  // Reporting the keys as handled keeps them from the base dialog's own handling.
  if (key.key == kVkReturn || key.key == kVkEscape) return true;
  return CDialogWindow::OnKeyDown(key);
}

void CSuspendRequestDlg::Refresh() {
  if (!HasWindow()) return;
  // 0 means no answer yet. This test comes first because the model still reports counting down
  // when the countdown has ended with Yes.
  if (model_.Result() != 0) {
    EndDialog(model_.Result());
    return;
  }
  if (model_.CountingDown()) {
    SetItemText(Id::kText, model_.CountdownText());
    SetItemText(Id::kNo, CSuspendRequestModel::CancelText());
    ShowItem(Id::kYes, false);
  }
}

void CSuspendRequestDlg::ArmSchedule() {
  if (!HasWindow()) return;
  const std::optional<uint64_t> next = model_.Timers().NextDueInMs();
  if (!next) {
    KillTimer(kScheduleTimer);
    return;
  }
  // A timer that is already due (0) becomes 1 ms, and a very distant one is cut to the largest
  // 32-bit signed value.
  SetTimer(kScheduleTimer,
           static_cast<uint32_t>(std::clamp<uint64_t>(*next, 1, std::numeric_limits<int32_t>::max())));
}

bool CSuspendRequestDlg::CIconStatic::OnPaint(CPainter& painter) {
  const SRect client = GetClientRect();
  // Half of the spare space goes on each side: a 32-pixel picture in a 40-pixel client starts at
  // 4.
  const int x = (client.Width() - picture.width()) / 2, y = (client.Height() - picture.height()) / 2;
  painter.Qt().drawPixmap(x, y, picture);
  return true;
}

void CSuspendRequestDlg::RunDueTimers() {
  model_.Timers().RunDue();
  // Sets the window timer for whatever is due next, or stops it when the model has no timer left.
  ArmSchedule();
}

void CSuspendRequestDlg::OnTimer(uint32_t timerId) {
  if (timerId == kScheduleTimer) RunDueTimers();
}

}  // namespace Zorv::Views
