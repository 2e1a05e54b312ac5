#include "ui/options/bandwidth/windows/BandwidthTestParentDlg.h"

#include <QWidget>

#include <algorithm>

#include "ui/platform/Color.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Options {

using namespace Ui;

namespace {
// The emblem's distance from the client area's top left corner.
constexpr int kEmblemAt = 5;
}  // namespace

CBandwidthTestParentDlg::CBandwidthTestParentDlg(WindowId parent, IBandwidthTestEnvironment& environment,
                                                 SBandwidthPageSettings settings)
    : CDialogWindow(kTemplate, parent), page_(kNoWindow, environment, std::move(settings)) {}

CBandwidthTestParentDlg::~CBandwidthTestParentDlg() { page_.Close(); }

bool CBandwidthTestParentDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  // The page sits in the tab control's place, centred, in its own size.
  if (page_.Create(CBandwidthTestDlg::kTemplate, GetId())) {
    const SRect frame = ScreenToClient(GetWindowRectOf(GetItem(kTab)));
    const SRect own = page_.GetWindowRect();
    const int width = std::min(own.right - own.left, frame.right - frame.left);
    const int height = std::min(own.bottom - own.top, frame.bottom - frame.top);
    const int left = frame.left + (frame.right - frame.left - width) / 2;
    const int top = frame.top + (frame.bottom - frame.top - height) / 2;
    page_.MoveWindow(SRect{left, top, left + width, top + height});
    page_.Show(true);
    if (QWidget* widget = page_.Widget()) widget->raise();
  }
  if (!title_.empty()) SetText(title_);
  GetSkinManager().LoadSkinImage("GettingStarted.png", &band_, nullptr);
  emblem_.LoadFromResource(kEmblem, "PNG");
  return true;
}

bool CBandwidthTestParentDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == kStart) {
    page_.Start();
    EnableItem(kStart, false);
    EnableItem(kAbort, true);
    SetTimer(kWatchTimer, kTimerMs);
    return true;
  }
  if (code == kNotifyClicked && controlId == kAbort) {
    page_.Stop();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CBandwidthTestParentDlg::OnTimer(uint32_t timerId) {
  if (timerId == kWatchTimer && (page_.IsFinished() || page_.IsStopped())) {
    KillTimer(kWatchTimer);
    EnableItem(kStart, true);
    EnableItem(kAbort, false);
  } else if (timerId == kCloseTimer && PageAtRest()) {
    KillTimer(kCloseTimer);
    EndDialog(kIdOk);
  }
}

void CBandwidthTestParentDlg::CloseWhenStopped() {
  if (PageAtRest()) {
    EndDialog(kIdOk);
    return;
  }
  page_.Stop();
  SetTimer(kCloseTimer, kTimerMs);
}

bool CBandwidthTestParentDlg::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  const SRect tab = ScreenToClient(GetWindowRectOf(GetItem(kTab)));
  dc.FillSolidRect(client, GetSysColor(ESysColor::kBtnFace));
  // The band: from the left edge to as far left of the tab control as its
  // right edge is from the client area's.
  // The emblem sits at (5, 5) in the band. The band's picture begins with a
  // heading, which the emblem would hide: the picture goes below the
  // emblem, whole and in its own proportions, centred in the band.
  const int bandRight = tab.left - (client.right - tab.right);
  const bool emblem = emblem_.IsLoaded();
  const int pictureTop = emblem ? client.top + 2 * kEmblemAt + emblem_.GetHeight() : client.top;
  if (band_.IsLoaded() && bandRight > client.left && client.bottom > pictureTop) {
    band_.DrawInRect(dc.Qt(), SRect{client.left, pictureTop, bandRight, client.bottom}, kImageKeepAspect | kImageCenterH);
  }
  if (emblem) emblem_.DrawAt(dc.Qt(), kEmblemAt, kEmblemAt);
  return true;
}

}  // namespace Zorv::Options
