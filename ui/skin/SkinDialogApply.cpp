// CSkinDialog: putting a walked skin into effect (ApplySkin), placing the
// dialog and its controls by skin coordinates, and moving them by their
// anchors when the window is resized.
#include <QFontDatabase>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinFileReader.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

namespace {

// Takes the values already held in a dialog's skin records and turns them into window styles,
// pictures, fonts, colours and rectangles. An apply shapes and places the dialog first, takes the
// client area it ends up with as the design size, and then places each record against it. The
// rectangles the controls really reach are kept as design rectangles. A later resize computes from
// those and from the design size, so it moves no control until an apply has run. The three credit
// controls differ: their horizontal place follows the width of their texts, so they are laid out
// last in both paths.
constexpr ColorRef kMagenta = Rgb(255, 0, 255);
// Pixels between neighbouring visible credit controls. Three visible ones have two gaps, which
// adds 40 to the width of the row.
constexpr int kCreditBoxGap = 20;
// The order here is the order from left to right. LayoutCreditBox indexes this list with loops and
// arrays of three, so a change in the count has to be made there as well.
constexpr const char* kCreditBoxIds[] = {"credits", "freedays", "buycredit"};

// The string is built at the first call, so it can be used during static initialisation in
// whatever order that runs. The setter writes through the returned reference.
std::string& ClientBaseUrl() {
  static std::string url;
  return url;
}

// Skin fonts stay registered while the program runs; the same file applied
// again is not registered twice.
void AddSkinFont(const std::vector<uint8_t>& bytes) {
  static std::set<std::pair<size_t, size_t>> registered;  // size and hash of each file
  const size_t hash = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The key goes in before Qt sees the data, so a file that Qt refuses is also tried and traced
  // only once.
  if (!registered.insert({bytes.size(), hash}).second) return;
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // Qt returns -1 when it cannot load the data. That is only traced, and the rest of the skin is
  // still applied.
  if (QFontDatabase::addApplicationFontFromData(data) < 0) {
    ZORV_TRACE("CSkinDialog::ApplySkin - a skin font of %zu bytes is no font", bytes.size());
  }
}

// For types not listed here RegisterFont does not even read the file. Button, radio and check are
// listed although they are given only a font name: once the file is registered, Qt can find its
// family by that name.
bool TakesFontFile(int type) {
  switch (type) {
    case kSkinTypeButton:
    case kSkinTypeEditBox:
    case kSkinTypeTextBox:
    case kSkinTypeStatic:
    case kSkinTypeStaticV2:
    case kSkinTypeComboBoxV2:
    case kSkinTypeDateTime:
    case kSkinTypeRadio:
    case kSkinTypeCheck:
    case kSkinTypeEditBoxW:
    case kSkinTypeTextBoxW: return true;
    default: return false;
  }
}

// Sizes the skin left out keep the window's own; nothing is made smaller
// than nothing.
SRect PlacedRect(const SSkinPlacement& p, const SRect& current) {
  // A width of 120 is taken as it is, kSkinNotGiven gives the window's current width, and another
  // negative value gives 0. The height follows the same rule.
  const int width = p.width < 0 ? (p.width == kSkinNotGiven ? current.Width() : 0) : p.width;
  const int height = p.height < 0 ? (p.height == kSkinNotGiven ? current.Height() : 0) : p.height;
  return SRect::FromSize(p.left, p.top, width, height);
}

// The plain status bar of a main window whose own has not been built.
class CPlainStatusBar final : public CWindow {
 protected:
  bool OnPaint(CPainter& dc) override {
    // The fill covers the whole bar and has to come before the line, which lies on its top row.
    const SRect r = GetClientRect();
    dc.FillSolidRect(r, GetSysColor(ESysColor::kBtnFace));
    dc.Line(SPoint{r.left, r.top}, SPoint{r.right, r.top}, GetSysColor(ESysColor::kBtnShadow));
    return true;
  }
};

}  // namespace

// This only stores the address. A browser control reads it while its record is being applied, so
// it has to be set before that for the control to navigate.
void SetSkinClientBaseUrl(const std::string& url) { ClientBaseUrl() = url; }

const std::string& SkinClientBaseUrl() { return ClientBaseUrl(); }

