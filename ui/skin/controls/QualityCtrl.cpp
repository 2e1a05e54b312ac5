/*
 * Shows a quality level as a picture and, while the mouse rests on it, a popup with the level's
 * text and a web link. Mouse moves set hovered_ and pass the text to the popup, which waits on a
 * timer before it unfolds and then polls until the pointer has left both windows. The control owns
 * the popup and drops it with its window. The base address of the links is shared by all controls
 * and guarded by a lock.
 */
#include "ui/skin/controls/QualityCtrl.h"

#include <QCursor>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Ui {

namespace {

constexpr uint32_t kLeaveTimer = 1;
constexpr uint32_t kShowTimer = 2;
constexpr uint32_t kLeavePollMs = 100;
constexpr int kWrapWidth = 250;
constexpr int kBorder = 2;

std::mutex g_urlLock;
// The reference may be used only while g_urlLock is held; both callers take the lock first.
std::string& WebBaseUrl() {
  static std::string url;
  return url;
}

// Returns a copy made under the lock, so the caller can go on using it after the lock is released.
std::string GetWebBaseUrl() {
  std::lock_guard lock(g_urlLock);
  return WebBaseUrl();
}

// The texts are lines of mark-up: line breaks become breaks.
QString ToRichText(const std::string& text) {
  QString rich = QString::fromStdString(text);
  rich.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  return rich;
}

}  // namespace

void SetQualityWebBaseUrl(const std::string& url) {
  std::lock_guard lock(g_urlLock);
  WebBaseUrl() = url;
}

// A small window with the level's text, shown at a point after a delay;
// it hides when the mouse leaves both it and its owner, or on a click.
class CQualityCtrl::CInfoPopup final : public CWindow {
 public:
  explicit CInfoPopup(CQualityCtrl& owner) : owner_(owner) {}

  bool IsPending() const { return HasTimer(kShowTimer); }
  const std::string& Text() const { return text_; }

  // Creates the window on first use, then decides by state. Hidden with a delay: the show timer is
  // set, and point_ follows later calls, so the popup opens at the last point given. Visible with
  // a new text: it unfolds again at once, ignoring the delay. Visible with the same text: it stays
  // where it is.
  void ShowAt(SPoint point, uint32_t delayMs, const std::string& text) {
    if (!HasWindow() && !Make()) return;
    // Looks at the previous text, before the new one is stored: a popup that had nothing to say is
    // hidden and goes through the delay again.
    if (text_.empty()) Hide();
    bool show = !IsVisible();
    if (text != text_) {
      text_ = text;
      label_->setText(ToRichText(text_));
      show = true;
    }
    point_ = point;
    if (show && !IsVisible() && delayMs > 0) {
      SetTimer(kShowTimer, delayMs);
    } else if (show) {
      Unfold();
    }
  }

  void Hide() {
    KillTimer(kShowTimer);
    KillTimer(kLeaveTimer);
    if (HasWindow() && IsVisible()) Show(false);
  }

 protected:
  bool OnPaint(CPainter& dc) override {
    const SRect r = GetClientRect();
    dc.FillSolidRect(r, GetSysColor(ESysColor::kInfoBk));
    dc.FrameRect(r, GetSysColor(ESysColor::kWindowText));
    return true;
  }
  bool OnMouse(const SMouseEvent& event) override {
    if (event.kind == EMouseEvent::kDown) Hide();
    return false;
  }
  void OnTimer(uint32_t timerId) override {
    if (timerId == kShowTimer) {
      // Stopped on its first tick, which makes it a single delay.
      KillTimer(kShowTimer);
      // The pointer may have left the control during the delay.
      if (owner_.hovered_) Unfold();
    } else if (timerId == kLeaveTimer) {
      if (!IsVisible()) {
        KillTimer(kLeaveTimer);
      } else if (!owner_.hovered_ && !Widget()->underMouse()) {
        // Reached when the pointer is over neither window, so the user can move from the control
        // onto the popup and click its link.
        Hide();
      }
    }
  }

 private:
  bool Make() {
    // The 1 by 1 size is a placeholder; Unfold gives the real one once the label has its text.
    if (!CreatePopup(SRect::FromSize(point_.x, point_.y, 1, 1),
                     kPopupFrameless | kPopupToolWindow | kPopupTopMost | kPopupNoActivate, owner_.GetId())) {
      return false;
    }
    label_ = new QLabel(Widget());
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With this off, QLabel emits linkActivated and opens nothing itself; the handler below hides
    // the popup and opens the link.
    label_->setOpenExternalLinks(false);
    QObject::connect(label_, &QLabel::linkActivated, [this](const QString& link) {
      Hide();
      OpenUrl(link.toStdString());
    });
    return true;
  }

