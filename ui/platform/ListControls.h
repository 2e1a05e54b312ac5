// The items of the standard controls that hold several texts, by window id:
// a combo box's entries (CComboBox) and a list view's columns and rows
// (CListCtrl). A handle is a window id and nothing more: it may be made for
// any window at any time, and answers -1, empty or false when the id names
// no window of its kind.
//
//   CComboBox languages(GetItem(1240));
//   languages.ResetContent();
//   languages.AddString(LoadTranslatedString(410));
//   languages.SetCurSel(0);
//
//   CListCtrl list(GetItem(1098));
//   list.InsertColumn(0, "Original text", 300);
//   const int row = list.InsertItem(list.GetItemCount(), "Cancel");
//   list.SetItemText(row, 1, "Abbrechen");
//   list.SetItemData(row, 17);
//
//   CTabCtrl tabs(GetItem(1248));
//   tabs.InsertItem(tabs.GetItemCount(), "Existing user");
//
// Rows, tabs and entries are numbered from 0 in the order shown. A list view of
// the kListViewSortAscending style keeps its rows in the order of their
// first column's text (A-Z folded) until SetAutoSort(false); then rows stay
// where they are inserted and a header click only reports itself.
//
// A window object whose window shows several texts by position (a status
// bar's parts, a tool bar's buttons) implements ITextParts, so that code
// that walks windows (the translation) reaches each of them.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class CComboBox {
 public:
  explicit CComboBox(WindowId window = kNoWindow) : id_(window) {}
  WindowId GetId() const { return id_; }
  bool IsValid() const;

  int GetCount() const;
  std::string GetItemText(int index) const;
  // The entry's data and the selection stay.
  bool SetItemText(int index, const std::string& text);
  uintptr_t GetItemData(int index) const;
  bool SetItemData(int index, uintptr_t data);
  // The index of the new entry; -1 when there is no combo box.
  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  bool DeleteString(int index);
  void ResetContent();
  // -1: none.
  int GetCurSel() const;
  bool SetCurSel(int index);

 private:
  WindowId id_;
};

// A row of tabs; selecting a tab by SetCurSel does not notify the parent.
class CTabCtrl {
 public:
  explicit CTabCtrl(WindowId window = kNoWindow) : id_(window) {}
  WindowId GetId() const { return id_; }
  bool IsValid() const;

  int GetItemCount() const;
  std::string GetItemText(int index) const;
  // The index of the new tab; -1 when there is no tab control.
  int InsertItem(int index, const std::string& text);
  bool DeleteItem(int index);
  // -1: none.
  int GetCurSel() const;
  bool SetCurSel(int index);
  // The area below the tabs, in the parent's client pixels.
  SRect GetPageRect() const;

 private:
  WindowId id_;
};

class CListCtrl {
 public:
  explicit CListCtrl(WindowId window = kNoWindow) : id_(window) {}
  WindowId GetId() const { return id_; }
  bool IsValid() const;

  // ---- columns
  int InsertColumn(int column, const std::string& heading, int width);
  int GetColumnCount() const;
  std::string GetColumnText(int column) const;
  bool SetColumnText(int column, const std::string& text);

  // ---- rows
  int GetItemCount() const;
  // Where the row landed; -1 when there is no list view.
  int InsertItem(int row, const std::string& text);
  bool DeleteAllItems();
  std::string GetItemText(int row, int column) const;
  bool SetItemText(int row, int column, const std::string& text);
  uintptr_t GetItemData(int row) const;
  bool SetItemData(int row, uintptr_t data);
  void SetAutoSort(bool sort);

  // ---- selection
  int GetSelectedCount() const;
  // The first selected row after `after`; -1 when none.
  int GetNextSelected(int after = -1) const;
  // Selecting a row of a single-selection list makes it the current row.
  bool SetSelected(int row, bool selected);
  bool EnsureVisible(int row);

 private:
  WindowId id_;
};

class ITextParts {
 public:
  virtual int GetTextPartCount() = 0;
  virtual std::string GetTextPart(int part) = 0;
  virtual void SetTextPart(int part, const std::string& text) = 0;

 protected:
  ~ITextParts() = default;
};

// The parts of the window's object; nullptr when it has none.
ITextParts* TextPartsOf(WindowId window);

}  // namespace Zorv::Ui