// The caller owns the returned bar and gets null when its window cannot be created. The class is
// registered first because CreateControl refers to it by name.
std::unique_ptr<CWindow> CSkinDialog::CreateStatusBar() {
  RegisterCustomWindowClass(kSkinStatusBarClass);
  auto bar = std::make_unique<CPlainStatusBar>();
  const SRect client = GetClientRect();
  if (!bar->CreateControl(kSkinStatusBarClass, std::string(), 0,
                          SRect{0, client.bottom - kSkinStatusBarHeight, client.right, client.bottom}, GetId(), 0)) {
    return nullptr;
  }
  bar->Show(true);
  return bar;
}

// Zero means there is no bar to allow for: the dialog is not the main window, or the bar is absent
// or has no window yet. Callers can therefore add the result without a test.
int CSkinDialog::GetStatusBarHeight() const {
  return mainWindow_ && statusBar_ && statusBar_->HasWindow() ? statusBar_->GetClientRect().Height() : 0;
}

bool CSkinDialog::IsCreditBoxControl(const SkinControlRecord& record) {
  for (const char* id : kCreditBoxIds) {
    if (Platform::EqualsNoCase(record.id, id)) return true;
  }
  return false;
}

// Converts from screen coordinates to this dialog's client coordinates, the ones in which design
// rectangles and control moves are expressed.
SRect CSkinDialog::ChildRect(const CWindow& window) const { return ScreenToClient(window.GetWindowRect()); }

SSize CSkinDialog::GetMinTrackSize() const { return minTrack_; }

// ---------------------------------------------------------------------------
// ApplySkin

void CSkinDialog::ApplySkin(int /*unused*/) {
  CSkinFileReader reader(sourceKind_, sourcePath_, resourceId_);
  // Cleared first, so that a skin without a background picture does not go on showing the previous
  // one.
  background_ = QImage();
  if (!viewImage_.empty()) background_ = reader.ReadBitmap(viewImage_);
  // The shape comes before the place: a mask sizes the window to its picture, and PlaceDialog then
  // only moves such a window.
  ApplyWindowShape();
  PlaceDialog();
  // Read only after the dialog has its final size. Control placement and all later anchoring
  // measure from this rectangle.
  designClient_ = GetClientRect();
  if (mainWindow_ && statusBar_ && statusBar_->HasWindow()) {
    // The bar keeps its height and follows the new bottom edge. In a client area 400 high, a bar
    // of 20 spans 380 to 400.
    const int height = statusBar_->GetClientRect().Height();
    statusBar_->MoveWindow(SRect{0, designClient_.bottom - height, designClient_.right, designClient_.bottom});
  }
  for (SkinControlRecord* record : Records()) ApplyRecord(*record, reader);
  Invalidate();
  // This has to follow the records, because the text widths it adds up depend on the captions and
  // fonts they have just set.
  LayoutCreditBox();
}