  // The text wraps at 250 pixels; the window is as large as it needs.
  void Unfold() {
    label_->setMaximumWidth(kWrapWidth);
    label_->setMinimumWidth(0);
    // The height is asked for again at the capped width, because wrapping makes the text taller. A
    // label 250 by 40 gives a window of 254 by 44 with the borders.
    const QSize size = label_->sizeHint().boundedTo(QSize(kWrapWidth, 4096));
    const int height = label_->hasHeightForWidth() ? label_->heightForWidth(size.width()) : size.height();
    label_->setGeometry(kBorder, kBorder, size.width(), height);
    MoveWindow(SRect::FromSize(point_.x, point_.y, size.width() + 2 * kBorder, height + 2 * kBorder));
    Show(true);
    SetTimer(kLeaveTimer, kLeavePollMs);
  }

  // The owner holds the popup in info_ and so outlives it.
  CQualityCtrl& owner_;
  QLabel* label_ = nullptr;  // a child of the window
  std::string text_;
  SPoint point_;
};

CQualityCtrl::CQualityCtrl() {
  RegisterCustomWindowClass(kQualityCtrlClass);
  for (int level = 0; level <= kMaxLevel; ++level) pictures_[level].LoadFromResource(kPictureIds[level], "PNG");
}

CQualityCtrl::~CQualityCtrl() { info_.reset(); }

bool CQualityCtrl::Create(const std::string& text, const SRect& rect, WindowId parent, int controlId,
                          uint32_t style) {
  if (!CreateControl(kQualityCtrlClass, text, style, rect, parent, controlId)) return false;
  PrepareWindow();
  return true;
}

void CQualityCtrl::PreSubclassWindow() { PrepareWindow(); }

// Reached from Create as well as from attachment to an existing control, so it has to bear being
// run twice; the popup is made only if there is none.
void CQualityCtrl::PrepareWindow() {
  ModifyStyle(kStyleBorder, kStyleTabStop);
  SetPaintsEverything(false);
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
  if (!info_) info_ = std::make_unique<CInfoPopup>(*this);
}

void CQualityCtrl::OnDestroy() { info_.reset(); }

void CQualityCtrl::SetLevel(int level) {
  // level_ indexes the pictures and the text ids, so it must stay within 0 and kMaxLevel; -1
  // becomes 0.
  level = std::clamp(level, 0, kMaxLevel);
  if (level == level_) return;
  level_ = level;
  if (IsInfoShown()) {
    // No mouse event is at hand here, so the popup's new place comes from the cursor itself.
    const QPoint cursor = QCursor::pos();
    info_->ShowAt(SPoint{cursor.x(), cursor.y()}, kChangeDelayMs, GetLevelText());
  }
  if (HasWindow()) Invalidate();
}

std::string CQualityCtrl::GetLevelText() const {
  std::string text = LoadTranslatedString(static_cast<uint32_t>(kTextIds[level_]));
  // A level without a text gets no link line either, so the result stays empty.
  if (text.empty()) return text;
  return text + "\r\n" + FormatTranslatedString(kLinkTextId, GetWebBaseUrl().c_str(), level_);
}

bool CQualityCtrl::IsInfoShown() const { return info_ && info_->HasWindow() && info_->IsVisible(); }
bool CQualityCtrl::IsInfoPending() const { return info_ && info_->IsPending(); }
std::string CQualityCtrl::GetInfoText() const { return info_ ? info_->Text() : std::string(); }
SRect CQualityCtrl::GetInfoRect() const { return info_ && info_->HasWindow() ? info_->GetWindowRect() : SRect{}; }

bool CQualityCtrl::OnPaint(CPainter& dc) {
  pictures_[level_].DrawInRect(dc.Qt(), GetClientRect(), kImageStretchH | kImageStretchV);
  return true;
}

bool CQualityCtrl::OnMouse(const SMouseEvent& event) {
  if (event.kind != EMouseEvent::kMove || !info_) return false;
  hovered_ = GetClientRect().Contains(event.point);
  if (hovered_) info_->ShowAt(ClientToScreen(event.point), kHoverDelayMs, GetLevelText());
  return false;
}

// Clears the flag and leaves the hiding to the popup's poll; hiding here would take the link away
// before the pointer could reach it.
void CQualityCtrl::OnMouseLeave() { hovered_ = false; }

}  // namespace Zorv::Ui
