// CContactListCtrl: the contact list's window (class "ContactListCtrl") —
// it paints the rows of its model (ContactListModel.h) with their status
// pictures, names, icons and details, scrolls them with a scroll bar of its
// own, shows the search box and the in-place editors, and hands keys and
// the mouse to the input rules (ContactListInput.h).
//
// The owner (the contacts pane) feeds the model through Model() and hears
// the list in two ways: its own messages, registered with SetNotifyTarget
// (SMS and chat icons, numbers, call buttons, names edited, rows dropped;
// each carries an SOwnerMessage payload), and the parent's item-state
// message (kContactListItemStateMessage, payload SContactListItemState) and
// double-click notification.
//
//   CContactListCtrl list;
//   list.SubclassItem(1407, pane.GetId());      // or list.Create(rect, parent, 1407)
//   list.SetNotifyTarget(pane.GetId(), {kAppMessage + 0, ..., kAppMessage + 8});
//   list.LoadSkin(&skin);
//   list.Model().AddGroup(0, 3, "Friends", true);
//
// The look comes from the skin (IContactListSkin: the backgrounds, and the
// decoration images of its element "contactlist" drawn behind the rows) and
// from the program's pictures (the numbered PNG resources it registers).
// GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/contacts/model/ContactListInput.h"
#include "ui/contacts/model/ContactListModel.h"
#include "ui/contacts/model/ContactRowLayout.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Window.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/ImageGrid.h"

namespace Zorv::Contacts {

struct SContactListFonts;

inline constexpr const char* kContactListWindowClass = "ContactListCtrl";
// To the parent: a row was selected, deselected, expanded or collapsed.
inline constexpr uint32_t kContactListItemStateMessage = Ui::kUserMessage + 0x150;

struct SContactListItemState {
  TItem* row = nullptr;
  bool isGroup = false;  // a regular group (not the most-used group)
  EItemState state = EItemState::kSelected;
};

// The skin of the list: its colours (false when the skin has no such
// attribute: "bkcolor", "bkcolor1", "bkcolor2"), and the skin whose list
// element "contactlist" holds the decoration images (none: no images).
class IContactListSkin {
 public:
  virtual bool GetColor(const std::string& attribute, Ui::ColorRef& color) = 0;
  virtual Ui::CSkinManager* ImageSkin() { return nullptr; }

 protected:
  ~IContactListSkin() = default;
};

class CContactListCtrl : public Ui::CWindow, private IContactListView, private IListTimers {
 public:
  static constexpr int kScrollBarId = 1000;
  static constexpr int kSearchEditId = 1001;
  static constexpr int kValuesEditorId = 1446;
  static constexpr int kLabelsEditorId = 1447;
  static constexpr int kGroupEditorId = 1448;
  static constexpr uint32_t kLayoutMessage = Ui::kUserMessage + 0x151;
  static constexpr uint32_t kPlaceEditorsMessage = Ui::kUserMessage + 0x152;

  CContactListCtrl();
  ~CContactListCtrl() override;

  static bool RegisterWindowClass();
  bool Create(const Ui::SRect& rect, Ui::WindowId parent, int controlId);

  CContactListModel& Model() { return model_; }
  CContactListInput& Input() { return input_; }

  // The owner and its eight message numbers (SMS icon, chat icon, number,
  // call button, contact edited, group edited, contact dropped, group
  // dropped); 0 sends nothing.
  void SetNotifyTarget(Ui::WindowId owner, const std::array<uint32_t, kOwnerSlots>& messages);
  // The owner's small icons: a sheet of 16 × 16 cells (11 speed dial, 14
  // envelope, 15 chat).
  void SetSmallImageList(const Ui::CGdiImage& sheet);
  // Colours back to the desktop's, then the skin's; the skin's decoration
  // images, placed by their extents in the list's present size; the
  // pictures loaded.
  void LoadSkin(IContactListSkin* skin);
  const Ui::CSkinImageList& SkinImages() const { return skinImages_; }

  // Sees the list's own keys before the list (the main window's dialling
  // and tab keys); true when it took the key. The editors and the search
  // box keep theirs.
  void SetKeyFilter(std::function<bool(const Ui::SKeyEvent&)> filter) { keyFilter_ = std::move(filter); }

  void ShowSearchBox(bool shown);
  void SetFilter(const std::string& text);
  void BeginEdit();
  void EndEdit(bool confirm);
  bool IsEditing() const;
  // Places the scroll bar and the search edit, and the scroll range.
  void UpdateLayout();

