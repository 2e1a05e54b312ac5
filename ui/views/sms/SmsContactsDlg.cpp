/*
 * Shows entries with check boxes and hands the checked ones on as one text. The entries live in
 * picker_, and the list widget only displays them: FillList writes them out, and ReadChecks brings
 * the ticks back just before the result is built. The window is made at the first ShowContacts and
 * afterwards only hidden and shown until the destructor.
 */
#include "ui/views/sms/SmsContactsDlg.h"

#include <QListWidget>

#include "framework/trace/Trace.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

void RegisterSmsPickerList() {
  RegisterWindowClass("SmsPickerList", [](const SControlInfo&, QWidget* parent) -> QWidget* {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
  });
}

CSmsContactsDlg::CSmsContactsDlg(Picked picked, std::string separator, WindowId owner)
    : CDialogWindow(SmsContacts::kTemplate, owner), picked_(std::move(picked)), separator_(std::move(separator)) {}

CSmsContactsDlg::~CSmsContactsDlg() {
  if (HasWindow()) DestroyWindow();
}

bool CSmsContactsDlg::ShowContacts(const std::vector<CContactRecord>& contacts) {
  if (!HasWindow()) {
    // The list's window class has to be known before Create builds the template's controls.
    RegisterSmsPickerList();
    if (!Create()) {
      ZORV_TRACE("%s", "CSmsContactsDlg::ShowContacts - the picker could not be made");
      return false;
    }
  }
  picker_.Fill(contacts);
  FillList();
  Show(true);
  return true;
}

bool CSmsContactsDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetDialogIcons(GetId());
  TranslateWindow(GetId(), false);
  return true;
}

void CSmsContactsDlg::FillList() {
  auto* list = qobject_cast<QListWidget*>(ItemWidget(SmsContacts::kList));
  if (list == nullptr) return;
  list->clear();
  for (const SSmsPickerEntry& entry : picker_.Entries()) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.text), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
  }
}

void CSmsContactsDlg::ReadChecks() {
  auto* list = qobject_cast<QListWidget*>(ItemWidget(SmsContacts::kList));
  if (list == nullptr) return;
  // FillList adds one row per entry in order, so the row number is the entry's index.
  for (int row = 0; row < list->count(); ++row) {
    picker_.SetChecked(static_cast<size_t>(row), list->item(row)->checkState() == Qt::Checked);
  }
}

bool CSmsContactsDlg::OnCommand(int controlId, int code, WindowId from) {
  // Every check is overwritten, so ticks set by hand need not be read first.
  if (code == kNotifyClicked && (controlId == SmsContacts::kSelectAll || controlId == SmsContacts::kDeselectAll)) {
    picker_.SetAllChecked(controlId == SmsContacts::kSelectAll);
    FillList();
    return true;
  }
  if (code == kNotifyClicked && controlId == SmsContacts::kNext) {
    OnOK();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

// The ticks are read before the result is built, and the window is hidden before the callback
// runs. With nothing checked the text is empty and the callback is left out.
void CSmsContactsDlg::OnOK() {
  ReadChecks();
  const std::string numbers = picker_.Result(separator_);
  Show(false);
  if (picked_ && !numbers.empty()) picked_(numbers);
}

void CSmsContactsDlg::OnCancel() { Show(false); }

bool CSmsContactsDlg::OnClose() {
  Show(false);
  return true;
}

}  // namespace Zorv::Views