// Visibility and border are settled first, then the placement is worked out and handed to the
// setters, and at the end the design rectangle is taken from the result.
void CSkinDialog::ApplyRecord(SkinControlRecord& record, CSkinFileReader& reader) {
  const int type = record.type;
  // A nested view is hidden before its own records are applied, so the changes do not show. It is
  // not shown again here.
  if (type == kSkinTypeView && record.view != nullptr) {
    record.view->Show(false);
    record.view->ApplySkin(0);
  }
  // These four types go on to placement whether or not the record is marked applied, and the
  // border and visibility of their windows are left alone.
  const bool plain = type == kSkinTypeCtrl || type == kSkinTypeView || type == kSkinTypeImage ||
                     type == kSkinTypeOfflineImage;
  CWindow* window = record.window;
  if (!plain) {
    // A control the skin does not apply is hidden, and it keeps its earlier place and design
    // rectangle.
    if (!record.applied) {
      if (window != nullptr) window->Show(false);
      return;
    }
    if (window != nullptr) {
      const uint32_t edge = kStyleClientEdge;
      // The first argument removes style bits and the second adds them, so the edge is in exactly
      // one of the two.
      window->ModifyStyle(record.border ? 0u : edge, record.border ? edge : 0u);
      // Offline, only records with hideWhenOffline are hidden. The credit controls keep whatever
      // visibility they have.
      if (!IsCreditBoxControl(record)) window->Show(online_ || !record.hideWhenOffline);
    }
  }

  const int statusBar = mainWindow_ ? GetStatusBarHeight() : 0;
  SSkinPlacement p = PlaceSkinControl(record.position, record.origins, designClient_, statusBar);
  // Left and width of a credit control belong to LayoutCreditBox. Putting the current values into
  // the placement lets the skin move it vertically only.
  if (IsCreditBoxControl(record) && window != nullptr && window->HasWindow()) {
    const SRect current = ChildRect(*window);
    p.left = current.left;
    p.width = current.Width();
  }
  ApplyControlSetters(record, p, reader);

  // An image has no window to ask, so its rectangle is computed, and only now, because the setters
  // have just loaded the picture. At left 10 and top 5 with no size given, a picture of 64 by 32
  // yields 10, 5, 74, 37.
  if (type == kSkinTypeImage && record.image) {
    const SSize natural = record.image->GetSize();
    const int width = p.width == kSkinNotGiven ? natural.cx : p.width;
    const int height = p.height == kSkinNotGiven ? natural.cy : p.height;
    record.designRect = SRect{p.left, p.top, p.left + width, p.top + height};
  } else if (window != nullptr && window->HasWindow()) {
    // Read back from the window and not copied from the placement, since the two can differ: a
    // button with a picture ignores the skin's size.
    record.designRect = ChildRect(*window);
  }
}

// The bytes are cleared first, so a record without a font file, or of a type that takes none,
// hands an empty buffer on to the setters.
void CSkinDialog::RegisterFont(const SkinControlRecord& record, CSkinFileReader& reader, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (record.fontFile.empty() || !TakesFontFile(record.type)) return;
  if (reader.ReadBytes(record.fontFile, bytes) && !bytes.empty()) AddSkinFont(bytes);
}

