/*
 * Shows a bandwidth test's progress, texts and star rating, and relays start, stop and clear to
 * the model that runs the test. Each change the model reports goes out as a posted message and
 * comes back through OnMessage on the GUI thread, where controls and the shown rating are touched.
 * Painting draws the stars and the link from that stored state, and mouse input is tested against
 * the same link object. The window id that reports are posted to is set when the dialog opens and
 * cleared when it goes.
 */
#include "ui/options/bandwidth/windows/BandwidthTestDlg.h"

#include <QWidget>

#include "app/WebPages.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Color.h"
#include "ui/platform/Painter.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;
using namespace BandwidthPage;

namespace {

// The page's messages: the model's changes carried to the page thread.
constexpr uint32_t kSetRating = kAppMessage + 1;
constexpr uint32_t kShowWanTestControls = kAppMessage + 4;
// The control id travels in wParam and a number in lParam; a text travels as the payload.
constexpr uint32_t kSetText = kAppMessage + 5;
constexpr uint32_t kSetProgress = kAppMessage + 6;
constexpr uint32_t kEnableProgressBars = kAppMessage + 7;

constexpr int kStarSize = 20, kStarStep = 23;
constexpr int kEdits[] = {kDelay, kLoss, kUploadRate, kDownloadRate, kWanPercent};
constexpr int kBars[] = {kUploadBar, kDownloadBar, kWanBar};

}  // namespace

// model_ is the first member, so self_ and edits_ are not yet initialised while the model is built
// with *this: its constructor must not report to the page.
CBandwidthTestDlg::CBandwidthTestDlg(WindowId parent, IBandwidthTestEnvironment& environment,
                                     SBandwidthPageSettings settings)
    : CChildDialog(kTemplate, parent),
      model_(std::make_unique<CBandwidthTestModel>(*this, environment, std::move(settings))) {
  for (int id : kEdits) edits_[id] = std::make_unique<CMyEditCtrl>();
}

CBandwidthTestDlg::~CBandwidthTestDlg() {
  // The tests end before the page goes: none reports to it afterwards.
  model_->Close();
}

void CBandwidthTestDlg::Init(int, int) {}

bool CBandwidthTestDlg::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  for (auto& [id, edit] : edits_) edit->SubclassItem(id, GetId());
  for (int bar : kBars) SetRangeOf(GetItem(bar), 0, 100);
  stars_[0].LoadFromResource(kFilledStar, "PNG");
  stars_[1].LoadFromResource(kEmptyStar, "PNG");
  stars_[2].LoadFromResource(kGreyStar, "PNG");
  linkUrl_ = App::GetWebsiteUrl(0);
  {
    // Reports read self_ on framework threads while the model holds this lock, so writes to it
    // take the lock too.
    Ng::CFrameworkLock lock;
    self_ = GetId();
  }
  // Comes after self_ is set: a change posted while the page has no window is refused and lost.
  model_->ResetDisplay();
  return true;
}

void CBandwidthTestDlg::OnDestroy() {
  // Ends the tests while the window still exists. The destructor closes the model again, which
  // also covers a page that never opened.
  model_->Close();
  {
    Ng::CFrameworkLock lock;
    self_ = kNoWindow;
  }
  CChildDialog::OnDestroy();
}

void CBandwidthTestDlg::Start() { model_->Start(); }
void CBandwidthTestDlg::Stop() { model_->Stop(); }
void CBandwidthTestDlg::Clear() { model_->Clear(); }

// --- The model's changes: sent to the page thread ---------------------------

void CBandwidthTestDlg::SetText(int controlId, const std::string& text) {
  // The payload holds its own copy of the text, since the caller's string may be gone by the time
  // the message is delivered.
  PostAppMessage(self_, kSetText, static_cast<uintptr_t>(controlId), 0, MakePayload(text));
}
void CBandwidthTestDlg::SetProgress(int barId, int percent) {
  PostAppMessage(self_, kSetProgress, static_cast<uintptr_t>(barId), percent);
}
void CBandwidthTestDlg::EnableProgressBars() { PostAppMessage(self_, kEnableProgressBars); }
void CBandwidthTestDlg::ShowWanTestControls() { PostAppMessage(self_, kShowWanTestControls); }
void CBandwidthTestDlg::SetRating(int32_t rating) { PostAppMessage(self_, kSetRating, 0, rating); }

