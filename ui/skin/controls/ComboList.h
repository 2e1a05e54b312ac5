// CComboList: a list that drops down below a control as its own little
// window (the history button's recent entries, the country controls'
// flag lists). A release of the left button on it, or Enter, hides it and
// tells its notify window with kComboListChosen (both values 0); Escape, a
// click elsewhere or the focus going elsewhere only hide it. The entry under
// the mouse becomes the selection as the mouse moves.
//
//   list.Create(button.GetId());
//   list.SetNotifyWindow(button.GetId());
//   list.AddString("+31 20 123 4567");
//   list.DropAt(SRect::FromSize(x, y, 200, 150));   // screen coordinates
//   ... OnMessage(kComboListChosen): list.GetText(list.GetCurSel())
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <string>

#include "ui/platform/Window.h"

class QFont;
class QListWidget;
class QWidget;

namespace Zorv::Ui {

inline constexpr uint32_t kComboListChosen = kAppMessage + 0;

class CComboList {
 public:
  CComboList() = default;
  ~CComboList();
  CComboList(const CComboList&) = delete;
  CComboList& operator=(const CComboList&) = delete;

  // The list's window, owned by `owner` (it goes with it).
  bool Create(WindowId owner);
  bool HasWindow() const { return list_ != nullptr; }
  void SetNotifyWindow(WindowId window) { notify_ = window; }
  void SetFont(const QFont& font);

  int AddString(const std::string& text);
  void ResetContent();
  int GetCount() const;
  std::string GetText(int index) const;
  // -1: none.
  int GetCurSel() const;
  void SetCurSel(int index);

  void DropAt(const SRect& screenRect);
  void Hide();
  bool IsDropped() const;
  QListWidget* Widget() const;

 private:
  class CListWidget;
  QPointer<QWidget> list_;  // a QListWidget
  WindowId notify_ = kNoWindow;
};

}  // namespace Zorv::Ui
