// The main window's own-profile dialog: filled from the own contact record,
// the verified flags the logon brought and the settings; after OK the
// caller id is stored and the changed profile goes to the service.
#include "app/SettingsCalvanet.h"
#include "app/MainController.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "calls/PhoneInfoList.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "ui/views/profile/EditProfileDlg.h"

namespace Zorv::App {

bool CCalvanetDlg::DisplayProfileDlg() {
  ZORV_TRACE("CCalvanetDlg::DisplayProfileDlg");
  if (!IsLoggedOn()) {
    ShowNotLoggedOn();
    return false;
  }
  CSettingsCalvanet& settings = CSettingsCalvanet::GetInstance();
  const std::string restricted = ::LoadTranslatedString(885, "presentation restricted");
  CContactRecord own = controller_->OwnContact();
  std::array<bool, CContactRecord::kNumberSlots> verified{};
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) verified[static_cast<size_t>(i)] = controller_->IsNumberVerified(i);
  Views::CEditProfileDlg dialog(Kernel(), GetId());
  dialog.values = Views::EditProfile::ValuesOf(own);
  dialog.values.userName = credentials_->GetUsername();
  dialog.values.displayPicture = settings.GetMyDisplayPicture();
  dialog.values.callerId = settings.GetCallerIdForCalls();
  dialog.phoneInfos = Views::EditProfile::PhoneInfosOf(own, verified, restricted);
  dialog.onPictureChanged = [this] { chats_->OnOwnPictureChanged(); };
  if (dialog.Run() != Ui::kIdOk) return false;
  settings.SetCallerIdForCalls(dialog.values.callerId);
  settings.Save();
  Calls::CPhoneInfoList::GetInstance().SetSelected(dialog.values.callerId);
  Views::EditProfile::ApplyValues(dialog.values, own);
  return Kernel().ChangeProfile(own);
}

}  // namespace Zorv::App
