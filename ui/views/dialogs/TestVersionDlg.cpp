/*
 * Shows a timed note about a special build and ends it by timer, double click or close. The delays
 * live in a timer set on an injectable clock, and one window timer wakes the dialog when the next
 * of them is due. OnInitDialog sets the show timer, whose expiry centres and shows the window and
 * sets the hide timer. Every change of that schedule arms the window timer again through
 * ArmSchedule.
 */
#include "ui/views/dialogs/TestVersionDlg.h"

#include <algorithm>
#include <limits>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/FileVersionST.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = VersionNote;

namespace {

// Builds whose special-build text carries no note.
bool IsOrdinary(const std::string& specialBuild) {
  return Platform::EqualsNoCase(specialBuild, "beta") || Platform::EqualsNoCase(specialBuild, "Tarnwick edition");
}

}  // namespace

bool VersionNote::IsNoted(const std::string& specialBuild) {
  return !specialBuild.empty() && !IsOrdinary(specialBuild);
}

std::string VersionNote::Text(const std::string& productVersion, const std::string& specialBuild) {
  std::string text = "Version: " + productVersion + "\r\n";
  // An empty text is not ordinary, so it gets a "Special note: " line with nothing after it;
  // CreateFor asks IsNoted first, which rejects the empty text.
  if (!IsOrdinary(specialBuild)) text += "Special note: " + specialBuild + "\r\n";
  return text;
}

CTestVersionDlg::CTestVersionDlg(WindowId parent, std::string productVersion, std::string specialBuild,
                                 Platform::IClock* clock)
    : CDialogWindow(Id::kTemplate, parent),
      productVersion_(std::move(productVersion)),
      specialBuild_(std::move(specialBuild)),
      timers_(clock) {
  timers_.SetExpiry([this](uint32_t id) { OnNoteTimer(id); });
  timers_.SetScheduleChanged([this] { ArmSchedule(); });
}

std::unique_ptr<CTestVersionDlg> CTestVersionDlg::CreateFor(WindowId parent) {
  Ui::CFileVersionST& version = Ui::CFileVersionST::GetInstance();
  const std::string special = version.GetSpecialBuild();
  if (!Id::IsNoted(special)) return nullptr;
  auto note = std::make_unique<CTestVersionDlg>(parent, version.GetProductVersion(), special);
  // A null result can also mean that the window could not be created, so callers cannot take it as
  // proof of an ordinary build.
  if (!note->Create()) return nullptr;
  return note;
}

bool CTestVersionDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  const std::string text = Id::Text(productVersion_, specialBuild_);
  if (!text.empty()) {
    SetItemText(Id::kText, text);
    ShowItem(Id::kText, true);
  }
  timers_.Set(Id::kShowTimer, Id::kShowAfterMs);
  return true;
}

void CTestVersionDlg::OnNoteTimer(uint32_t id) {
  if (id == Id::kShowTimer) {
    // Killed on its first expiry, so the note is centred and shown once and a later drag is not
    // undone.
    timers_.Kill(Id::kShowTimer);
    Centre();
    Show(true);
    timers_.Set(Id::kHideTimer, Id::kHideAfterMs);
  } else if (id == Id::kHideTimer) {
    timers_.Kill(Id::kHideTimer);
    EndDialog(kIdOk);
  }
}

void CTestVersionDlg::Centre() {
  const SRect own = GetWindowRect();
  const WindowId parent = GetParentId();
  SRect area = parent != kNoWindow && GetWindowRectOf(parent).Width() > 0
                   ? GetWindowRectOf(parent)
                   : SRect{0, 0, GetSystemMetric(ESystemMetric::kCxScreen), GetSystemMetric(ESystemMetric::kCyScreen)};
  // Half the spare room goes on each side: a parent at left 100 and 800 wide with a note 300 wide
  // gives x = 100 + 500 / 2 = 350.
  const int x = area.left + (area.Width() - own.Width()) / 2, y = area.top + (area.Height() - own.Height()) / 2;
  MoveWindow(SRect::FromSize(x, y, own.Width(), own.Height()));
}

void CTestVersionDlg::ArmSchedule() {
  if (!HasWindow()) return;
  const std::optional<uint64_t> next = timers_.NextDueInMs();
  if (!next) {
    KillTimer(kScheduleTimer);
    return;
  }
  // A timer already due gives 0, which is raised to 1 ms; the upper bound keeps a long wait within
  // a signed 32-bit value.
  SetTimer(kScheduleTimer, static_cast<uint32_t>(std::clamp<uint64_t>(*next, 1, std::numeric_limits<int32_t>::max())));
}

void CTestVersionDlg::RunDueTimers() {
  timers_.RunDue();
  ArmSchedule();
}

void CTestVersionDlg::OnTimer(uint32_t timerId) {
  if (timerId == kScheduleTimer) RunDueTimers();
}

bool CTestVersionDlg::OnClose() {
  EndDialog(kIdOk);
  return true;
}

bool CTestVersionDlg::OnKeyDown(const SKeyEvent& key) {
  // Reported as handled here, so the base class never sees the two keys.
  if (key.key == kVkReturn || key.key == kVkEscape) return true;
  return CDialogWindow::OnKeyDown(key);
}

bool CTestVersionDlg::OnMouse(const SMouseEvent& mouse) {
  if (mouse.button == EMouseButton::kLeft && mouse.kind == EMouseEvent::kDoubleClick) {
    dragging_ = false;
    EndDialog(kIdOk);
    return true;
  }
  // A drag that starts anywhere on the note moves it.
  if (mouse.button == EMouseButton::kLeft && mouse.kind == EMouseEvent::kDown) {
    dragging_ = true;
    dragStart_ = ClientToScreen(mouse.point);
    dragWindow_ = GetWindowRect();
    return true;
  }
  if (dragging_ && mouse.kind == EMouseEvent::kMove) {
    const SPoint now = ClientToScreen(mouse.point);
    SRect moved = dragWindow_;
    // Measured from where the drag began, in screen coordinates, because client coordinates shift
    // with the window as it moves.
    moved.Offset(now.x - dragStart_.x, now.y - dragStart_.y);
    MoveWindow(moved);
    return true;
  }
  if (mouse.kind == EMouseEvent::kUp) dragging_ = false;
  return false;
}

}  // namespace Zorv::Views
