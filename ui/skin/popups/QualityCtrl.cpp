/*
 * Shows a call-quality level as one of six pictures and explains it in a popup. The level is the
 * single piece of state behind both: painting picks the picture by it, and the popup's text is
 * built from it together with the shared web address, which is read under a lock. A window that is
 * created and one that is subclassed both pass through PrepareWindow, which makes the popup
 * object; its window waits for the first mouse move.
 */
#include "ui/skin/popups/QualityCtrl.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/popups/InfoWnd.h"

namespace Zorv::Ui {

namespace {

std::mutex g_urlLock;
std::string& WebBaseUrl() {
  static std::string url;
  return url;
}

std::string GetWebBaseUrl() {
  std::lock_guard lock(g_urlLock);
  return WebBaseUrl();
}

}  // namespace

void SetQualityWebBaseUrl(const std::string& url) {
  std::lock_guard lock(g_urlLock);
  WebBaseUrl() = url;
}

CQualityCtrl::CQualityCtrl() {
  RegisterCustomWindowClass(kQualityCtrlClass);
  for (int level = 0; level <= kMaxLevel; ++level) pictures_[level].LoadFromResource(kPictureIds[level], "PNG");
}

// CInfoWnd is only forward-declared in the header, so the destructor has to be defined here, where
// the type is complete.
CQualityCtrl::~CQualityCtrl() { info_.reset(); }

bool CQualityCtrl::Create(const std::string& text, const SRect& rect, WindowId parent, int controlId,
                          uint32_t style) {
  if (!CreateControl(kQualityCtrlClass, text, style, rect, parent, controlId)) return false;
  PrepareWindow();
  return true;
}

void CQualityCtrl::PreSubclassWindow() { PrepareWindow(); }

void CQualityCtrl::PrepareWindow() {
  ModifyStyle(kStyleBorder, kStyleTabStop);
  SetPaintsEverything(false);
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
  // An existing popup is kept when this runs again; after OnDestroy has released it, the next
  // window gets a new one.
  if (!info_) info_ = std::make_unique<CInfoWnd>();
}

void CQualityCtrl::OnDestroy() { info_.reset(); }

void CQualityCtrl::SetLevel(int level) {
  // Keeps level_ a valid index for the picture and text tables: 17 becomes 5, -4 becomes 0.
  level = std::clamp(level, 0, kMaxLevel);
  if (level == level_) return;
  level_ = level;
  if (IsInfoShown()) {
    const QPoint cursor = QCursor::pos();
    // The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
    info_->ShowAtPoint(cursor.x(), cursor.y(), kChangeDelayMs, "%s", GetLevelText().c_str());
  }
  if (HasWindow()) Invalidate();
}

std::string CQualityCtrl::GetLevelText() const {
  std::string text = LoadTranslatedString(static_cast<uint32_t>(kTextIds[level_]));
  if (text.empty()) return text;
  return text + "\r\n" + FormatTranslatedString(kLinkTextId, GetWebBaseUrl().c_str(), level_);
}

bool CQualityCtrl::IsInfoShown() const { return info_ && info_->HasWindow() && info_->IsVisible(); }
std::string CQualityCtrl::GetInfoText() const { return info_ ? info_->GetInfoText() : std::string(); }
SRect CQualityCtrl::GetInfoRect() const { return info_ && info_->HasWindow() ? info_->GetWindowRect() : SRect{}; }

bool CQualityCtrl::OnPaint(CPainter& dc) {
  pictures_[level_].DrawInRect(dc.Qt(), GetClientRect(), kImageStretchH | kImageStretchV);
  return true;
}

bool CQualityCtrl::OnMouse(const SMouseEvent& event) {
  if (event.kind != EMouseEvent::kMove || !info_) return false;
  // The popup's window is made on the first move; it hides by itself once
  // the mouse has left both it and the indicator.
  if (!info_->HasWindow() && !info_->Create(GetId())) return false;
  const SPoint at = ClientToScreen(event.point);
  info_->ShowAtPoint(at.x, at.y, kHoverDelayMs, "%s", GetLevelText().c_str());
  return false;
}

}  // namespace Zorv::Ui
