// The list window's children, input, editors, scrolling and messages.
#include "ui/contacts/list/ContactListCtrl.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "app/windows/WindowHelpers.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/contacts/list/ContactListFonts.h"
#include "ui/contacts/model/ContactNameEditor.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/Painter.h"
#include "ui/platform/ScrollBar.h"
#include "ui/platform/WindowClass.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Contacts {

using namespace Zorv::Ui;

namespace {

constexpr int kSearchMarginX = 4;
constexpr int kSearchMarginY = 3;
constexpr int kEditorWidth = 10000;
constexpr int kContactEditorHeight = 150;
constexpr int kGroupEditorHeight = 50;
constexpr int kValuesOffset = 70;
constexpr int kLabelsWidth = 85;
// The labels editor is 85 wide and the values start at 84, so the two overlap by one pixel and
// leave no gap between a label and its value.
constexpr int kValuesFrom = 84;
constexpr int kValuesLimit = 146;
constexpr int kLabelsLimit = 80;
constexpr int kGroupNameLimit = 80;
constexpr int kWheelDelta = 120;

SListPoint ToList(SPoint p) { return {p.x, p.y}; }
SRect ToUi(const SListRect& r) { return {r.left, r.top, r.right, r.bottom}; }
SListRect ToList(const SRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Alt has no counterpart in the input's flags and is dropped here; OnKeyDown tests it on the raw
// event instead.
uint32_t InputModifiers(uint32_t modifiers) {
  return ((modifiers & kModShift) ? kInputShift : 0) | ((modifiers & kModControl) ? kInputControl : 0);
}

// Also answers for an editor that has not been created yet: kNoWindow counts as hidden.
bool Visible(WindowId window) { return window != kNoWindow && IsWindowVisible(window); }

}  // namespace

// Gives the list the keys and mouse of a child window before the child.
class CContactListCtrl::CEditorHook final : public CWindow {
 public:
  CEditorHook(CContactListCtrl& list, int controlId) : list_(list), controlId_(controlId) {}

 protected:
  // A true answer ends the event here and the child never gets it; false leaves it to the edit
  // control. EditorMouse answers in the same way.
  bool OnKeyDown(const SKeyEvent& key) override { return list_.EditorKey(controlId_, key); }
  bool OnMouse(const SMouseEvent& mouse) override { return list_.EditorMouse(controlId_, mouse); }

