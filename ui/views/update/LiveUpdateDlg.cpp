/*
 * Shows the live update and passes everything between the user and Update::CLiveUpdate, the flow
 * that makes the decisions. Clicks and timer ticks go down to flow_ under the framework lock; the
 * flow answers through the overridden methods, which change the list, the buttons and the status
 * text. Work meant for the GUI thread is posted to the window as a message and run in OnMessage.
 * The flow is opened when the dialog is initialised and closed when its window is destroyed.
 */
#include "ui/views/update/LiveUpdateDlg.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <atomic>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Color.h"
#include "ui/platform/Font.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = LiveUpdate;
using Update::EStatus;

namespace {

constexpr uint32_t kRunPostedWork = kAppMessage + 40;
constexpr int kBandHeight = 70;
// Goes up in OnInitDialog and down in OnDestroy, so it counts windows and not objects; atomic, so
// IsShown needs no lock.
std::atomic<int> shownDialogs{0};

}  // namespace

CLiveUpdateDlg::CLiveUpdateDlg(SLiveUpdateHost host, WindowId parent, VersionChecker::CVersionChecker* checker,
                               Vtp::CWebRequestVtpWrapper* wrapper)
    : CDialogWindow(Id::kTemplate, parent), host_(std::move(host)) {
  // The flow gets this dialog as its view. A null checker or wrapper stands for the program-wide
  // instance, so a caller may pass its own.
  flow_ = std::make_unique<Update::CLiveUpdate>(
      *this, checker != nullptr ? *checker : VersionChecker::CVersionChecker::GetInstance(),
      wrapper != nullptr ? *wrapper : Vtp::CWebRequestVtpWrapper::GetInstance());
}

CLiveUpdateDlg::~CLiveUpdateDlg() {
  Ng::CFrameworkLock lock;
  // Destroyed here by hand, while the lock is held and the dialog it reports to is still whole.
  flow_.reset();
}

bool CLiveUpdateDlg::IsShown() { return shownDialogs.load() > 0; }

bool CLiveUpdateDlg::ShowModal(bool autoUpdate, int32_t reason) {
  ZORV_TRACE("CLiveUpdateDlg::ShowModal (%p)", static_cast<void*>(this));
  // Both values are stored before the window exists, because OnInitDialog hands them to the flow.
  autoUpdate_ = autoUpdate;
  reason_ = reason;
  // The engine's threads go on while the dialog runs.
  Ng::CFrameworkUnlock unlock;
  DoModal();
  // Set by EndDialog; the value DoModal returns is not used.
  return restarted_;
}

// The modeless way in: it returns while the dialog is still running, so true says that the window
// was created, not that the update succeeded.
bool CLiveUpdateDlg::CreateAndStart(bool autoUpdate, int32_t reason) {
  autoUpdate_ = autoUpdate;
  reason_ = reason;
  if (!Create()) return false;
  Show(true);
  return true;
}

bool CLiveUpdateDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  ++shownDialogs;
  TranslateWindow(GetId(), true);
  CListCtrl list(GetItem(Id::kFileList));
  // Rows are addressed by their position in SetRowProgress; sorting would put the progress on the
  // wrong file.
  list.SetAutoSort(false);
  list.InsertColumn(0, "Name", 200);
  list.InsertColumn(1, "Old version", 100);
  list.InsertColumn(2, "New version", 100);
  list.InsertColumn(3, "Progress", 100);
  icon_.SubclassItem(Id::kStatusImage, GetId());
  ShowItem(Id::kStatusImage, true);
  Ng::CFrameworkLock lock;
  // Comes last, so that the columns and the status icon are ready for what the flow reports.
  flow_->Open(autoUpdate_, reason_);
  return true;
}

void CLiveUpdateDlg::OnDestroy() {
  {
    // The inner block lets go of the lock before the base class goes on with the destruction.
    Ng::CFrameworkLock lock;
    flow_->Close();
  }
  --shownDialogs;
  CDialogWindow::OnDestroy();
}

void CLiveUpdateDlg::PostToGui(std::function<void()> work) {
  // The function travels as the message's payload and runs once the window's thread handles the
  // message, not during this call.
  PostAppMessage(GetId(), kRunPostedWork, 0, 0, MakePayload(std::move(work)));
}

intptr_t CLiveUpdateDlg::OnMessage(SAppMessage& message) {
  if (message.message == kRunPostedWork) {
    if (auto* work = message.Payload<std::function<void()>>()) (*work)();
    return 0;
  }
  return CDialogWindow::OnMessage(message);
}

std::string CLiveUpdateDlg::Text(int32_t id) {
  std::string text = LoadTranslatedString(static_cast<uint32_t>(id));
  // A text missing from the string table is replaced by the update's built-in one.
  return text.empty() ? Update::LiveUpdateText(id) : text;
}

std::string CLiveUpdateDlg::UserName() { return host_.userName ? host_.userName() : std::string(); }
// The host's functions are optional: an unset one counts as no active calls here, and as a restart
// that did not happen below.
bool CLiveUpdateDlg::HasActiveCalls() { return host_.hasActiveCalls && host_.hasActiveCalls(); }
bool CLiveUpdateDlg::RestartProgram() { return host_.restartProgram && host_.restartProgram(); }

