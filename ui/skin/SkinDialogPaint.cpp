// CSkinDialog: painting the online and the offline view, switching between
// them, and the links of image elements.
#include <QPainter>

#include "platform/Text.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

namespace {

// Draws one of two views of the dialog, chosen by a single online flag. The online view puts the
// background down first and the image elements over it, and it notes in each record where the
// image was drawn. The mouse code tests the pointer against those noted rectangles, so a link can
// be hit only after its image has been painted. Switching the view hides or shows the control
// windows concerned and asks for a repaint.
constexpr int kOfflineMargin = 20;
// Measured from the centre of the inset box: the text starts 10 below it and the images end 25
// above it, which leaves 35 pixels between them.
constexpr int kOfflineTextBelowCentre = 10;
constexpr int kOfflineImageAboveCentre = 25;

SRect Union(const SRect& a, const SRect& b) {
  return SRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

}  // namespace

void CSkinDialog::DrawClient(CPainter& dc) {
  const SRect client = GetClientRect();
  // Filled in both views, so parts that no picture covers show the background colour.
  dc.FillSolidRect(client, bkColor_);
  if (online_) {
    DrawOnline(dc, client);
  } else {
    DrawOffline(dc, client);
  }
}

void CSkinDialog::DrawOnline(CPainter& dc, const SRect& client) {
  QPainter& painter = dc.Qt();
  if (!background_.isNull()) {
    const int bw = background_.width();
    const int bh = background_.height();
    // The mode is tested as bits and the first match wins: tile before stretch before mask. With
    // none of them set, only the fill above shows.
    if (viewBkMode_ & kSkinBkTile) {
      // Tiles start at the top left corner and the last may run over the edge. A picture 100 wide
      // in a client area of 250 is drawn at 0, 100 and 200.
      for (int x = 0; x < client.Width(); x += bw) {
        for (int y = 0; y < client.Height(); y += bh) painter.drawImage(x, y, background_);
      }
    } else if (viewBkMode_ & kSkinBkStretch) {
      painter.drawImage(QRect(0, 0, client.Width(), client.Height()), background_);
    } else if (viewBkMode_ & kSkinBkMask) {
      painter.drawImage(0, 0, background_);
    }
  } else {
    dc.FillSolidRect(client, bkColor_);
  }
  for (const auto& [key, record] : images_) {
    if (!record->image || !record->applied) continue;
    // A "logo" names its picture like any other: a skin reads only its own files.
    CGdiImage image;
    // The picture is loaded at each paint. If that fails the element is skipped, and its noted
    // rectangle stays as it was.
    if (!GetSkinManager().LoadSkinImage(record->imageName, &image, nullptr)) continue;
    const SRect r = GetImageRect(*record);
    if (r != record->image->GetRect()) {
      // After a move both the old and the new place need painting. The new rectangle is stored
      // straight away, so the next paint finds no difference and asks for no further one.
      InvalidateRect(Union(r, record->image->GetRect()));
      record->image->SetRect(r);
    }
    record->currentRect = r;
    // The name decides, in any letter case, and the extension may stand anywhere in it.
    const bool throughBitmap = Platform::ToLowerAscii(record->imageName).find(".bmp") != std::string::npos;
    image.DrawInRect(painter, r, throughBitmap ? kImageThroughBitmap : kImageDefaultPlacement);
  }
}

void CSkinDialog::DrawOffline(CPainter& dc, const SRect& client) {
  SRect box = client;
  box.Inflate(-kOfflineMargin, -kOfflineMargin);
  const SPoint centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  const QFont oldFont = dc.SelectFont(StockFont(EStockFont::kDefaultGui));
  const ColorRef oldColor = dc.SetTextColor(Rgb(0, 0, 0));
  const EBkMode oldMode = dc.SetBkMode(EBkMode::kTransparent);
  SRect measured{};
  // This call only measures: it fills the rectangle and draws nothing. A text 100 wide in a box of
  // 360 then starts 130 from the left edge of the box.
  dc.DrawText(offlineText_, measured, kDtCalcRect | kDtCenter | kDtNoPrefix);
  SRect text = SRect::FromSize(box.left + (box.Width() - measured.Width()) / 2, centre.y + kOfflineTextBelowCentre,
                               measured.Width(), measured.Height());
  dc.DrawText(offlineText_, text, kDtCenter | kDtNoPrefix);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldColor);
  dc.SelectFont(oldFont);

  for (const SkinControlRecord* record : Records()) {
    if (record->type != kSkinTypeOfflineImage || record->data.empty()) continue;
    CGdiImage image;
    if (!image.LoadFromMemory(record->data.data(), record->data.size())) continue;
    // Without a size of its own an offline image takes its picture's.
    const int width = record->position[kSkinWidth] >= 0 ? record->position[kSkinWidth] : image.GetWidth();
    const int height = record->position[kSkinHeight] >= 0 ? record->position[kSkinHeight] : image.GetHeight();
    // The bottom edge is fixed, so a taller picture grows upwards and stays clear of the text.
    const int bottom = centre.y - kOfflineImageAboveCentre;
    const SRect r = SRect::FromSize(box.left + (box.Width() - width) / 2, bottom - height, width, height);
    image.DrawInRect(dc.Qt(), r, kImageCenterH | kImageAlignBottom | kImageKeepAspect);
  }
}

void CSkinDialog::SetOfflineView() {
  if (!online_) return;
  online_ = false;
  for (SkinControlRecord* record : Records()) {
    CWindow* window = record->window;
    if (window == nullptr || !window->HasWindow() || !record->hideWhenOffline) continue;
    // A record that is not applied is hidden too if its window happens to be visible.
    if (record->applied || window->IsVisible()) window->Show(false);
  }
  Invalidate();
}

void CSkinDialog::SetOnlineView() {
  if (online_) return;
  online_ = true;
  for (SkinControlRecord* record : Records()) {
    CWindow* window = record->window;
    if (window == nullptr || !window->HasWindow() || IsCreditBoxControl(*record)) continue;
    // Shows only windows that going offline hides. Those marked heldHidden and those the skin did
    // not apply stay hidden.
    if (record->applied && !record->heldHidden && record->hideWhenOffline) window->Show(true);
  }
  Invalidate();
}

void CSkinDialog::SetOfflineText(const std::string& text) {
  if (text == offlineText_) return;
  offlineText_ = text;
  Invalidate();
}

// Returns the first match in the order of the map, or null when no linked image lies under the
// point.
const SkinControlRecord* CSkinDialog::LinkedImageAt(SPoint point) const {
  for (const auto& [key, record] : images_) {
    if (!record->hyperlink.empty() && record->currentRect.Contains(point)) return record;
  }
  return nullptr;
}

bool CSkinDialog::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kMove) {
    // Set on each move, so that the arrow comes back when the pointer leaves a link.
    SetCursor(LinkedImageAt(event.point) != nullptr ? ECursor::kHand : ECursor::kArrow);
    return false;
  }
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kLeft) {
    // Every linked image under the pointer opens its link.
    for (const auto& [key, record] : images_) {
      if (!record->hyperlink.empty() && record->currentRect.Contains(event.point)) OpenUrl(record->hyperlink);
    }
  }
  return false;
}

}  // namespace Zorv::Ui