  Ui::WindowId GetSearchEdit() const { return searchEdit_; }
  Ui::WindowId GetValuesEditor() const { return valuesEditor_; }
  Ui::WindowId GetGroupEditor() const { return groupEditor_; }
  Ui::WindowId GetScrollBar() const { return scrollBar_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(Ui::CPainter& dc) override;
  void OnSize(int cx, int cy) override;
  bool OnMouse(const Ui::SMouseEvent& mouse) override;
  void OnMouseLeave() override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  void OnDestroy() override;

 private:
  class CEditorHook;
  friend class CEditorHook;

  // ---- IContactListView
  void RowChanged(const TItem& row) override;
  void InvalidateAll() override;
  void RowsMoved(const TItem& first, const TItem& last) override;
  void LayoutChanged() override;
  void Scrolled(int delta) override;
  void ItemStateChanged(TItem& row, EItemState state) override;
  void SearchTextCleared() override;
  void CancelEditing() override;
  // ---- IListTimers
  void StartTimer(uint32_t id, uint32_t periodMs) override;
  void StopTimer(uint32_t id) override;

  void CreateChildren();
  void LoadPictures();
  void SendOwner(const SOwnerMessage& message);
  void ApplyCursor();
  void MakeDragCursor();
  // Keys of the child windows before they get them; true when taken.
  bool EditorKey(int controlId, const Ui::SKeyEvent& key);
  bool SearchEditKey(const Ui::SKeyEvent& key);
  bool ValuesEditorKey(const Ui::SKeyEvent& key);
  bool EditorMouse(int controlId, const Ui::SMouseEvent& mouse);
  void ClearSearch();
  void FocusSearchEdit();
  void PlaceEditors();
  Ui::SRect PlaceRowNow(TItem* row);
  // The row's parts at `line` (left, right and top) in the list's fonts.
  SRowLayout LayoutContactRow(const TItem* row, const SListRect& line, int indent);
  void ApplyLayout();

  // Painting (ContactListPaint.cpp).
  void PaintHeader(Ui::CPainter& dc, const Ui::SRect& client, const SListRect& list);
  void DrawItem(Ui::CPainter& dc, int index, TItem* row, int& position, int& indent, const SListRect& list);
  void DrawGroup(Ui::CPainter& dc, TItem* row, int position, int indent, const SListRect& list);
  void DrawContact(Ui::CPainter& dc, int index, TItem* row, int position, int indent, const SListRect& list);
  void DrawStatus(Ui::CPainter& dc, const TItem* row, const SRowLayout& layout);
  void DrawDetails(Ui::CPainter& dc, const TItem* row, const SRowLayout& layout, Ui::ColorRef background);
  void DrawPicture(Ui::CPainter& dc, int id, const SListRect& box);
  static void DrawCell(Ui::CPainter& dc, std::vector<Ui::CGdiImage>& cells, int index, int x, int y);
  // Cut once, drawn at every paint.
  static std::vector<Ui::CGdiImage> Cells(const Ui::CGdiImage& strip);
  bool DropColoured(const TItem* row) const;

  CContactListModel model_;
  CContactListInput input_;
  Ui::WindowId owner_ = Ui::kNoWindow;
  std::array<uint32_t, kOwnerSlots> messages_ = {};

  Ui::WindowId scrollBar_ = Ui::kNoWindow;
  Ui::WindowId searchEdit_ = Ui::kNoWindow;
  Ui::WindowId valuesEditor_ = Ui::kNoWindow;
  Ui::WindowId labelsEditor_ = Ui::kNoWindow;
  Ui::WindowId groupEditor_ = Ui::kNoWindow;
  std::array<std::unique_ptr<CEditorHook>, 4> hooks_;
  std::unique_ptr<Ui::CWindow> scrollBarWindow_;
  bool childrenMade_ = false;

  // Colours: text 1 and 2, background 1 and 2, selected text and background.
  Ui::ColorRef text1_ = 0;
  Ui::ColorRef text2_ = 0;
  Ui::ColorRef background1_ = 0;
  Ui::ColorRef background2_ = 0;
  Ui::ColorRef selectedText_ = 0;
  Ui::ColorRef selectedBackground_ = 0;
  Ui::CSkinImageList skinImages_;
  std::map<int, Ui::CGdiImage> pictures_;
  std::vector<Ui::CGdiImage> numberIcons_;
  std::vector<Ui::CGdiImage> expanderIcons_;
  std::vector<Ui::CGdiImage> smallIcons_;
  std::unique_ptr<SContactListFonts> fonts_;
  SRowMetrics metrics_;

  std::function<bool(const Ui::SKeyEvent&)> keyFilter_;
  bool leftHeld_ = false;
  bool repaintPending_ = false;
  bool layoutPending_ = false;
  bool placeEditorsPending_ = false;
  Ui::ECursor shownCursor_ = Ui::ECursor::kDefault;
  EListCursor listCursor_ = EListCursor::kDefault;
};

}  // namespace Zorv::Contacts
