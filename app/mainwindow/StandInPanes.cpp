/*
 * Turns a table of controls into a skinned child pane. The constructor makes a dialog template
 * from the table, and OnInitDialog walks the same table again to bind the controls to their skin
 * ids, then makes the list if the pane has a list type. The list keeps its colours in fields and
 * writes them to the widget's palette together. Clicks leave the pane through OnButton; other
 * commands go on to the skin dialog.
 */
#include "app/mainwindow/StandInPanes.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <ctime>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::App {

using namespace Ui;

// ---------------------------------------------------------------------------
// The panes' lists

class CPaneList final : public CWindow, public ISkinControl {
 public:
  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override { back_ = color; Apply(); }
  void SetRowColors(ColorRef, ColorRef back) override { SetBkColor(back); }
  // Both text colours are ignored. Setting alternate_ is what turns alternating rows on; a later
  // SetBkColor changes back_ alone, so the alternation stays.
  void SetAlternatingRowColors(ColorRef, ColorRef back1, ColorRef, ColorRef back2) override {
    back_ = back1;
    alternate_ = back2;
    Apply();
  }
  void SetSelectionColors(ColorRef text, ColorRef back) override {
    selectionText_ = text;
    selection_ = back;
    Apply();
  }
  // Half the given height goes into the item style: 40 gives 20px, and so does 41, as the division
  // is whole. Zero and negative heights change nothing.
  void SetItemHeight(int height) override {
    if (auto* tree = qobject_cast<QTreeWidget*>(Widget()); tree != nullptr && height > 0) {
      tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(height / 2));
    }
  }
  int GetColumnCount() const override { return CListCtrl(GetId()).GetColumnCount(); }

 private:
  static QColor Color(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
  // Without a widget the colours wait in the fields until a setter is called once there is one.
  // The palette is a changed copy of the widget's own, so selection colours never set keep the
  // widget's values.
  void Apply() {
    QWidget* widget = Widget();
    if (widget == nullptr) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Color(back_));
    palette.setColor(QPalette::AlternateBase, Color(alternate_.value_or(back_)));
    if (selection_) palette.setColor(QPalette::Highlight, Color(*selection_));
    if (selectionText_) palette.setColor(QPalette::HighlightedText, Color(*selectionText_));
    widget->setPalette(palette);
    if (auto* tree = qobject_cast<QTreeWidget*>(widget); tree != nullptr) tree->setAlternatingRowColors(alternate_.has_value());
  }
  ColorRef back_ = Rgb(255, 255, 255);
  std::optional<ColorRef> alternate_, selection_, selectionText_;
};

// ---------------------------------------------------------------------------
// The pane base

namespace {

// Stacks the controls 14 units apart from 2 on, wrapping at 170 to stay within the template's
// height: the twelfth lands at 156, the thirteenth at 170 % 170 = 0.
SDialogTemplate MakeTemplate(int id, const std::vector<SPaneControl>& controls) {
  SDialogTemplate tpl;
  tpl.id = id;
  tpl.units = SRect{0, 0, 280, 180};
  tpl.style = kDialogChild;
  tpl.fontFace = kDialogFontFace;
  tpl.fontPoints = kDialogFontPoints;
  int y = 2;
  for (const SPaneControl& c : controls) {
    // An entry without a class name gets no control here, yet OnInitDialog still binds its skin
    // id.
    if (c.className == nullptr) continue;
    tpl.controls.push_back(SControlTemplate{c.controlId, c.className, c.text, SRect::FromSize(2, y % 170, 60, 12), c.style});
    y += 14;
  }
  return tpl;
}

}  // namespace

// Member order matters: controls_ is declared before template_, so MakeTemplate reads the filled
// member, not the parameter that was moved from. listId is kept as a bare pointer, so its text
// must live until OnInitDialog has used it.
CStandInPane::CStandInPane(int templateId, std::string skinName, std::vector<SPaneControl> controls, int listType,
                           const char* listId, std::vector<std::pair<std::string, int>> columns)
    : CSkinDialog(templateId, false),
      skinName_(std::move(skinName)),
      controls_(std::move(controls)),
      listType_(listType),
      listId_(listId),
      columns_(std::move(columns)),
      template_(MakeTemplate(templateId, controls_)) {
  UseTemplate(&template_);
  SetSkinName(skinName_);
}

// Defined here because deleting the list needs the full CPaneList, which the header only declares.
CStandInPane::~CStandInPane() = default;

WindowId CStandInPane::ListId() const { return list_ ? list_->GetId() : kNoWindow; }

bool CStandInPane::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  for (const SPaneControl& c : controls_) BindSkinControl(c.type, c.skinId, c.controlId);
  if (listType_ != 0) {
    list_ = std::make_unique<CPaneList>();
    list_->CreateControl("SysListView32", "", kListViewReport | kListViewSingleSelect | kListViewNoColumnHeader,
                         GetClientRect(), GetId(), kIdStatic);
    CListCtrl list(list_->GetId());
    for (size_t i = 0; i < columns_.size(); ++i) list.InsertColumn(static_cast<int>(i), columns_[i].first, columns_[i].second);
    if (auto* tree = qobject_cast<QTreeWidget*>(list_->Widget()); tree != nullptr) {
      tree->setRootIsDecorated(false);
      tree->header()->setStretchLastSection(true);
      tree->setFrameShape(QFrame::NoFrame);
    }
    // The skin gets a plain pointer; list_ remains the owner.
    AddSkinControl(listType_, listId_, list_.get());
  }
  return true;
}

bool CStandInPane::OnCommand(int controlId, int code, WindowId from) {
  // A click that names no sending window goes to the skin dialog instead.
  if (code == kNotifyClicked && from != kNoWindow) {
    OnButton(controlId);
    return true;
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

// ---------------------------------------------------------------------------
// SMS

CSmsPane::CSmsPane()
    : CStandInPane(854, "Sms",
                   {{kSkinTypeStatic, "sms.st_callerid", 1401, "Static", "Sender:", 0},
                    {kSkinTypeComboBoxV2, "sms.cb_callerid", 1402, "ComboBox", "", kComboDropDownList},
                    {kSkinTypeStatic, "sms.st_recipient", 1404, "Static", "To:", 0},
                    {kSkinTypeTextBox, "sms.tb_recipient", 1405, "Edit", "", uint32_t{kEditMultiLine} | kStyleBorder},
                    {kSkinTypeStatic, "sms.st_text", 1407, "Static", "Message:", 0},
                    {kSkinTypeTextBox, "sms.tb_text", 1409, "Edit", "", uint32_t{kEditMultiLine} | kStyleBorder},
                    {kSkinTypeButton, "sms.send", 1417, "Button", "Send", 0}}) {}

}  // namespace Zorv::App