void CLiveUpdateDlg::DataFilesUpdated(const std::vector<std::string>& paths) {
  if (host_.dataFilesUpdated) host_.dataFilesUpdated(paths);
}

void CLiveUpdateDlg::SetStatus(EStatus status, const std::string& text) {
  status_ = text;
  kind_ = status;
  icon_.kind = status;
  // The icon and the dialog are separate windows, so each needs its own repaint.
  icon_.Invalidate();
  Invalidate();
}

void CLiveUpdateDlg::AddRow(const std::string& name, const std::string& oldVersion, const std::string& newVersion) {
  CListCtrl list(GetItem(Id::kFileList));
  // Appends at the end, so the first file added is row 0; column 3 stays empty until
  // SetRowProgress fills it.
  const int row = list.InsertItem(list.GetItemCount(), name);
  list.SetItemText(row, 1, oldVersion);
  list.SetItemText(row, 2, newVersion);
}

void CLiveUpdateDlg::SetRowProgress(size_t row, const std::string& text) {
  CListCtrl(GetItem(Id::kFileList)).SetItemText(static_cast<int>(row), 3, text);
}

void CLiveUpdateDlg::ShowUpdateNow(bool shown) {
  ShowItem(Id::kUpdateNow, shown);
  EnableItem(Id::kUpdateNow, shown);
}
void CLiveUpdateDlg::ShowRestartNow(bool shown) {
  ShowItem(Id::kRestartNow, shown);
  EnableItem(Id::kRestartNow, shown);
}
void CLiveUpdateDlg::SetCancelButton(const std::string& text, bool enabled) {
  SetItemText(Id::kCancel, text);
  EnableItem(Id::kCancel, enabled);
}
// Every 1000 ms OnTimer passes one tick to the flow.
void CLiveUpdateDlg::StartCountdownTimer() { SetTimer(kCountdownTimer, 1000); }
void CLiveUpdateDlg::StopCountdownTimer() { KillTimer(kCountdownTimer); }

void CLiveUpdateDlg::EndDialog(bool restarted) {
  // Stored before the base class ends the dialog, since ShowModal returns it right after.
  restarted_ = restarted;
  CDialogWindow::EndDialog(restarted ? kIdOk : kIdCancel);
}

bool CLiveUpdateDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked) {
    Ng::CFrameworkLock lock;
    switch (controlId) {
      case Id::kCancel:
        flow_->CancelClicked();
        return true;
      case Id::kUpdateNow:
        flow_->UpdateNow();
        return true;
      case Id::kRestartNow:
        flow_->RestartNow();
        return true;
      default:
        break;
    }
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CLiveUpdateDlg::OnTimer(uint32_t timerId) {
  if (timerId != kCountdownTimer) return;
  Ng::CFrameworkLock lock;
  flow_->Tick();
}

bool CLiveUpdateDlg::OnPaint(CPainter& painter) {
  const SRect client = GetClientRect();
  SRect band = client;
  band.bottom = band.top + kBandHeight;
  SRect rest = client;
  rest.top = band.bottom;
  painter.FillSolidRect(band, GetSysColor(ESysColor::kWindow));
  painter.FillSolidRect(rest, GetSysColor(ESysColor::kBtnFace));
  SRect text{75, 10, client.right - 5, 65};
  painter.SetBkMode(EBkMode::kTransparent);
  painter.SetTextColor(GetSysColor(ESysColor::kWindowText));
  // Word-wrapped and centred vertically: measure first, then place.
  SRect measured = text;
  painter.DrawText(status_, measured, kDtWordBreak | kDtNoPrefix | kDtCalcRect);
  const int height = measured.bottom - measured.top;
  SRect placed = text;
  // The text area is 55 high. A text measuring 21 gets (55 - 21) / 2 = 17 and starts at 27; one
  // taller than the area starts at the top, 10, and not above it.
  placed.top = text.top + std::max(0, (text.bottom - text.top - height) / 2);
  painter.DrawText(status_, placed, kDtWordBreak | kDtNoPrefix);
  return true;
}

bool CLiveUpdateDlg::CStatusIcon::OnPaint(CPainter& painter) {
  const SRect client = GetClientRect();
  painter.FillSolidRect(client, GetSysColor(ESysColor::kWindow));
  QStyle::StandardPixmap which = QStyle::SP_BrowserReload;
  switch (kind) {
    case EStatus::Progress: which = QStyle::SP_BrowserReload; break;
    case EStatus::Warning: which = QStyle::SP_MessageBoxWarning; break;
    case EStatus::Error: which = QStyle::SP_MessageBoxCritical; break;
    case EStatus::Success: which = QStyle::SP_DialogApplyButton; break;
  }
  // The picture is asked for as a square that fits the shorter side. The style may deliver a
  // smaller one, so the centring uses its real size.
  const int side = std::min(client.Width(), client.Height());
  const QPixmap picture = QApplication::style()->standardIcon(which).pixmap(QSize(side, side));
  painter.Qt().drawPixmap((client.Width() - picture.width()) / 2, (client.Height() - picture.height()) / 2, picture);
  return true;
}

}  // namespace Zorv::Views