 private:
  CContactListCtrl& list_;
  int controlId_;
};

// The model holds this control as its view before there is a window, so callbacks such as
// RowChanged and Scrolled must test HasWindow before they touch one.
CContactListCtrl::CContactListCtrl() : model_(this), input_(model_, *this) {
  text1_ = text2_ = Rgb(0, 0, 0);
  background1_ = background2_ = selectedBackground_ = selectedText_ = Rgb(255, 255, 255);
}

CContactListCtrl::~CContactListCtrl() {
  // The editors go before the list; no view is told of anything after this.
  model_.SetView(nullptr);
  // Each hook refers back to this list, so they are dropped here while the list's members still
  // exist.
  for (auto& hook : hooks_) hook.reset();
  scrollBarWindow_.reset();
}

bool CContactListCtrl::RegisterWindowClass() {
  return RegisterCustomWindowClass(kContactListWindowClass, ESysColor::kWindow, ECursor::kArrow);
}

bool CContactListCtrl::Create(const SRect& rect, WindowId parent, int controlId) {
  RegisterWindowClass();
  if (!CreateControl(kContactListWindowClass, "", kStyleTabStop, rect, parent, controlId)) return false;
  CreateChildren();
  return true;
}

void CContactListCtrl::PreSubclassWindow() { CreateChildren(); }

void CContactListCtrl::CreateChildren() {
  // Create and PreSubclassWindow both end up here; the flag keeps a second call from making a
  // second set of children.
  if (childrenMade_) return;
  childrenMade_ = true;
  SetPaintsEverything(true);
  fonts_ = std::make_unique<SContactListFonts>();
  Ui::RegisterControlPictures();
  LoadPictures();
  const WindowId self = GetId();
  scrollBar_ = CreateControlWindow(
      {"ScrollBar", "", uint32_t{kRangeVertical} | kScrollBarAsksParent, kScrollBarId}, {}, self);
  searchEdit_ = CreateControlWindow({"Edit", "", uint32_t{kStyleBorder} | kEditAutoHScroll | kStyleHidden, kSearchEditId}, {}, self);
  App::SetEditCueBanner(searchEdit_, LoadTranslatedString(792, "Find a contact by name or number..."));
  const uint32_t multi = uint32_t{kEditMultiLine} | kEditAutoHScroll | kStyleClientEdge | kStyleHidden;
  // The labels first: the values editor overlaps them and lies above.
  labelsEditor_ = CreateControlWindow({"Edit", "", multi | kEditReadOnly, kLabelsEditorId},
                                      SRect::FromSize(0, 0, kEditorWidth, kContactEditorHeight), self);
  valuesEditor_ = CreateControlWindow({"Edit", "", multi, kValuesEditorId},
                                      SRect::FromSize(0, 0, kEditorWidth, kContactEditorHeight), self);
  groupEditor_ = CreateControlWindow({"Edit", "", uint32_t{kEditAutoHScroll} | kStyleClientEdge | kStyleHidden, kGroupEditorId},
                                     SRect::FromSize(0, 0, kEditorWidth, kGroupEditorHeight), self);
  scrollBarWindow_ = std::make_unique<CWindow>();
  scrollBarWindow_->SubclassItem(kScrollBarId, self);
  CEditControl(valuesEditor_).SetLimitText(kValuesLimit);
  CEditControl(labelsEditor_).SetLimitText(kLabelsLimit);
  CEditControl(groupEditor_).SetLimitText(kGroupNameLimit);
  const int ids[] = {kSearchEditId, kValuesEditorId, kLabelsEditorId, kGroupEditorId};
  // The loop counts over hooks_ but indexes ids, so a new hook needs its control id added to that
  // array too.
  for (size_t i = 0; i < hooks_.size(); ++i) {
    hooks_[i] = std::make_unique<CEditorHook>(*this, ids[i]);
    hooks_[i]->SubclassItem(ids[i], self);
    hooks_[i]->SetFont(fonts_->normal);
  }
  // The model must know the bar's width and the client size before UpdateLayout, which takes the
  // list rectangle and the scroll range from it.
  model_.SetScrollBarWidth(GetSystemMetric(ESystemMetric::kCxVScroll));
  const SRect client = GetClientRect();
  model_.SetClientSize(client.Width(), client.Height());
  input_.SetTypeAheadTimeout(GetTypeAheadTimeout());
  UpdateLayout();
}

void CContactListCtrl::LoadPictures() {
  // LoadSkin runs this again for each skin. A picture that fails to load keeps its earlier entry,
  // since the map is written on success only; the two icon strips below follow the same rule.
  for (int id : kContactListPictureIds) {
    CGdiImage picture;
    if (picture.LoadFromResource(id, "PNG")) pictures_[id] = picture;
  }
  CGdiImage strip;
  if (strip.LoadFromResource(kNumberIconsPicture, "PNG")) numberIcons_ = Cells(strip);
  if (strip.LoadFromResource(kExpanderIconsPicture, "PNG")) expanderIcons_ = Cells(strip);
  metrics_.expanderHeight = 16;
}

void CContactListCtrl::SetNotifyTarget(WindowId owner, const std::array<uint32_t, kOwnerSlots>& messages) {
  owner_ = owner;
  messages_ = messages;
  std::array<bool, kOwnerSlots> enabled = {};
  // A slot is on only with both an owner window and a non-zero message number. The input learns
  // this up front, and SendOwner makes the same test again before it sends.
  for (size_t i = 0; i < kOwnerSlots; ++i) enabled[i] = owner != kNoWindow && messages[i] != 0;
  input_.SetOwnerSlots(enabled);
}

void CContactListCtrl::SetSmallImageList(const CGdiImage& sheet) {
  smallIcons_ = Cells(sheet);
  metrics_.smallIconWidth = 16;
  metrics_.smallIconHeight = 16;
  Invalidate();
}

void CContactListCtrl::LoadSkin(IContactListSkin* skin) {
  // The system colours are set first, so a null skin, or one that names only some colours, still
  // ends with usable values and nothing is left over from the previous skin.
  text1_ = text2_ = GetSysColor(ESysColor::kWindowText);
  background1_ = background2_ = GetSysColor(ESysColor::kWindow);
  selectedText_ = GetSysColor(ESysColor::kHighlightText);
  selectedBackground_ = GetSysColor(ESysColor::kHighlight);
  if (skin != nullptr) {
    ColorRef color = 0;
    // A skin's "bkcolor" sets both backgrounds and the numbered colours are then not read. Without
    // it each numbered colour counts alone: with "bkcolor1" only, the second background stays the
    // system's window colour.
    if (skin->GetColor("bkcolor", color)) {
      background1_ = background2_ = color;
    } else {
      if (skin->GetColor("bkcolor1", color)) background1_ = color;
      if (skin->GetColor("bkcolor2", color)) background2_ = color;
    }
  }
  Ui::CSkinManager* images = skin != nullptr ? skin->ImageSkin() : nullptr;
  if (images != nullptr) {
    skinImages_.LoadSkinImages(*images, *this, "skin/view/view/list", "contactlist");
  } else {
    skinImages_.FreeSkinImages();
  }
  Ui::RegisterControlPictures();
  LoadPictures();
  Invalidate();
}

// ---- the model's view

void CContactListCtrl::RowChanged(const TItem& row) {
  // Until the whole list is painted again there is no need to find the row.
  if (repaintPending_ || layoutPending_ || !HasWindow()) return;
  // An empty rectangle, or one scrolled out of the list area, costs no repaint.
  const SListRect rect = model_.GetItemRect(&row);
  if (!rect.IsEmpty() && rect.Intersects(model_.GetListRect())) InvalidateRect(ToUi(rect));
}

void CContactListCtrl::InvalidateAll() {
  // While a repaint is pending further calls return at once, so a burst of model changes asks for
  // one repaint.
  if (repaintPending_ || !HasWindow()) return;
  repaintPending_ = true;
  // The rows and the search band; the scroll bar paints itself when it moves.
  const SListRect list = model_.GetListRect();
  const SRect client = GetClientRect();
  // The list starts at 0 when there is no search band above it, and then there is no band to
  // repaint.
  if (list.top > 0) InvalidateRect({client.left, 0, client.right, list.top});
  InvalidateRect({list.left, list.top, list.right, client.bottom});
}

void CContactListCtrl::RowsMoved(const TItem& first, const TItem& last) {
  if (repaintPending_ || layoutPending_ || !HasWindow()) return;
  const SListRect top = model_.GetItemRect(&first);
  const SListRect bottom = model_.GetItemRect(&last);
  if (top.IsEmpty() && bottom.IsEmpty()) return;  // inside a closed group
  const SListRect list = model_.GetListRect();
  // When only one end has a rectangle, its edges stand in for the other's: with the first row
  // empty and the last at 40 to 60, the span is 40 to 60.
  SListRect span{list.left, top.IsEmpty() ? bottom.top : top.top, list.right, bottom.IsEmpty() ? top.bottom : bottom.bottom};
  if (span.Intersects(list)) InvalidateRect(ToUi(span));
}

void CContactListCtrl::LayoutChanged() {
  if (layoutPending_ || !HasWindow()) return;
  // Many changes in a row post one message. ApplyLayout clears the flag, so if a layout has run
  // directly in the meantime, the message finds nothing left to do.
  layoutPending_ = true;
  PostAppMessage(GetId(), kLayoutMessage);
}

void CContactListCtrl::Scrolled(int delta) {
  if (!HasWindow()) return;
  SetScrollPosOf(scrollBar_, model_.GetScrollPos());
  // The open editors stay over their row.
  for (WindowId editor : {groupEditor_, valuesEditor_, labelsEditor_}) {
    if (!Visible(editor)) continue;
    SRect rect = GetWindowRectOf(editor);
    // The window rectangle is in screen coordinates and MoveWindowOf takes the parent's, hence the
    // conversion. With a delta of 20, an editor at top 100 moves to 80, along with its row.
    rect = ScreenToClient(rect);
    rect.Offset(0, -delta);
    MoveWindowOf(editor, rect);
  }
  InvalidateAll();
}

void CContactListCtrl::ItemStateChanged(TItem& row, EItemState state) {
  if (!HasWindow()) return;
  // The payload holds the row's address and not a copy, so a receiver must not keep it longer than
  // the row lives.
  SendAppMessage(GetParentId(), kContactListItemStateMessage, static_cast<uintptr_t>(GetControlId()), 0,
                 MakePayload(SContactListItemState{&row, row.kind == kItemGroup, state}));
}

void CContactListCtrl::SearchTextCleared() {
  // Text is written only when there is some to clear, as a change of the edit's text can come back
  // through OnCommand as another SetFilter.
  if (searchEdit_ != kNoWindow && !GetWindowTextOf(searchEdit_).empty()) SetWindowTextOf(searchEdit_, "");
}

void CContactListCtrl::CancelEditing() {
  // Closes the editors without telling the owner, so the typed text is lost; EndEdit is the way
  // that can send it.
  for (WindowId editor : {groupEditor_, valuesEditor_, labelsEditor_}) {
    if (CWindow* w = CWindow::FromId(editor)) w->Show(false);
  }
  model_.SetEditingItem(nullptr);
}

void CContactListCtrl::StartTimer(uint32_t id, uint32_t periodMs) { SetTimer(id, periodMs); }
void CContactListCtrl::StopTimer(uint32_t id) { KillTimer(id); }

// ---- layout and scrolling

void CContactListCtrl::UpdateLayout() {
  ApplyLayout();
  InvalidateAll();
}

void CContactListCtrl::ApplyLayout() {
  // Cleared before the window test, so that a call without a window does not leave the flag set
  // and block every later LayoutChanged.
  layoutPending_ = false;
  if (!HasWindow()) return;
  // The model settles its scroll bar first, because the list rectangle, page size and position
  // read below have to belong to the same layout.
  model_.UpdateScrollBar();
  const SRect client = GetClientRect();
  const SListRect list = model_.GetListRect();
  if (searchEdit_ != kNoWindow) {
    CWindow* edit = CWindow::FromId(searchEdit_);
    if (model_.IsSearchBoxShown()) {
      MoveWindowOf(searchEdit_, {kSearchMarginX, kSearchMarginY, client.right - kSearchMarginX,
                                 CContactListModel::kSearchBoxHeight - kSearchMarginY});
    }
    if (edit != nullptr) edit->Show(model_.IsSearchBoxShown());
  }
  if (scrollBar_ != kNoWindow) {
    const int width = GetSystemMetric(ESystemMetric::kCxVScroll);
    // The bar starts at the top of the list, so it stays below the search band. In a client 200
    // wide with a bar of 17 it covers 183 to 200.
    MoveWindowOf(scrollBar_, {client.right - width, list.top, client.right, client.bottom});
    SetScrollInfoOf(scrollBar_, {0, model_.GetScrollMaximum(), model_.GetPageSize(), model_.GetScrollPos()});
    if (scrollBarWindow_) scrollBarWindow_->Show(model_.IsScrollBarVisible());
  }
}

void CContactListCtrl::OnSize(int cx, int cy) {
  // The new size has to reach the model before UpdateLayout, which lays the children out from the
  // model's figures.
  model_.SetClientSize(cx, cy);
  UpdateLayout();
}

void CContactListCtrl::ShowSearchBox(bool shown) {
  model_.ShowSearchBox(shown);
  UpdateLayout();
}

void CContactListCtrl::SetFilter(const std::string& text) {
  model_.SetFilter(text);
  UpdateLayout();
}

intptr_t CContactListCtrl::OnMessage(SAppMessage& message) {
  if (message.message == kLayoutMessage) {
    // A posted request may arrive after OnSize or a filter change has already done the layout; the
    // flag then makes it a no-op.
    if (layoutPending_) UpdateLayout();
    return 0;
  }
  if (message.message == kPlaceEditorsMessage) {
    placeEditorsPending_ = false;
    PlaceEditors();
    return 0;
  }
  return 0;
}

bool CContactListCtrl::OnNotify(const SNotify& notify) {
  if (notify.code != kNotifyScroll || notify.controlId != kScrollBarId) return false;
  // The list takes the focus for the length of the scrolling, and kScrollEnd below gives it back
  // to an editor that is still open.
  SetFocus();
  using E = CContactListModel::EScroll;
  switch (notify.item) {
    case kScrollLineUp:
      model_.Scroll(E::kLineUp);
      break;
    case kScrollLineDown:
      model_.Scroll(E::kLineDown);
      break;
    case kScrollPageUp:
      model_.Scroll(E::kPageUp);
      break;
    case kScrollPageDown:
      model_.Scroll(E::kPageDown);
      break;
    case kScrollTop:
      model_.Scroll(E::kTop);
      break;
    case kScrollBottom:
      model_.Scroll(E::kBottom);
      break;
    case kScrollThumbTrack:
    case kScrollThumbPosition:
      // For the two thumb codes the notification's column field carries the thumb's position.
      model_.Scroll(E::kThumb, notify.column);
      break;
    case kScrollEnd:
      // Back to the open editor, the one that takes keys.
      for (WindowId editor : {groupEditor_, valuesEditor_}) {
        if (Visible(editor)) {
          if (CWindow* w = CWindow::FromId(editor)) w->SetFocus();
          break;
        }
      }
      break;
    default:
      break;
  }
  // Written even when the model did not move, so the thumb ends where the model is and not where
  // the mouse left it.
  SetScrollPosOf(scrollBar_, model_.GetScrollPos());
  return true;
}

bool CContactListCtrl::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kSearchEditId && code == kNotifyEditChange) {
    // The filter follows each change of the edit's text. OnKeyDown counts on this when it puts the
    // first typed character there.
    SetFilter(GetWindowTextOf(searchEdit_));
    return true;
  }
  return CWindow::OnCommand(controlId, code, from);
}

