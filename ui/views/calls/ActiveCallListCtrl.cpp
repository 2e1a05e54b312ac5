/*
 * Gives the list of active calls its window: it passes mouse, keys, timers and scrolling to the
 * model and paints the rows from the areas the model works out. The model calls back through the
 * ActiveCallList_ methods for repaints, capture, cursor, links and the scroll bar. Sizes go round
 * in a circle: the scroll bar decides how wide the rows are, the model lays them out in that
 * width, and its answer sets the bar's range. Pictures and HTML lines are cached by call id.
 * Without a model only the background is painted and input is ignored.
 */
#include "ui/views/calls/ActiveCallListCtrl.h"

#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/IconTitleFont.h"
#include "ui/platform/Painter.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/WindowClass.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Views {

using namespace Ui;
using EArea = CActiveCallListModel::EArea;

namespace {

SRect RectOf(const SListRect& r) { return SRect{r.left, r.top, r.right, r.bottom}; }

// kDtNoPrefix keeps an '&' in a text visible: "A & B" would otherwise lose it to the mark for a
// shortcut key.
constexpr uint32_t kLineFormat = kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix;
constexpr int kScrollBarId = 1;

}  // namespace

CActiveCallListCtrl::CActiveCallListCtrl(IActiveCallListEvents& events)
    : CMyZorvWnd<CWindow>(true), events_(events) {}

CActiveCallListCtrl::~CActiveCallListCtrl() = default;

void CActiveCallListCtrl::RegisterClass() { RegisterCustomWindowClass(kClassName, ESysColor::kBtnFace, Ui::ECursor::kArrow); }

// The scroll bar has to exist before SizeModel, which places it and takes the rows' width from it.
void CActiveCallListCtrl::PreSubclassWindow() {
  MakeFonts();
  LoadPictures();
  scrollBar_.Create(GetId(), kScrollBarId);
  SizeModel();
}

void CActiveCallListCtrl::LoadPictures() {
  // There is one attempt only, even if it fails. DrawRow copes with the missing pictures by an
  // empty frame and a plain white square.
  if (picturesLoaded_) return;
  picturesLoaded_ = true;
  if (!defaultPicture_.LoadFromResource(kDefaultPicture, "PNG")) {
    ZORV_TRACE("CActiveCallListCtrl - no default picture: %s", defaultPicture_.GetLastError().c_str());
  }
  if (!heldMark_.LoadFromResource(kHeldMarkPicture, "PNG")) {
    ZORV_TRACE("CActiveCallListCtrl - no held mark: %s", heldMark_.GetLastError().c_str());
  }
}

void CActiveCallListCtrl::LoadSkin(CSkinManager& skin) {
  // The result tells whether background_ holds a colour from the skin. If not, DrawClient takes
  // the system's window colour.
  skinned_ = skin.GetElementColor("//skin/View/View/list", "activecalllist", "bkcolor", background_);
  // The previous skin's images go first, so that loading another skin replaces them.
  skinImages_.FreeSkinImages();
  skinImages_.LoadSkinImages(skin, *this, "skin/view/view/list", "activecalllist");
  Invalidate();
}

// Returns the call's prepared picture and prepares it again only when the picture's bytes or the
// held state have changed. If neither the call's picture nor the default can be loaded, the image
// stays empty and the next paint tries again.
CGdiImage& CActiveCallListCtrl::PictureOf(const CActiveCallListModel::TCall& row) {
  SPicture& picture = pictures_[row.callId];
  if (picture.image.IsLoaded() && picture.held == row.held && picture.bytes == row.picture) return picture.image;
  picture.bytes = row.picture;
  picture.held = row.held;
  // A picture that does not decode leaves the default in its place.
  if (row.picture.empty() || !picture.image.LoadFromMemory(row.picture.data(), row.picture.size())) {
    picture.image.Free();
    // The row gets an image of its own, so greying it for a held call leaves the default unchanged
    // for the other rows.
    if (defaultPicture_.IsLoaded()) picture.image.LoadFromImage(defaultPicture_.GetImage());
  }
  // Both effects are set in either case, so a call taken off hold gets its colours and normal
  // brightness back.
  picture.image.SetGrayscale(row.held);
  picture.image.SetBrightness(row.held ? 30 : 0);
  return picture.image;
}

