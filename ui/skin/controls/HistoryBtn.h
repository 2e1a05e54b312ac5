// CHistoryBtn: the small button (window class "HistoryBtn") beside a number
// field that drops down a list of recent entries below itself, 125 pixels
// wider to the left and 150 taller than itself. The owner fills the list
// and reads the chosen entry when the button reports it (a command with
// kNotifyHistoryChosen).
//
//   CHistoryBtn history;
//   history.SubclassItem(1311, GetId());
//   for (const std::string& number : recent) history.GetList().AddString(number);
//   ... OnCommand(1311, kNotifyHistoryChosen): dial.SetText(history.GetText());
//
// The face shows a down arrow and, under the mouse, a light grey veil; the
// controls it sits in paint behind it (CPaintBackground). A suppressed
// button shows only that background and never drops its list.
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/ComboList.h"
#include "ui/skin/controls/DropButton.h"

namespace Zorv::Ui {

inline constexpr const char* kHistoryBtnClass = "HistoryBtn";
inline constexpr int kNotifyHistoryChosen = 0x100;

class CHistoryBtn : public CDropButton {
 public:
  static constexpr int kListExtraWidth = 125;
  static constexpr int kListExtraHeight = 150;
  static constexpr int kArrowMargin = 4;

  CHistoryBtn();
  ~CHistoryBtn() override;

  bool Create(uint32_t style, const SRect& rect, WindowId parent, int controlId);
  const std::string& GetText() const { return chosen_; }
  CComboList& GetList() { return list_; }
  void SetSuppressed(bool suppressed);
  bool IsSuppressed() const { return suppressed_; }
  // Where the list drops for the button's place now (screen).
  SRect ListRect() const;

  void DrawClient(CPainter& dc) override;

 protected:
  void PreSubclassWindow() override;
  void OnClicked() override;
  intptr_t OnMessage(SAppMessage& message) override;

 private:
  void MakeList();

  bool created_ = false;
  std::string chosen_;
  CGdiImage hoverImage_;
  CGdiImage arrowImage_;
  CComboList list_;
  bool suppressed_ = false;
};

}  // namespace Zorv::Ui