void CContactListCtrl::OnDestroy() {
  // The model can outlive the window, so it is cut off from the view before the child windows are
  // gone.
  model_.SetView(nullptr);
  leftHeld_ = false;
}

// ---- the mouse

bool CContactListCtrl::OnMouse(const SMouseEvent& mouse) {
  const SListPoint p = ToList(mouse.point);
  const uint32_t modifiers = InputModifiers(mouse.modifiers);
  switch (mouse.kind) {
    case EMouseEvent::kDown:
      if (mouse.button == EMouseButton::kLeft) {
        // An open edit is confirmed before the press is handled, because the press can change the
        // current row. A click elsewhere in the list therefore saves the edit, and only Escape
        // drops it.
        EndEdit(true);
        leftHeld_ = true;
        const CContactListInput::EPress press = input_.LeftButtonDown(p, modifiers);
        if (press == CContactListInput::EPress::kToggledGroup) return true;
        if (press == CContactListInput::EPress::kRefused) {
          App::Message_Box(GetId(), "Sorry, you can only select multiple items in the same group", "", kMbOk);
        }
        SetFocus();
        return true;
      }
      if (mouse.button == EMouseButton::kRight) {
        EndEdit(true);
        input_.RightButtonDown(p);
        SetFocus();
        return false;  // the context menu is the owner's
      }
      return false;
    case EMouseEvent::kUp:
      if (mouse.button != EMouseButton::kLeft) return false;
      leftHeld_ = false;
      if (input_.IsDragging()) {
        // The capture goes before the owner is told, so its handlers do not run with the mouse
        // still held by the list. The cursor is chosen last, from the state the drop leaves.
        ReleaseCapture();
        for (const SOwnerMessage& message : input_.Drop(p)) SendOwner(message);
        ApplyCursor();
        return true;
      }
      if (std::optional<SOwnerMessage> message = input_.LeftButtonUp(p, modifiers)) SendOwner(*message);
      return true;
    case EMouseEvent::kDoubleClick:
      if (mouse.button != EMouseButton::kLeft) return false;
      EndEdit(true);
      // The item and column are both -1: the notification says that a double click counted, not on
      // which row.
      if (input_.DoubleClick(p)) SendNotify(GetParentId(), SNotify{GetControlId(), kNotifyItemDoubleClick, GetId(), -1, -1});
      SetFocus();
      return true;
    case EMouseEvent::kMove:
      // True means that this move has begun a drag. The capture then keeps the moves coming when
      // the mouse leaves the window.
      if (input_.MouseMove(p, leftHeld_)) {
        SetCapture();
        MakeDragCursor();
      }
      ApplyCursor();
      return true;
    case EMouseEvent::kWheel: {
      const int lines = GetWheelScrollLines();
      using E = CContactListModel::EScroll;
      // A setting of -1 asks for a whole page per notch: a delta of 240 gives 240 / 120 = 2 pages
      // up.
      if (lines == -1) {
        const int n = mouse.wheelDelta / kWheelDelta;
        for (int i = 0; i < std::abs(n); ++i) model_.Scroll(n > 0 ? E::kPageUp : E::kPageDown);
      } else {
        // Multiplying first keeps part of a notch: with three lines per notch, a delta of 60 gives
        // 60 * 3 / 120 = 1 line up, and -120 gives three lines down.
        const int n = mouse.wheelDelta * lines / kWheelDelta;
        for (int i = 0; i < std::abs(n); ++i) model_.Scroll(n > 0 ? E::kLineUp : E::kLineDown);
      }
      return true;
    }
  }
  return false;
}

