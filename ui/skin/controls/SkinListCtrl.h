// CSkinListCtrl: the report list of the skinned views (the skin's "List"),
// drawn row by row in the skin's colours: one text and background colour
// pair for every row, or two pairs that alternate (even rows the first,
// odd rows the second, also in the empty space below the last row), and a
// pair for the selected row. A cell may hold several lines separated by CR
// LF: the first in the list's font and colour, the others smaller and grey,
// the block centred in the row. With a link message set the third line is
// a blue underlined link, and an item may show a "(disclaimer)" action
// after its last line; a click on either sends the owner its message with
// the item's index (Ctrl or Shift held: no link).
//
//   CSkinListCtrl calls;
//   calls.SubclassItem(1098, GetId());          // the column header is locked
//   CListCtrl(calls.GetId()).InsertColumn(0, "", 200);
//   const int row = calls.InsertItem(0, "Anna Berg\r\n+31 20 123 4567\r\nRecording");
//   calls.SetNotify(GetId(), kUserMessage + 7, kUserMessage + 8);
//   calls.ShowItemAction(row);
//
// Rows, columns and their texts are those of the list view under it
// (CListCtrl, ui/platform/ListControls.h). An item inserted through
// InsertItem carries a record (user value, action) that goes with its row;
// rows inserted otherwise have none. A resize makes column 0 fifty pixels
// narrower than the list. CLockableHeader is the column header, which
// while locked cannot be resized by dragging or double-clicking a divider.
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"

class QHeaderView;

namespace Zorv::Ui {

class CLockableHeader {
 public:
  // Watches the header of the list view `list` (a QTreeWidget).
  void Attach(QWidget* list);
  void SetLocked(bool locked);
  bool IsLocked() const { return locked_; }
  QHeaderView* Header() const;

 private:
  QPointer<QWidget> header_;  // a QHeaderView
  bool locked_ = false;
};

class CSkinListCtrl : public CWindow, public ISkinControl {
 public:
  static constexpr int kDefaultItemHeight = 16;
  // The small font of the further lines of a cell.
  static constexpr int kSmallFontHeight = -10;
  // The link line of a cell and the gap before an action.
  static constexpr int kLinkLine = 2;
  static constexpr int kActionGap = 10;
  static constexpr int kColumnZeroMargin = 50;
  // What the action reads: "(disclaimer)".
  static constexpr int kActionTextId = 862;

  // An item's record (InsertItem), shared by its row.
  struct SItemData {
    int userValue = 0;
    SRect actionRect;  // where the action was last drawn, in the rows' area
    bool showAction = false;
  };

  CSkinListCtrl();
  ~CSkinListCtrl() override;

  // A list made in code, whose column header stays unlocked.
  bool Create(const SRect& rect, WindowId parent, int controlId, uint32_t style);

  // ---- the skin's setters
  CWindow& SkinWindow() override { return *this; }
  void SetColumnHeader(bool shown) override;
  void ResetColors() override { SetDefaultColors(); }
  void SetRowColors(ColorRef text, ColorRef back) override { SetColors(text, back); }
  void SetAlternatingRowColors(ColorRef text1, ColorRef back1, ColorRef text2, ColorRef back2) override {
    SetAlternatingColors(text1, back1, text2, back2);
  }
  void SetSelectionColors(ColorRef text, ColorRef back) override;
  void SetListFont(const std::string& face, int height) override { SetFontFace(face, height); }
  void SetItemHeight(int height) override;
  int GetColumnCount() const override;
  int GetColumnWidth(int column) const override;
  void SetColumnWidth(int column, int width) override;

  // ---- colours and look
  void SetDefaultColors();
  void SetColors(ColorRef text, ColorRef back);
  void SetAlternatingColors(ColorRef text1, ColorRef back1, ColorRef text2, ColorRef back2);
  void SetFontFace(const std::string& face, int height);
  int GetItemHeight() const;
  int GetColorPairs() const;
  ColorRef GetTextColor(int pair) const;
  ColorRef GetBkColor(int pair) const;
  // The pictures that column 0 shows by each item's image number.
  void SetImageList(std::vector<QImage> images);
  // False when there is no such item; true (repainting the row) otherwise.
  bool SetItemImage(int index, int image);

  // ---- items with records
  void SetNotify(WindowId window, uint32_t linkMessage, uint32_t actionMessage);
  int InsertItem(int index, const std::string& text);
  bool DeleteItem(int index);
  bool DeleteAllItems();
  int GetItemCount() const;
  int GetItemUserValue(int index) const;
  bool SetItemUserValue(int index, int value);
  bool ShowItemAction(int index);
  bool IsItemSelected(int index) const;

  // ---- where things are (client coordinates of the rows' area)
  // The item whose link line lies under the point; -1 for none.
  int HitTestLink(SPoint point, uint32_t modifiers) const;
  int HitTestAction(SPoint point) const;
  // The row's rectangle; empty when it is not shown.
  SRect GetItemRect(int index) const;
  // The first row shown, and the area of the rows.
  int GetTopIndex() const;
  QWidget* RowArea() const;
  CLockableHeader& Header() { return header_; }

  // Draws the rows shown into `painter` as the list does (the benchmark
  // paints pages with it).
  void PaintRows(QPainter& painter);

 protected:
  void PreSubclassWindow() override;
  void OnSize(int cx, int cy) override;
  void OnDestroy() override;

 private:
  struct SLook;
  class CDelegate;
  class CRowAreaHook;
  friend class CRowAreaHook;

  void Take(bool lockHeader);
  void Repaint();
  void Unhook();
  std::shared_ptr<SItemData> RecordOf(int index) const;
  void OnRowAreaClick(SPoint point, uint32_t modifiers);
  void OnRowAreaMove(SPoint point);
  void FitColumnZero();

  std::shared_ptr<SLook> look_;
  CLockableHeader header_;
  WindowId notify_ = kNoWindow;
  uint32_t linkMessage_ = 0;
  uint32_t actionMessage_ = 0;
  bool created_ = false;
  QPointer<QObject> hook_;
};

}  // namespace Zorv::Ui
