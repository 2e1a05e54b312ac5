/*
 * Paints the progress text and passes the Cancel link, Escape and connection states on to the
 * model. The model asks for a repaint through Redraw, and DrawClient fetches its current text at
 * each paint. OnInitDialog has to come first, since it sets the text's font and rectangle.
 */
#include "ui/views/logon/ChildDlgStarting.h"

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;

CChildDlgStarting::CChildDlgStarting(Engine::CKernel& kernel) : model_(*this, kernel) {}

CChildDlgStarting::~CChildDlgStarting() = default;

bool CChildDlgStarting::OnInitDialog() {
  COverlappedDlg::OnInitDialog();
  TranslateWindow(GetId(), false);
  SetBackgroundColor(Rgb(255, 255, 255));
  cancel_.SubclassItem(CLogonProgressModel::kCancel, GetId());
  cancel_.SetTextColor(kGreyLink);
  SFontAttributes font = FontAttributesOf(GetFont());
  // Multiplying keeps the sign of the height, so either way of giving it works: -11 becomes -33
  // and 11 becomes 33.
  font.height *= kFontScale;
  font.face = "Arial";
  text_.SetLogFont(font);
  const SRect client = GetClientRect();
  // With the client area's corner at 0, 0 this spans 100 to 400 across and 150 to 275 down.
  textRect_ = SRect::FromSize(client.left + kTextLeft, client.top + kTextTop, kTextWidth, kTextHeight);
  return true;
}

void CChildDlgStarting::Redraw() {
  // Just the text's rectangle is invalidated, so the moving dots do not ask for the whole pane to
  // be repainted.
  if (GetId() != kNoWindow) InvalidateRect(textRect_);
}

bool CChildDlgStarting::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == CLogonProgressModel::kCancel && code == kNotifyClicked) {
    model_.OnCancel();
    return true;
  }
  return COverlappedDlg::OnCommand(controlId, code, from);
}

bool CChildDlgStarting::OnKeyDown(const SKeyEvent& key) {
  if (key.key == kVkEscape) {
    // Goes straight to the model, as the link does: the pane's own OnCancel does nothing.
    model_.OnCancel();
    return true;
  }
  return key.key == kVkReturn;  // Enter never closes the pane
}

void CChildDlgStarting::OnShowWindow(bool shown) {
  COverlappedDlg::OnShowWindow(shown);
  // Loaded again for the next paint: the pane shows only while logging on.
  if (!shown) background_.Free();
}

void CChildDlgStarting::DrawClient(CPainter& dc) {
  dc.FillSolidRect(GetClientRect(), Rgb(255, 255, 255));
  if (!background_.IsLoaded()) background_.LoadFromResource(kBackgroundPicture, "PNG");
  if (background_.IsLoaded()) background_.DrawInRect(dc.Qt(), GetClientRect(), kImageStretchH | kImageStretchV);
  // The text's own rectangle stays white under it.
  dc.FillSolidRect(textRect_, Rgb(255, 255, 255));
  dc.SetTextColor(Rgb(0, 0, 0));
  // A copy, so textRect_ keeps its place for Redraw and the next paint even if drawing changes the
  // rectangle.
  SRect text = textRect_;
  text_.DrawText(dc, model_.HtmlText(), text, 0);
}

void CChildDlgStarting::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == CLogonProgressModel::kStateMessage) {
    model_.OnConnectionState(static_cast<int32_t>(notification.wParam));
  }
}

}  // namespace Zorv::Views