void CContactListCtrl::OnMouseLeave() {
  if (input_.IsDragging()) return;  // the capture still reports the mouse
  input_.MouseLeft(ToList(ScreenToClient(GetCursorPos())));
  Invalidate();
}

void CContactListCtrl::ApplyCursor() {
  EListCursor wanted = EListCursor::kDefault;
  if (input_.IsDragging()) {
    wanted = input_.DragCursor();
  } else {
    // The rectangle keeps its default value while the labels editor is hidden; CursorAt gets it
    // either way.
    SListRect labels;
    if (Visible(labelsEditor_)) labels = ToList(ScreenToClient(GetWindowRectOf(labelsEditor_)));
    const bool contactEditor = Visible(valuesEditor_);
    wanted = input_.CursorAt(ToList(ScreenToClient(GetCursorPos())), labels, contactEditor);
  }
  // This runs on every mouse move, so the cursor is set only when the wanted kind differs from the
  // last one.
  if (wanted == listCursor_) return;
  listCursor_ = wanted;
  switch (wanted) {
    case EListCursor::kHand:
      SetCursor(ECursor::kHand);
      break;
    case EListCursor::kArrow:
      SetCursor(ECursor::kArrow);
      break;
    case EListCursor::kScrollUp:
      SetCursorPicture(ScrollCursorPicture(true), {8, 8});
      break;
    case EListCursor::kScrollDown:
      SetCursorPicture(ScrollCursorPicture(false), {8, 8});
      break;
    case EListCursor::kDrag:
      MakeDragCursor();
      break;
    case EListCursor::kNoDrop:
      SetCursorPicture(NoDropCursorPicture(), {8, 8});
      break;
    default:
      SetCursor(ECursor::kDefault);
      break;
  }
}