// The first switch serves the types that only load data or need nothing, with or without a window.
// The second is reached only with a live window and sets the control up, in most cases before
// moving it.
void CSkinDialog::ApplyControlSetters(SkinControlRecord& record, const SSkinPlacement& p, CSkinFileReader& reader) {
  CWindow* window = record.window;
  ISkinControl* control = record.control;
  const bool hasWindow = window != nullptr && window->HasWindow();
  // The current rectangle is read when this is called, not here. A size the skin left out is
  // therefore the one the window has after the setters before the call have run.
  auto moveTo = [&]() {
    if (hasWindow) window->MoveWindow(PlacedRect(p, ChildRect(*window)));
  };
  std::vector<uint8_t> font;
  // The font has to be registered before a setter below asks for it by name.
  RegisterFont(record, reader, font);

  switch (record.type) {
    case kSkinTypeCtrl:
      record.bitmap = reader.ReadBitmap(record.imageName);
      return;
    case kSkinTypeImage:
      if (record.image) {
        record.image->SetBitmap(reader.ReadBitmap(record.imageName), kMagenta);
        record.image->Load(record.imageName);
      }
      return;
    case kSkinTypeOfflineImage:
      // The file is kept as raw bytes, and DrawOffline decodes them when it paints.
      reader.ReadBytes(record.imageName, record.data);
      return;
    case kSkinTypeView: return;
    default: break;
  }
  if (!hasWindow) return;

  switch (record.type) {
    case kSkinTypeButton: {
      // These images end with this block, so the pointers passed to SetImages hold only during
      // that call. A null pointer stands for a picture that could not be read.
      CGdiImage normal, pressed, disabled;
      const bool hasNormal = reader.ReadImage(record.imageName, normal);
      const bool hasPressed = reader.ReadImage(record.pressedImage, pressed);
      const bool hasDisabled = reader.ReadImage(record.disabledImage, disabled);
      if (control != nullptr) {
        control->SetImages(hasNormal ? &normal : nullptr, hasPressed ? &pressed : nullptr,
                           hasDisabled ? &disabled : nullptr, kMagenta);
        control->SetTextLocation(record.textLocation);
        control->SetTextMargins(record.horizontalTextMargin, record.verticalTextMargin);
        control->SetCaption(record.text);
        // A colour the skin did not set is passed as an empty optional, which keeps it apart from
        // a colour explicitly given as black.
        control->SetTextColors(record.textColorSet ? std::optional(record.textColor) : std::nullopt,
                               record.secondColorSet ? std::optional(record.secondColor) : std::nullopt,
                               record.hoverColorSet ? std::optional(record.hoverColor) : std::nullopt);
        control->SetFontName(record.fontName);
        control->SetFontSizes(record.fontSize, record.pressedFontSize != kSkinNotGiven
                                                   ? std::optional(record.pressedFontSize)
                                                   : std::nullopt);
        control->SetFixText(record.fixText);
        control->SetHandCursor(record.handCursor);
      }
      // With a normal picture the button keeps the size it has after SetImages and only its
      // position comes from the skin. Without one the skin's width and height count too.
      if (hasNormal) {
        const SRect current = ChildRect(*window);
        window->MoveWindow(SRect::FromSize(p.left, p.top, current.Width(), current.Height()));
      } else {
        moveTo();
      }
      return;
    }
    case kSkinTypeEditBox:
    case kSkinTypeTextBox:
    case kSkinTypeStatic:
    case kSkinTypeComboBoxV2:
    case kSkinTypeDateTime:
    case kSkinTypeEditBoxW:
    case kSkinTypeTextBoxW:
      if (control != nullptr) {
        control->SetSkinFont(font, record.fontName, record.fontSize);
        control->SetBkColor(record.bkColor1);
        control->SetTextColor(record.textColor);
      }
      moveTo();
      return;
    case kSkinTypeComboBox:
    case kSkinTypeCountryPrefixCombo:
      if (control != nullptr) {
        control->SetBkColor(record.bkColor1);
        control->SetTextColor(record.textColor);
        control->SetBorderColor(record.bkColor2);
      }
      moveTo();
      return;
    case kSkinTypeList: {
      if (control != nullptr) {
        control->SetColumnHeader(record.caption);
        control->ResetColors();
        // Only when both the backgrounds and the text colours agree do the rows share one pair. A
        // difference in either is enough for alternating rows.
        if (record.bkColor1 == record.bkColor2 && record.textColor == record.secondColor) {
          control->SetRowColors(record.textColor, record.bkColor1);
        } else {
          control->SetAlternatingRowColors(record.textColor, record.bkColor1, record.secondColor, record.bkColor2);
        }
        control->SetSelectionColors(record.selectedTextColor, record.selectedBkColor);
        control->SetListFont(record.fontName, record.fontSize);
        control->SetItemHeight(record.itemHeight);
      }
      moveTo();
      // Each apply starts the widths that a resize scales afresh.
      record.columnWidths.clear();
      if (control != nullptr && control->GetColumnCount() > 0) {
        const int columns = control->GetColumnCount();
        // The list has already been moved, so this is its new width. Integer division drops the
        // remainder: 300 pixels over 7 columns give 42 each and leave 6 unused.
        const int width = window->GetClientRect().Width() / columns;
        for (int i = 0; i < columns; ++i) control->SetColumnWidth(i, width);
        // The widths are asked back from the control, so later scaling starts from what it really
        // took.
        for (int i = 0; i < columns; ++i) record.columnWidths.push_back(control->GetColumnWidth(i));
      }
      return;
    }
    case kSkinTypeActiveCallList:
    case kSkinTypeCallList:
      // These two lists are shown here whatever ApplyRecord has just decided from the online
      // state.
      window->Show(true);
      if (control != nullptr) control->ResetColors();
      moveTo();
      return;
    case kSkinTypeBrowser:
      moveTo();
      // The browser stays hidden after an apply, and it navigates only when a base address has
      // been set.
      window->Show(false);
      if (control != nullptr && !ClientBaseUrl().empty()) control->Navigate(ClientBaseUrl() + kBannerPath);
      return;
    case kSkinTypeProgress:
      if (control != nullptr) {
        control->SetBkColor(record.bkColor1);
        control->SetOrientation(record.orientation);
      }
      moveTo();
      if (control != nullptr) {
        std::vector<ColorRef> colors;
        // Each colour counts only if the one before it is set. First and third without the second
        // give a list of one, and no first colour gives an empty list.
        if (record.textColorSet) {
          colors.push_back(record.textColor);
          if (record.secondColorSet) {
            colors.push_back(record.secondColor);
            if (record.thirdColorSet) colors.push_back(record.thirdColor);
          }
        }
        control->SetMeterColors(colors);
      }
      return;
    case kSkinTypeSlider:
      if (control != nullptr) {
        control->SetBkColor(record.bkColor1);
        control->SetOrientation(record.orientation);
      }
      moveTo();
      return;
    case kSkinTypeRadio:
    case kSkinTypeCheck:
      if (control != nullptr) {
        // Only a check box takes its text from the skin, and an empty text leaves the control's
        // own in place.
        if (record.type == kSkinTypeCheck && !record.text.empty()) control->SetSkinText(record.text);
        control->SetFontName(record.fontName);
        control->SetBkColor(record.bkColor1);
        control->SetTextColor(record.textColor);
      }
      moveTo();
      return;
    default:  // hyperlinks, the second static, contact lists and the views' own windows
      moveTo();
      return;
  }
}