intptr_t CBandwidthTestDlg::OnMessage(SAppMessage& message) {
  switch (message.message) {
    case kSetRating:
      if (static_cast<int>(message.lParam) != shownRating_) {
        shownRating_ = static_cast<int>(message.lParam);
        // ratingArea_ is empty until the first paint, so until then the stars control's own
        // rectangle is repainted.
        InvalidateRect(ratingArea_.right > ratingArea_.left ? ratingArea_ : ItemRect(kStars));
      }
      return 0;
    case kShowWanTestControls:
      for (int id : {kVoiceLabel, kWanBar, kWanPercent, kDelayLabel, kDelay, kMsLabel, kLossLabel, kLoss}) {
        ShowItem(id, true);
      }
      return 0;
    case kSetText:
      // A message without a string payload is ignored.
      if (const std::string* text = message.Payload<std::string>()) {
        ApplyText(static_cast<int>(message.wParam), *text);
      }
      return 0;
    case kSetProgress: SetPosOf(GetItem(static_cast<int>(message.wParam)), static_cast<int>(message.lParam)); return 0;
    case kEnableProgressBars:
      for (int bar : kBars) EnableItem(bar, true);
      return 0;
    default: return CChildDialog::OnMessage(message);
  }
}

// Writes only a text that differs from the shown one. An edit that is not attached to a window yet
// is handled like a plain control.
void CBandwidthTestDlg::ApplyText(int controlId, const std::string& text) {
  const auto edit = edits_.find(controlId);
  if (edit != edits_.end() && edit->second->HasWindow()) {
    if (edit->second->GetText() != text) edit->second->SetText(text);
    return;
  }
  if (GetWindowTextOf(GetItem(controlId)) != text) SetItemText(controlId, text);
}

SRect CBandwidthTestDlg::ItemRect(int controlId) const {
  return ScreenToClient(GetWindowRectOf(GetItem(controlId)));
}

bool CBandwidthTestDlg::OnPaint(CPainter& dc) {
  // Five stars from the top left corner of 1636.
  const SRect stars = ItemRect(kStars);
  for (int i = 0; i < 5; ++i) {
    // A negative rating, the initial state, gives five grey stars. A rating of 3 fills stars 0 to
    // 2 and leaves 3 and 4 empty; 0 leaves all five empty.
    const CGdiImage& star = shownRating_ < 0 ? stars_[2] : stars_[i < shownRating_ ? 0 : 1];
    if (star.IsLoaded()) {
      const_cast<CGdiImage&>(star).DrawInRect(dc.Qt(), stars.left + i * kStarStep, stars.top, kStarSize, kStarSize);
    }
  }
  // Kept so that the next rating change repaints just the stars. The last star has no gap after
  // it: 4 * 23 + 20 = 112 wide.
  ratingArea_ = SRect{stars.left, stars.top, stars.left + 4 * kStarStep + kStarSize, stars.top + kStarSize};
  // The link below them.
  SRect text = ItemRect(kLink);
  link_.SetFont(Widget()->font());
  link_.DrawText(dc, FormatTranslatedString(kLinkText, linkUrl_.c_str()), text, 0);
  return false;
}

bool CBandwidthTestDlg::OnMouse(const SMouseEvent& event) {
  const bool overLink = link_.GetLinkAt(event.point, nullptr);
  if (event.kind == EMouseEvent::kMove) {
    SetCursor(overLink ? ECursor::kHand : ECursor::kDefault);
    return overLink;
  }
  // The link opens on release of the left button; a press alone is left unhandled.
  if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft && overLink) {
    link_.OpenLinkAt(event.point, true);
    return true;
  }
  return false;
}

}  // namespace Zorv::Options