void CContactListCtrl::MakeDragCursor() {
  const std::string text = input_.DragCursorText();
  if (text.empty()) return;
  const QImage picture = DragCursorPicture(ShownText(text, 256));
  // The hot spot is the middle of the picture: one of 120 by 20 is held at 60, 10. With no text
  // the cursor stays as it is.
  SetCursorPicture(picture, {picture.width() / 2, picture.height() / 2});
}

void CContactListCtrl::OnTimer(uint32_t timerId) {
  input_.Timer(timerId);
  // A timer step can change what lies under a still mouse during a drag, so the cursor is chosen
  // again without waiting for a move.
  if (input_.IsDragging()) ApplyCursor();
}

void CContactListCtrl::SendOwner(const SOwnerMessage& message) {
  // The slot is the index into the message numbers given to SetNotifyTarget; zero there means the
  // owner does not want this kind.
  const uint32_t number = messages_[static_cast<size_t>(message.slot)];
  if (owner_ == kNoWindow || number == 0) return;
  SendAppMessage(owner_, number, 0, 0, MakePayload(message));
}

// ---- keys

bool CContactListCtrl::OnKeyDown(const SKeyEvent& key) {
  // The filter comes before all of the list's own keys, so it can take over any of them by
  // returning true.
  if (keyFilter_ && keyFilter_(key)) return true;
  using E = CContactListModel::EScroll;
  switch (key.key) {
    case kVkPageUp:
      model_.Scroll(E::kPageUp);
      return true;
    case kVkPageDown:
      model_.Scroll(E::kPageDown);
      return true;
    case kVkEnd:
      model_.Scroll(E::kBottom);
      return true;
    case kVkHome:
      model_.Scroll(E::kTop);
      return true;
    case kVkF1 + 1:  // F2
      BeginEdit();
      return true;
    case kVkUp:
    case kVkDown: {
      const CContactListInput::SKeyResult result = input_.UpDown(key.key == kVkDown, false);
      if (result.focusSearchEdit) FocusSearchEdit();
      return result.consumed;
    }
    case kVkLeft:
      input_.LeftKey();
      return true;
    case kVkRight:
      input_.RightKey();
      return true;
    case kVkEscape:
      if (!model_.GetSearchText().empty()) ClearSearch();
      // Escape clears a search but is still reported as unhandled, so it can also serve whoever
      // comes next. The search edit, in contrast, keeps it.
      return false;
    default:
      break;
  }
  // The cast matters for text beyond ASCII: a first byte such as 0xC3 is negative as a signed char
  // and would fail the test against 0x20. 0x7F is the delete character, and Ctrl or Alt makes the
  // key a command, not typing.
  const bool typed = !key.text.empty() && static_cast<unsigned char>(key.text[0]) >= 0x20 &&
                     key.text[0] != 0x7F && (key.modifiers & (kModControl | kModAlt)) == 0;
  if (!typed) return false;
  if (model_.IsSearchBoxShown()) {
    // Typing starts a search: the character goes to the search edit.
    FocusSearchEdit();
    // The character replaces any earlier search text. FocusSearchEdit has selected everything, so
    // the selection is dropped afterwards; otherwise the next character would overwrite this one.
    SetWindowTextOf(searchEdit_, key.text);
    CEditControl(searchEdit_).SetSel(-1, -1);
    return true;
  }
  return input_.TypeAhead(key.text);
}