// ---------------------------------------------------------------------------
// The dialog's own frame, shape and place

void CSkinDialog::ApplyWindowShape() {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  // A shape goes with the skin that made it, also when the next skin has no
  // background picture at all.
  if (previousBkMode_ == kSkinBkMask && (viewBkMode_ != kSkinBkMask || background_.isNull())) top->clearMask();
  // Stored after the comparison above and before the early return, so the next apply knows this
  // mode even when there was no picture.
  previousBkMode_ = viewBkMode_;
  if (background_.isNull()) return;
  if (viewBkMode_ == kSkinBkMask) {
    const QRegion region = CreateBitmapRegion(background_, viewMaskColor_, 0);
    // An empty region changes nothing: neither the mask nor the window size is touched.
    if (!region.isEmpty()) {
      top->setMask(region);
      // The old minimum has to go before the resize. A limit of 800 by 600 from an earlier skin
      // would otherwise keep the window from shrinking to a picture of 400 by 300.
      if (viewLevel_ == 0 && top->isWindow()) {
        minTrack_ = SSize{};
        SetSizeLimits(SSize{});
      }
      SetWindowSize(background_.width(), background_.height());
    }
  }
}

// A frame without caption is no frame at all here: the window manager's
// frame goes with the title bar. The frame's own flags come back with it.
void CSkinDialog::SetFramed(bool framed) {
  QWidget* top = TopWidget();
  const bool frameless = top->windowFlags().testFlag(Qt::FramelessWindowHint);
  // The two flags are opposites, so when they differ the window is already as asked. Leaving here
  // avoids a needless change of window flags, which makes Qt hide the window.
  if (framed != frameless) return;
  // Remembered because setWindowFlags hides the widget; without the show at the end a visible
  // dialog would vanish.
  const bool visible = top->isVisible();
  if (framed) {
    top->setWindowFlags(savedFrameFlags_ != 0 ? Qt::WindowFlags(savedFrameFlags_)
                                              : (top->windowFlags() & ~Qt::FramelessWindowHint));
  } else {
    // The complete flags are saved before all but the window type is dropped, so that framing the
    // window later restores its title bar buttons as well.
    savedFrameFlags_ = static_cast<uint32_t>(top->windowFlags());
    top->setWindowFlags((top->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
  }
  if (visible) top->show();
}

// Size limits change only when they differ: each change is a request to the
// window system.
void CSkinDialog::SetSizeLimits(SSize minimum) {
  QWidget* top = TopWidget();
  // Negative sizes are raised to 0, which sets no minimum in that direction.
  const QSize least(std::max(0, minimum.cx), std::max(0, minimum.cy));
  if (top->minimumSize() != least) top->setMinimumSize(least);
  if (top->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// The skin's width and height are those of the client area: the window
// manager's frame lies outside it (a window here is sized without it), and
// the menu bar and the main window's status bar come on top.
void CSkinDialog::PlaceDialog() {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  const bool topLevel = top->isWindow();
  int extraHeight = topLevel ? Widget()->y() : 0;  // the menu bar above the client area
  if (mainWindow_) extraHeight += GetStatusBarHeight();
  const SkinValues values = viewPosition_;

  // A masked window has its size from the picture already, so only the position is used here, and
  // only when left and top are both given.
  if (viewBkMode_ == kSkinBkMask) {
    if (viewLevel_ == 0 && topLevel) {
      ModifyStyle(kDialogCaption | kDialogThickFrame, 0);
      SetFramed(false);
    }
    if (values[kSkinLeft] != kSkinNotGiven && values[kSkinTop] != kSkinNotGiven) {
      const SRect window = GetWindowRect();
      MoveWindow(SRect::FromSize(values[kSkinLeft], values[kSkinTop], window.Width(), window.Height()));
    }
    return;
  }

  if (viewLevel_ == 0 && topLevel) {
    const uint32_t caption = kDialogCaption;
    const uint32_t thickFrame = kDialogThickFrame;
    // With a caption both bits are added. Without one the caption bit is removed, but the thick
    // frame bit is still added.
    ModifyStyle(viewCaption_ ? 0u : caption, viewCaption_ ? caption | thickFrame : thickFrame);
    SetFramed(viewCaption_);
  }
  const WindowId parent = GetParentId();
  // Only an embedded dialog is placed against its parent's client area. A top-level one passes an
  // empty reference rectangle.
  CWindow* parentWindow = topLevel ? nullptr : CWindow::FromId(parent);
  const SRect reference = parentWindow != nullptr ? parentWindow->GetClientRect() : SRect{};
  const SSkinPlacement p = PlaceSkinDialog(values, viewOrigins_, reference);
  viewPosition_ = SkinValues{p.left, p.top, p.width, p.height};
  // Position and size each count only as a pair: a left without a top moves nothing, and a width
  // without a height resizes nothing.
  const bool hasPlace = p.left != kSkinNotGiven && p.top != kSkinNotGiven;
  const bool hasSize = p.width != kSkinNotGiven && p.height != kSkinNotGiven;
  // A skin height of 300 with a menu bar of 22 and a status bar of 20 gives 342. The result means
  // something only when hasSize holds.
  const SSize size{std::max(0, p.width), std::max(0, p.height + extraHeight)};

  if (topLevel) {
    if (viewLevel_ == 0) {
      // A sizing frame: the skin's size is the least the window may take,
      // set before the resize so that a smaller skin can shrink it.
      minTrack_ = hasSize ? SSize{p.width, p.height} : SSize{};
      SetSizeLimits(minTrack_);
    }
    if (hasSize && FromQSize(top->size()) != size) {
      top->resize(ToQSize(size));
      PlaceFrameParts();
    }
    if (hasPlace) {
      // Read again after the resize, so that the move does not bring the old size back.
      const SRect window = GetWindowRect();
      MoveWindow(SRect::FromSize(p.left, p.top, window.Width(), window.Height()));
    }
    return;
  }
  // An embedded dialog is moved in its parent's client coordinates, so its screen rectangle is
  // converted before the missing half of the placement is taken from it.
  const SRect current = parentWindow != nullptr ? parentWindow->ScreenToClient(GetWindowRect()) : GetWindowRect();
  if (hasPlace && hasSize) {
    MoveWindow(SRect::FromSize(p.left, p.top, size.cx, size.cy));
  } else if (hasPlace) {
    MoveWindow(SRect::FromSize(p.left, p.top, current.Width(), current.Height()));
  } else if (hasSize) {
    MoveWindow(SRect::FromSize(current.left, current.top, size.cx, size.cy));
  }
}

// ---------------------------------------------------------------------------
// Re-layout

void CSkinDialog::OnSize(int /*cx*/, int /*cy*/) { RelayoutControls(); }

// Moves the status bar first, then every applied control with a window by its anchors, then the
// credit row. Windows whose rectangle does not change are left alone.
void CSkinDialog::RelayoutControls() {
  const SRect client = GetClientRect();
  if (mainWindow_ && statusBar_ && statusBar_->HasWindow()) {
    const SRect bar = ChildRect(*statusBar_);
    const SRect placed{bar.left, client.bottom - bar.Height(), client.right, client.bottom};
    if (placed != bar) statusBar_->MoveWindow(placed);
  }
  // Before the first apply there is no design size to measure anchors from; the status bar has
  // been moved by then all the same.
  if (designClient_.IsEmpty()) return;
  const SSize size = client.Size();
  const SSize design = designClient_.Size();
  std::vector<SRect> buttonAreas;
  for (SkinControlRecord* record : Records()) {
    // Images have no window to move. Their rectangle is worked out by GetImageRect when they are
    // painted.
    if (record->type == kSkinTypeImage || !record->applied) continue;
    CWindow* window = record->window;
    if (window == nullptr || !window->HasWindow()) continue;
    const SRect old = ChildRect(*window);
    SRect r = RelayoutAnchoredRect(record->designRect, old, record->anchors, design, size);
    if (IsCreditBoxControl(*record)) {
      // Only the vertical result of the anchors is used for a credit control; LayoutCreditBox sets
      // the horizontal one at the end.
      r.left = old.left;
      r.right = old.left + old.Width();
    }
    if (r != old) {
      if (record->type == kSkinTypeButton && window->IsVisible()) buttonAreas.push_back(old);
      window->MoveWindow(r);
      record->currentRect = r;
    }
    if (record->type == kSkinTypeList && record->control != nullptr && design.cx != 0) {
      // The column count can have changed since the apply that stored the widths, so the smaller
      // of the two is used.
      const int columns = std::min<int>(static_cast<int>(record->columnWidths.size()), record->control->GetColumnCount());
      for (int i = 0; i < columns; ++i) {
        // Scaling starts from the widths stored at the apply, so rounding does not add up over
        // many resizes. A column of 100 in a design width of 400 becomes 150 at 600. The product
        // is formed in 64 bits so that it cannot overflow an int.
        record->control->SetColumnWidth(
            i, static_cast<int>(static_cast<int64_t>(record->columnWidths[i]) * size.cx / design.cx));
      }
    }
  }
  // Where the buttons stood, the skinned background shows again.
  for (auto it = buttonAreas.rbegin(); it != buttonAreas.rend(); ++it) InvalidateRect(*it);
  LayoutCreditBox();
}

// Centres the visible credit controls as one row. All three must exist and have windows, or
// nothing is moved.
void CSkinDialog::LayoutCreditBox() {
  CWindow* windows[3] = {};
  ISkinControl* controls[3] = {};
  for (int i = 0; i < 3; ++i) {
    SkinControlRecord* record = nullptr;
    if (!GetSkinRecord(kCreditBoxIds[i], record) || record->window == nullptr || !record->window->HasWindow()) return;
    windows[i] = record->window;
    controls[i] = record->control;
  }
  int total = 0;
  int visible = 0;
  for (int i = 0; i < 3; ++i) {
    if (!windows[i]->IsVisible()) continue;
    // A window without a control adds no width but still counts as visible, and so still takes up
    // a gap.
    total += controls[i] != nullptr ? controls[i]->GetTextWidth() : 0;
    ++visible;
  }
  if (visible == 0) return;
  total += kCreditBoxGap * (visible - 1);
  const SRect client = GetClientRect();
  // Texts of 60, 40 and 50 with two gaps make 190. In a client area 600 wide the row starts at 300
  // - 95 = 205, and the controls span 205 to 265, 285 to 325 and 345 to 395.
  int x = (client.left + client.right) / 2 - total / 2;
  for (int i = 0; i < 3; ++i) {
    if (!windows[i]->IsVisible()) continue;
    const int width = controls[i] != nullptr ? controls[i]->GetTextWidth() : 0;
    const SRect old = ChildRect(*windows[i]);
    // Each control becomes exactly as wide as its text, while top and bottom stay as the anchors
    // left them.
    const SRect placed{x, old.top, x + width, old.bottom};
    if (placed != old) windows[i]->MoveWindow(placed);
    x = placed.right + kCreditBoxGap;
  }
}

// Computed anew from the design rectangle and the present client size, so an image needs no step
// of its own on a resize.
SRect CSkinDialog::GetImageRect(const SkinControlRecord& record) const {
  return RelayoutImageRect(record.designRect, record.anchors, designClient_.Size(), GetClientRect().Size());
}

}  // namespace Zorv::Ui