void CActiveCallListCtrl::SizeModel() {
  // The bar comes first because RowsWidth depends on it. It is placed even without a model.
  PlaceScrollBar();
  if (model_ == nullptr) return;
  const SRect client = GetClientRect();
  model_->SetClientSize(scrollBar_.RowsWidth(client), client.Height());
}

void CActiveCallListCtrl::PlaceScrollBar() {
  scrollBar_.Place(GetClientRect(), model_ != nullptr ? model_->GetScrollPosition() : 0);
}

void CActiveCallListCtrl::MakeFonts() {
  if (fontsMade_) return;
  fontsMade_ = true;
  // The fields in the desktop's icon-title font, the title two pixels
  // taller and bold, the lines two pixels smaller (the height is the
  // negative character height).
  const SFontAttributes field = IconTitleFont();
  fieldFont_ = ToQFont(field);
  SFontAttributes title = field;
  // As the height is negative, subtracting makes the font larger: a field of -12 gives a title of
  // -14 and, below, lines of -10.
  title.height = field.height - 2;
  title.weight = 800;
  titleFont_ = ToQFont(title);
  SFontAttributes line = field;
  line.height = field.height + 2;
  lineFont_ = ToQFont(line);
}

// Keeps one drawer for each call, so a link is looked up in the same object that painted the line.
// The font is set only on creation, so MakeFonts must have run before the first use.
CHtmlDraw& CActiveCallListCtrl::HtmlOf(int callId) {
  auto& html = html_[callId];
  if (!html) {
    html = std::make_unique<CHtmlDraw>();
    html->SetFont(lineFont_);
  }
  return *html;
}

void CActiveCallListCtrl::OnSize(int, int) { SizeModel(); }

bool CActiveCallListCtrl::OnNotify(const SNotify& notify) {
  if (notify.controlId != kScrollBarId || notify.code != kNotifyPositionChanged || model_ == nullptr) return false;
  // The bar reports its new position in the item field, and the model takes it as if the thumb
  // were being dragged.
  model_->OnVScroll(EScroll::kThumbTrack, notify.item);
  return true;
}

bool CActiveCallListCtrl::OnMouse(const SMouseEvent& event) {
  if (model_ == nullptr) return false;
  const int x = event.point.x, y = event.point.y;
  switch (event.kind) {
    case EMouseEvent::kDown:
      if (event.button == EMouseButton::kLeft) {
        // Move events are passed on with this flag, by which the model can tell a drag from a
        // plain move.
        leftDown_ = true;
        model_->OnLeftButtonDown(x, y, event.modifiers);
      } else if (event.button == EMouseButton::kRight) {
        model_->OnRightButtonDown(x, y);
        return false;  // the pane's context menu follows
      }
      return true;
    case EMouseEvent::kUp:
      if (event.button == EMouseButton::kLeft) {
        leftDown_ = false;
        model_->OnLeftButtonUp(x, y, event.modifiers);
      }
      // The release of another button is consumed as well, but the model is not told of it.
      return true;
    case EMouseEvent::kDoubleClick:
      if (event.button == EMouseButton::kLeft) model_->OnDoubleClick(x, y);
      return true;
    case EMouseEvent::kMove:
      model_->OnMouseMove(x, y, leftDown_);
      return true;
    case EMouseEvent::kWheel:
      model_->OnMouseWheel(event.wheelDelta);
      return true;
  }
  return false;
}