void CContactListCtrl::FocusSearchEdit() {
  if (CWindow* edit = CWindow::FromId(searchEdit_); edit != nullptr && model_.IsSearchBoxShown()) {
    edit->SetFocus();
    CEditControl(searchEdit_).SelectAll();
  }
}

void CContactListCtrl::ClearSearch() {
  SetWindowTextOf(searchEdit_, "");
  // The filter is emptied directly as well, so the result does not depend on the edit reporting
  // its change.
  SetFilter("");
}

bool CContactListCtrl::EditorKey(int controlId, const SKeyEvent& key) {
  switch (controlId) {
    case kSearchEditId:
      return SearchEditKey(key);
    case kGroupEditorId:
      if (key.key == kVkReturn || key.key == kVkEscape) {
        EndEdit(key.key == kVkReturn);
        return true;
      }
      return false;
    case kValuesEditorId:
      return ValuesEditorKey(key);
    case kLabelsEditorId:
      return true;  // read only, and the keys stay out
    default:
      return false;
  }
}

bool CContactListCtrl::SearchEditKey(const SKeyEvent& key) {
  switch (key.key) {
    case kVkUp:
    case kVkDown: {
      // The focus goes to the list before the key is handled, so the input can still send it back
      // through focusSearchEdit. The second argument, true here and false in OnKeyDown, tells it
      // where the key came from.
      SetFocus();
      const CContactListInput::SKeyResult result = input_.UpDown(key.key == kVkDown, true);
      if (result.focusSearchEdit) FocusSearchEdit();
      return true;
    }
    case kVkEscape:
      if (!model_.GetSearchText().empty()) ClearSearch();
      return true;
    default:
      return false;
  }
}

