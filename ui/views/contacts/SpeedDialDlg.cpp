/*
 * Runs the modal prompt for one contact's speed-dial key. DoModal keeps the contact's details in
 * members first, because OnInitDialog builds the contact line from them while the base's modal
 * call runs. The key itself passes through DoDataExchange, and OnOK vets the typed text before the
 * base handler may accept it.
 */
#include "ui/views/contacts/SpeedDialDlg.h"

#include "engine/brand/LabelInfo.h"
#include "ui/contacts/model/SpeedDialList.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

// The template's text of the contact line, a format with the contact.
constexpr const char* kContactLineFormat = "Enter new Speed-Dial number for %s";
constexpr const char* kRefusedKey =
    "A speed-dial number cannot contain ';', '=' or a line break, nor begin with a blank.";

}  // namespace

std::string CSpeedDialDlg::ContactText(const std::string& contactName, const std::string& displayName,
                                       uint32_t kind) {
  // Tested before the kind, so a contact of kind 2 without a display name still gets its name and
  // not a blank.
  if (displayName.empty()) return contactName;
  if (kind == 2) return displayName;
  return displayName + " (" + contactName + ")";
}

int CSpeedDialDlg::DoModal(const std::string& contactName, const std::string& displayName, uint32_t kind) {
  contactName_ = contactName;
  displayName_ = displayName;
  kind_ = kind;
  return CCaptionDialog::DoModal();
}

bool CSpeedDialDlg::OnInitDialog() {
  CCaptionDialog::OnInitDialog();  // translates
  SetDialogIcons(GetId());
  UpdateData(false);
  // Written after the base has translated the controls; it replaces the template's raw format,
  // whose %s would otherwise stay on screen.
  SetItemText(kContactLine,
              FormatTranslatedText(kContactLineFormat, ContactText(contactName_, displayName_, kind_).c_str()));
  return true;
}

void CSpeedDialDlg::DoDataExchange(CDataExchange& dx) { dx.Text(kKeyEdit, key); }

void CSpeedDialDlg::OnOK() {
  // An empty key removes the contact's key; any other must load back as typed.
  const std::string typed = GetItemText(kKeyEdit);
  // Tests the control's text, not `key`, so a refused entry leaves `key` alone: with "5" in `key`
  // and "1;2" typed, a following Cancel still leaves "5".
  if (!typed.empty() && !Contacts::CSpeedDialList::IsStorableKey(typed)) {
    ShowMessageBox(GetId(), FormatTranslatedText(kRefusedKey), Engine::GetProductName(), kMbOk | kMbIconWarning);
    if (CWindow* edit = FromId(GetItem(kKeyEdit))) edit->SetFocus();
    return;
  }
  CCaptionDialog::OnOK();
}

}  // namespace Zorv::Views