bool CActiveCallListCtrl::OnKeyDown(const SKeyEvent& key) {
  if (model_ == nullptr) return false;
  using EKey = CActiveCallListModel::EKey;
  switch (key.key) {
    case kVkUp: model_->OnKey(EKey::kUp); return true;
    case kVkDown: model_->OnKey(EKey::kDown); return true;
    case kVkPageUp: model_->OnKey(EKey::kPageUp); return true;
    case kVkPageDown: model_->OnKey(EKey::kPageDown); return true;
    case kVkHome: model_->OnKey(EKey::kHome); return true;
    case kVkEnd: model_->OnKey(EKey::kEnd); return true;
    // Keys the list does not use are reported as not handled, so they remain available to others.
    default: return false;
  }
}

void CActiveCallListCtrl::OnTimer(uint32_t id) {
  if (model_ != nullptr) model_->OnTimer(id);
}

bool CActiveCallListCtrl::ActiveCallList_LinkAt(size_t index, int x, int y, bool open) {
  if (model_ == nullptr) return false;
  const CActiveCallListModel::TCall* row = model_->GetRow(index);
  // The row may be gone or have no HTML line. Checking first also avoids creating a drawer for a
  // call that needs none.
  if (row == nullptr || row->htmlLine.empty()) return false;
  return HtmlOf(row->callId).OpenLinkAt(SPoint{x, y}, open);
}

void CActiveCallListCtrl::ActiveCallList_PostScroll(EScroll request) {
  // The model asks for the scroll it would post to itself; it only moves
  // its position, so it runs at once.
  if (model_ != nullptr) model_->OnVScroll(request);
}

void CActiveCallListCtrl::ActiveCallList_SetScrollBar(int maximum, int page, bool enabled) {
  // A true result means the width left for the rows has changed, so the model must lay them out
  // again. Should that lead to another call of this method, the circle ends as soon as SetRange
  // reports no change.
  if (scrollBar_.SetRange(maximum, page, enabled)) {
    SizeModel();  // the rows' width changes with the bar
  } else {
    PlaceScrollBar();
  }
}

void CActiveCallListCtrl::ActiveCallList_Repaint() {
  // The bar follows the model's position here, so scrolling by wheel or keys moves the thumb too.
  if (model_ != nullptr) scrollBar_.SetPosition(model_->GetScrollPosition());
  Invalidate();
}

void CActiveCallListCtrl::ActiveCallList_RepaintArea(const SListRect& area) { InvalidateRect(RectOf(area)); }

void CActiveCallListCtrl::ActiveCallList_Capture(bool on) {
  if (on) {
    SetCapture();
  } else {
    ReleaseCapture();
  }
}

void CActiveCallListCtrl::ActiveCallList_SetCursor(ECursor cursor, const std::string&) {
  // Translates the model's cursor into the platform's: hand stays hand, drag becomes the four-way
  // arrow and anything else the normal arrow. The accompanying string is not used.
  SetCursor(cursor == ECursor::kHand ? Ui::ECursor::kHand
                                     : cursor == ECursor::kDrag ? Ui::ECursor::kSizeAll : Ui::ECursor::kArrow);
}

void CActiveCallListCtrl::ActiveCallList_OpenWithShell(const std::string& url) { OpenWithShell(url); }

void CActiveCallListCtrl::Receive(Engine::WindowId, Engine::SNotification notification) {
  // Only the reply to the automatic logon is meant for the model. Other messages are dropped.
  if (model_ != nullptr && notification.message == CActiveCallListModel::kAutoLogonMessage) {
    model_->OnAutoLogonReply(notification.wParam,
                             Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get()));
  }
}