bool CContactListCtrl::ValuesEditorKey(const SKeyEvent& key) {
  const std::string text = GetWindowTextOf(valuesEditor_);
  int start = 0;
  int end = 0;
  CEditControl editor(valuesEditor_);
  editor.GetSel(start, end);
  const bool shift = (key.modifiers & kModShift) != 0;
  switch (key.key) {
    case kVkEscape:
      EndEdit(false);
      return true;
    case kVkBack:
    case kVkDelete:
      // With no selection on an empty line, either key could only remove a line break, and the
      // values below would no longer stand beside their labels.
      return start == end && IsLineAtCaretEmpty(text, static_cast<size_t>(start));
    case kVkReturn:
    case kVkTab: {
      // Return and Tab move between the name lines instead of typing into them. Only kPassOn
      // leaves the editor: Return then confirms, while Tab just moves the focus and leaves the
      // edit open. Any other result is swallowed.
      const SLineMove move =
          NavigateNameLines(text, model_.GetEntryKind(model_.GetEditingItem()), static_cast<size_t>(start), shift);
      if (move.action == SLineMove::kSelect) {
        editor.SetSel(static_cast<int>(move.from), static_cast<int>(move.to));
        return true;
      }
      if (move.action == SLineMove::kPassOn) {
        if (key.key == kVkReturn) {
          EndEdit(true);
        } else {
          SetFocus();  // Tab leaves the editor for the list, as it would leave any field
        }
      }
      return true;
    }
    case kVkLeft:
      // The helper takes the selection's length, not its end. The key is swallowed only when it
      // would stretch the selection over a line break.
      return shift && ShiftLeftCrossesLine(text, static_cast<size_t>(start), static_cast<size_t>(end - start));
    case kVkRight:
      return shift && ShiftRightCrossesLine(text, static_cast<size_t>(start), static_cast<size_t>(end - start));
    case kVkUp:
    case kVkDown:
      // With Shift these keys would select across lines, so they are swallowed; without it the
      // caret moves as usual.
      return shift;
    default:
      return false;
  }
}

bool CContactListCtrl::EditorMouse(int controlId, const SMouseEvent& mouse) {
  if (controlId == kLabelsEditorId) {
    // Presses and moves are kept from the labels, so the mouse can neither focus them nor select
    // in them.
    return mouse.kind == EMouseEvent::kDown || mouse.kind == EMouseEvent::kDoubleClick ||
           mouse.kind == EMouseEvent::kMove;
  }
  if (controlId == kValuesEditorId && mouse.kind == EMouseEvent::kMove) {
    // A selection made with the mouse stays within one line.
    int start = 0;
    int end = 0;
    CEditControl editor(valuesEditor_);
    if (!editor.GetSel(start, end) || start == end) return false;
    const std::string text = GetWindowTextOf(valuesEditor_);
    const size_t lineBreak = text.find("\r\n", static_cast<size_t>(start));
    // The selection is cut at the first break after its start: in "Anna\r\nBerg" a selection of 2
    // to 8 becomes 2 to 4. One that ends exactly at the break is left alone.
    if (lineBreak != std::string::npos && lineBreak < static_cast<size_t>(end)) {
      editor.SetSel(start, static_cast<int>(lineBreak));
      return true;
    }
  }
  return false;
}

// ---- in-place editing

bool CContactListCtrl::IsEditing() const {
  // Editing is judged by the windows and not by the model's editing item, so whatever ends an edit
  // has to hide the editors as well as clear the item.
  return Visible(groupEditor_) || Visible(valuesEditor_) || Visible(labelsEditor_);
}

SRect CContactListCtrl::PlaceRowNow(TItem* row) {
  // Scrolling comes first, because the walk below must find the row's rectangle at its final
  // position.
  model_.EnsureVisible(row);
  CContactListModel::SWalk found;
  if (model_.ForEachItem([row](const CContactListModel::SWalk& w) { return w.row == row; }, true, false, &found) ==
      nullptr) {
    // The walk did not reach the row, so there is no place for it and the caller gets an empty
    // rectangle.
    return {};
  }
  const int indent = kIndentPerLevel * std::max(0, found.depth);
  SRowLayout layout = LayoutContactRow(row, found.rect, indent);
  // The rectangles are stored in the row at once, without waiting for a paint, because
  // PlaceEditors reads nameRect from there.
  StoreRects(*row, layout);
  return ToUi(row->nameRect);
}

