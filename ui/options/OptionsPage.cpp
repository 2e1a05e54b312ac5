/*
 * Carries the sheet's values into a page's controls when the page opens and back when the sheet
 * asks for them. Both directions go through UpdateData, and the helpers ask the exchange object
 * whether it is saving to know which way to copy. A helper that can't read its field fails the
 * exchange, and Read then restores the values.
 */
#include "ui/options/OptionsPage.h"

#include <QFont>
#include <QWidget>

#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/GradientTitle.h"

namespace Zorv::Options {

using namespace Ui;

bool COptionsPage::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  UpdateData(false);
  return true;
}

bool COptionsPage::Read() {
  // Read into a copy first: a failing page keeps every earlier value.
  const SOptionsValues before = values_;
  if (UpdateData(true)) return true;
  // Fields exchanged before the failing one have already been written to the shared values, so the
  // whole set is put back.
  values_ = before;
  return false;
}

void COptionsPage::CheckFlag(CDataExchange& dx, int controlId, bool& flag) {
  int value = flag ? 1 : 0;
  dx.Check(controlId, value);
  if (dx.IsSaving()) flag = value != 0;
}

// A stored 5 shows as ticked and stays 5 while the box stays ticked; unticking makes it 0.
void COptionsPage::CheckNumber(CDataExchange& dx, int controlId, uint32_t& flag) {
  int value = flag != 0 ? 1 : 0;
  dx.Check(controlId, value);
  // A hidden or untouched box keeps a stored number other than 1 as it is.
  if (dx.IsSaving() && (value != 0) != (flag != 0)) flag = static_cast<uint32_t>(value);
}

void COptionsPage::DigitBox(CDataExchange& dx, int controlId, int32_t& value) {
  CDialogWindow& dialog = dx.Dialog();
  if (!dx.IsSaving()) {
    dialog.SetItemText(controlId, std::to_string(value));
    return;
  }
  const std::optional<int32_t> typed = ParseIntegerField(dialog.GetItemText(controlId));
  if (!typed) {
    dx.Fail(controlId, kEnterAnInteger);
    return;
  }
  value = *typed;
}

void COptionsPage::MakeBold(int controlId) {
  QWidget* item = ItemWidget(controlId);
  if (item == nullptr) return;
  QFont font = item->font();
  font.setBold(true);
  item->setFont(font);
}

void COptionsPage::MakeTitles(std::initializer_list<int> controlIds) {
  for (int id : controlIds) {
    auto title = std::make_unique<CGradientTitle>();
    // Titles that attach are kept as long as the page; one that can't is dropped here.
    if (title->SubclassItem(id, GetId())) titles_.push_back(std::move(title));
  }
}

}  // namespace Zorv::Options