void CActiveCallListCtrl::DrawClient(CPainter& dc) {
  MakeFonts();
  // The order builds up the picture: background, skin images, then the rows over both. The fill
  // covers the whole client area, so nothing of the last paint remains.
  dc.FillSolidRect(GetClientRect(), skinned_ ? background_ : GetSysColor(ESysColor::kWindow));
  skinImages_.DrawSkinImages(dc, *this);
  if (model_ == nullptr) return;
  dc.SetBkMode(EBkMode::kTransparent);
  for (size_t i = 0; i < model_->GetCount(); ++i) DrawRow(dc, i);
}

void CActiveCallListCtrl::DrawRow(CPainter& dc, size_t index) {
  // The index must be below GetCount, as the row is used without a check for null.
  const CActiveCallListModel::TCall& row = *model_->GetRow(index);
  const SRect whole = RectOf(model_->Area(index, EArea::kRow));
  // Rows outside the window end here, before PictureOf, so their pictures are not decoded until
  // they scroll into view.
  if (whole.Intersected(GetClientRect()).IsEmpty()) return;
  const ColorRef text = row.selected ? GetSysColor(ESysColor::kHighlightText) : GetSysColor(ESysColor::kWindowText);
  // The highlight has to be painted first, since it fills the whole row and would cover the focus
  // frame and texts.
  if (row.selected) dc.FillSolidRect(whole, GetSysColor(ESysColor::kHighlight));
  if (row.focused) dc.DrawFocusRect(whole);

  // The picture in a 50 x 50 box; a held call's greyed and marked at the
  // box's lower right corner.
  const int middle = (whole.top + whole.bottom) / 2;
  const SRect box{kPictureLeft, middle - kPictureSide / 2, kPictureLeft + kPictureSide, middle + kPictureSide / 2};
  CGdiImage& picture = PictureOf(row);
  if (picture.IsLoaded()) {
    picture.DrawInRect(dc.Qt(), box, kImageStretchH | kImageStretchV);
  } else {
    dc.FrameRect(box, Rgb(110, 110, 110));
  }
  if (row.held) {
    // Without the mark's picture a square of the default size is used, so a held call still shows
    // a white corner.
    const int width = heldMark_.IsLoaded() ? heldMark_.GetWidth() : kHeldMarkSide;
    const int height = heldMark_.IsLoaded() ? heldMark_.GetHeight() : kHeldMarkSide;
    const SRect mark{box.right - width, box.bottom - height, box.right, box.bottom};
    dc.FillSolidRect(mark, Rgb(255, 255, 255));
    if (heldMark_.IsLoaded()) heldMark_.DrawAt(dc.Qt(), mark.left, mark.top);
  }

  dc.SetTextColor(text);
  dc.SelectFont(titleFont_);
  dc.DrawText(row.title, RectOf(model_->Area(index, EArea::kTitle)), kLineFormat);
  dc.SelectFont(fieldFont_);
  // This text sits at the bottom of its area and the next one at the top of its own, which brings
  // the pair close together where the areas meet.
  dc.DrawText(row.upperRight, RectOf(model_->Area(index, EArea::kUpperRight)),
              kDtSingleLine | kDtBottom | kDtEndEllipsis | kDtNoPrefix);
  dc.DrawText(row.lowerRight, RectOf(model_->Area(index, EArea::kLowerRight)),
              kDtSingleLine | kDtTop | kDtEndEllipsis | kDtNoPrefix);
  dc.SelectFont(lineFont_);
  // Holds pointers, so the row's strings are not copied at each paint.
  const std::pair<const std::string*, EArea> lines[] = {
      {&row.line2, EArea::kLine2}, {&row.line3, EArea::kLine3}, {&row.line4, EArea::kLine4}, {&row.line5, EArea::kLine5}};
  for (const auto& [line, area] : lines) dc.DrawText(*line, RectOf(model_->Area(index, area)), kLineFormat);
  if (!row.htmlLine.empty()) {
    SRect html = RectOf(model_->Area(index, EArea::kHtml));
    HtmlOf(row.callId).DrawText(dc, row.htmlLine, html, kDtSingleLine);
  }
}

}  // namespace Zorv::Views