void CContactListCtrl::BeginEdit() {
  TItem* row = model_.GetCurrentItem();
  if (row == nullptr) return;
  // The row is marked before it is laid out, and EndEdit later finds it again by this mark.
  model_.SetEditingItem(row);
  const SRect name = PlaceRowNow(row);
  if (row->IsGroupKind()) {
    SetWindowTextOf(groupEditor_, model_.GetDisplayName(row));
    MoveWindowOf(groupEditor_, {name.left, name.top, name.right, name.top + kLineHeight});
    if (CWindow* editor = CWindow::FromId(groupEditor_)) {
      editor->Show(true);
      editor->SetFocus();
    }
    CEditControl(groupEditor_).SelectAll();
    return;
  }
  const std::string text = ContactEditorText(model_, row);
  SetWindowTextOf(valuesEditor_, text);
  SetWindowTextOf(labelsEditor_, ContactEditorLabels(model_.GetKind(row)));
  MoveWindowOf(labelsEditor_, name);
  MoveWindowOf(valuesEditor_, {name.left + kValuesOffset, name.top, name.right, name.bottom});
  if (CWindow* labels = CWindow::FromId(labelsEditor_)) labels->Show(true);
  if (CWindow* values = CWindow::FromId(valuesEditor_)) {
    values->Show(true);
    values->SetFocus();
  }
  const size_t firstBreak = text.find("\r\n");
  // Only the first line is selected: "Anna\r\nBerg" gives 0 to 4. Text without a break is selected
  // whole.
  CEditControl(valuesEditor_).SetSel(0, static_cast<int>(firstBreak == std::string::npos ? text.size() : firstBreak));
  // Puts both editors in their final places: with the name at 30, the values move from 100 to 114
  // and the labels are cut to 30 to 115.
  PlaceEditors();
}

void CContactListCtrl::PlaceEditors() {
  TItem* row = model_.GetEditingItem();
  if (row == nullptr || !IsEditing()) return;
  // Uses the rectangle last stored in the row, so a fresh layout has to be stored before this is
  // called.
  const SRect name = ToUi(row->nameRect);
  if (row->IsGroupKind()) {
    MoveWindowOf(groupEditor_, name);
    return;
  }
  MoveWindowOf(labelsEditor_, {name.left, name.top, name.left + kLabelsWidth, name.bottom});
  MoveWindowOf(valuesEditor_, {name.left + kValuesFrom, name.top, name.right, name.bottom});
}

void CContactListCtrl::EndEdit(bool confirm) {
  // Without an open editor this does nothing, not even to the focus, so the mouse handlers can
  // call it on every press.
  if (!IsEditing()) return;
  TItem* row = nullptr;
  model_.ForEachItem(
      [&row](const CContactListModel::SWalk& w) {
        if (!w.row->editing) return false;
        row = w.row;
        return true;
      },
      true, false);
  auto hide = [](WindowId editor) {
    if (CWindow* w = CWindow::FromId(editor)) w->Show(false);
  };
  // No row carries the mark any more, so the text belongs to nothing: the editors close and the
  // owner is not told.
  if (row == nullptr) {
    for (WindowId editor : {groupEditor_, valuesEditor_, labelsEditor_}) hide(editor);
    model_.SetEditingItem(nullptr);
    return;
  }
  const bool group = row->IsGroupKind();
  // The text is taken while the editor is still open, before the focus and the model's state
  // change.
  const std::string text = GetWindowTextOf(group ? groupEditor_ : valuesEditor_);
  if (group) {
    hide(groupEditor_);
  } else {
    hide(valuesEditor_);
    hide(labelsEditor_);
  }
  model_.SetEditingItem(nullptr);
  SetFocus();
  // The most-used group is never reported as renamed, and a row without data has no id or user
  // name to send.
  if (!confirm || row->data == nullptr || row->kind == kItemMostUsedGroup) return;
  SOwnerMessage message;
  message.text = text;
  if (group) {
    message.slot = EOwnerSlot::kGroupEdited;
    message.groupId = row->data->groupId;
  } else {
    message.slot = EOwnerSlot::kContactEdited;
    message.userName = row->data->userName;
    message.kind = row->data->kind;
  }
  // The model is not changed here; the new text reaches the owner, who has to apply it. It is sent
  // last, when the editors are closed and the row is no longer needed, so the owner may rebuild
  // the list in its handler.
  SendOwner(message);
}

}  // namespace Zorv::Contacts
