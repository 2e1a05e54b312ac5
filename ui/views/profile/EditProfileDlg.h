// CEditProfileDlg: the modal "Customize your profile" dialog (template 219)
// in which the logged-on user edits the own profile, the private e-mail
// address and the caller id: the account's telephone numbers, each with its
// verification state, a Verify and a delete button, plus the VoIP-in number
// and "No CallerID", one of which is chosen as caller id. The caller fills
// the values and the number list, runs the dialog and, after kIdOk, reads
// the values back and sends the profile. The dialog itself fetches the
// verified numbers, deletes numbers, adds them (the add-number dialog) and
// verifies them (the wizard).
//
//   CEditProfileDlg dialog(kernel, main.GetId());
//   dialog.values = ...;  dialog.phoneInfos = ...;
//   if (dialog.Run() == kIdOk) Send(dialog.values);
//
// Threads: the GUI thread; the answers of the verified-numbers request and
// of a deletion come on engine threads with the framework lock held and are
// handed to the window (SendNotifyAppMessage: at once on the GUI thread,
// posted otherwise; a post dies with the window). The destructor cancels
// both under the framework lock, so no answer reaches a freed dialog.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/TextFormats.h"
#include "engine/contacts/ContactRecord.h"
#include "phone/ui/CountryComboBox.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/Separator.h"
#include "ui/skin/controls/GdiImageCtrl.h"
#include "ui/skin/controls/GradientTitle.h"
#include "ui/skin/controls/MyStatic.h"
#include "ui/skin/popups/InfoWnd.h"
#include "ui/views/model/VerificationTasks.h"
#include "vtp/requests/UserServerRequests.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

namespace EditProfile {
inline constexpr int kTemplate = 219;
inline constexpr int kUserName = 1019, kEmail = 1101, kHomePage = 1102, kState = 1103, kCity = 1104, kAddress = 1105;
inline constexpr int kFirstName = 1100, kMiddleName = 1566, kLastName = 1567, kCompany = 1569, kZipCode = 1568;
inline constexpr int kPicture = 1287, kChangePicture = 32876, kPictureTitle = 32884;
inline constexpr int kGender = 1242, kCountry = 1239, kDay = 1587, kMonth = 1590, kYear = 1589;
inline constexpr int kRows = 7;
inline constexpr int kTypes = 1819, kNumbers = 1825, kRadios = 1808, kStatusTexts = 1832, kStatusImages = 1853;
inline constexpr int kVerify = 1840, kDeleteOrAdd = 1846;
inline constexpr int kAddLabels[kRows] = {1864, 1838, 1839, 1860, 1861, 1862, 1863};
inline constexpr int kHeaders[] = {1815, 1816, 1817, 1818};
inline constexpr int kCallerIdImage = 1594, kCallerIdNote = 1549, kEmailNote = 1616;
inline constexpr int kShownDigits = 13;
inline constexpr uint64_t kPictureLimit = 51200;  // bytes; a picture must stay below
// Status pictures and button icons.
inline constexpr int kVerifiedPicture = 1150, kUnverifiedPicture = 1149, kInfoPicture = 1011;
inline constexpr int kCallerIdInfoPicture = 1084, kDeleteIcon = 1145, kAddIcon = 1146;

// What an entry of the number list is.
enum EKind : int { kNumber = 1, kVoipIn = 2, kNoCallerId = 3 };
// A status image's state: what a click on it does.
enum EState : int { kStateNone = 0, kStateVoipIn = 1, kStateNoCallerId = 2, kStateVerified = 3, kStateUnverified = 4 };

struct SPhoneInfo {
  std::string number;
  int32_t type = 0;  // 3 mobile
  bool verified = false;
  int slot = 0;  // 0..4 among the profile's numbers
  int kind = kNumber;
  bool operator==(const SPhoneInfo&) const = default;
};

// What one caller-id row shows.
struct SRow {
  bool shown = false;
  std::string type, number, status;
  bool statusShown = false, verifyShown = false, radioEnabled = false;
  int picture = 0;  // 0: no status image
  int state = kStateNone;
  bool handCursor = false;
  int button = 0;  // kDeleteIcon, kAddIcon or 0 (hidden)
  bool addLabel = false;
  bool operator==(const SRow&) const = default;
};

// The rows the list makes (the dialog's texts passed in, translated).
struct SRowTexts {
  std::string verified = "Verified", notVerified = "Not verified", voipIn = "VoIP-in", noCallerId = "No CallerID";
};
std::array<SRow, kRows> RowsOf(const std::vector<SPhoneInfo>& list, const std::string& voipInNumber,
                               const SRowTexts& texts);
// At most 13 characters, else the first 13 and "...".
std::string ShownNumber(const std::string& number);
// Sets the flag of every entry whose number is `number`, both without
// leading and trailing "+".
void MarkVerified(std::vector<SPhoneInfo>& list, const std::string& number, bool flag);
// The index of the entry with that number (compared without outer "+"), -1 for none.
int FindPhoneInfo(const std::vector<SPhoneInfo>& list, const std::string& number);
// The row chosen for a caller id: the last verified entry whose number is
// the caller id or, for an empty or restricted caller id, of kind 3; -1 none.
int SelectedRowFor(const std::vector<SPhoneInfo>& list, const std::string& callerId, const std::string& restricted);
// After `deleted` left the list: where the caller id goes when it was the
// deleted number (the VoIP-in entry when it is the first entry, otherwise
// "presentation restricted" on the last row).
struct SCallerId {
  std::string callerId;
  int row = -1;
  int kind = 0;
};
SCallerId CallerIdAfterDelete(const std::vector<SPhoneInfo>& list, const std::string& restricted);
// The tooltip of a row's control (number, Verify, delete or add, status
// image); empty for none.
std::string ToolTipOf(const std::vector<SPhoneInfo>& list, int controlId);
}  // namespace EditProfile

// The profile's values the caller sets and reads back.
struct SOwnProfileValues {
  std::string userName, email, homePage, state, city, address;
  std::string firstName, middleName, lastName, company, zipCode;
  std::string displayPicture;  // a name, without folder or extension
  int32_t gender = 0;          // 0 none, 1 male, 2 female
  int32_t country = 0;
  App::SDate birthDate;        // 1900-01-01: none
  std::string voipInNumber;    // with a leading "+"
  std::string callerId;        // empty: none
  int callerIdKind = 0;
};

namespace EditProfile {
// The dialog's values of the own contact record (the VoIP-in number gets
// its "+"), and the record with the values written back.
SOwnProfileValues ValuesOf(const CContactRecord& own);
void ApplyValues(const SOwnProfileValues& values, CContactRecord& own);
// The number list of the own record: the VoIP-in number first when there
// is one, then the telephone numbers by slot with their verified flags,
// then "No CallerID" (its number the caller id that stands for it).
std::vector<SPhoneInfo> PhoneInfosOf(const CContactRecord& own, const std::array<bool, 5>& verified,
                                     const std::string& restricted);
}  // namespace EditProfile

class CEditProfileDlg final
    : public Ui::CDialogWindow,
      public ::Task::Verification::IGetVerifiedNumbers,
      public Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::IDeletePhoneNumber {
 public:
  static constexpr uint32_t kRefreshRows = 0x8000 + 1;     // WM_APP + 1
  static constexpr uint32_t kDeleteError = 0x8000 + 2;     // WM_APP + 2
  static constexpr uint32_t kVerifiedNumbers = 0x8000 + 3;  // the request's numbers
  static constexpr uint32_t kNumberDeleted = 0x8000 + 4;    // the deleted number

  CEditProfileDlg(Engine::CKernel& kernel, Ui::WindowId parent);
  ~CEditProfileDlg() override;

  SOwnProfileValues values;
  std::vector<EditProfile::SPhoneInfo> phoneInfos;
  // Told when the user's own display picture changed (the open chat
  // windows show the new one); may be empty.
  std::function<void()> onPictureChanged;

  // Runs the dialog modally with the framework lock given up.
  int Run();
  // The rows as shown (tests).
  const std::array<EditProfile::SRow, EditProfile::kRows>& Rows() const { return rows_; }
  int SelectedRow() const { return selectedRow_; }
  const std::vector<std::string>& VerifiedNumbers() const { return verifiedNumbers_; }
  bool Busy() const { return busy_; }
  bool RequestPending() const;
  const Ui::CInfoWnd& Info() const { return info_; }
  // The display picture's file for a name ("" when the user folder cannot be had).
  std::string GetDisplayPicturePath(const std::string& name) const;
  // Runs the display-picture dialog, then ChangeDisplayPictureTo its choice.
  void ChangeDisplayPicture();
  // Makes the picture of that name the own one (setting saved, checksum
  // announced, shown) unless the client is logged off, its size cannot be
  // read or it holds kPictureLimit bytes or more (a message box each).
  bool ChangeDisplayPictureTo(const std::string& name);

  // IGetVerifiedNumbers, IDeletePhoneNumber: engine threads, the framework lock held.
  void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) override;
  void IGetVerifiedNumbersNoData() override;
  void IGetVerifiedNumbersFailed(const std::string& text) override;
  void IDeletePhoneNumberSuccess(
      Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::CDeletePhoneNumberRef request,
      uintptr_t context, const std::string& phoneNumber) override;
  void IDeletePhoneNumberFailed(
      Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::CDeletePhoneNumberRef request,
      uintptr_t context, const std::string& text) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  void ExchangeData(bool fromControls, bool rebuild);
  void BuildNumberRows();
  void RefreshNumberRows();
  void ShowDeleteNumberError();
  void OnVerify(int row);
  void OnDeleteOrAdd(int row);
  void VerifyEntry(int index, int selectRow);
  void OnStatusImage(int row);
  void EndOk(bool ok);
  void SetBusy(bool busy);
  void ForgetVerifiedRequest();

  Engine::CKernel& kernel_;
  ::ICancelable* verifiedRequest_ = nullptr;  // guarded by the framework lock
  Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::CDeletePhoneNumberRef deleteSession_ = nullptr;
  std::vector<std::string> verifiedNumbers_;
  bool busy_ = false;
  bool callerIdAllowed_ = true;
  int selectedRow_ = -1;
  std::array<EditProfile::SRow, EditProfile::kRows> rows_{};
  Ui::CCountryComboBox countryCombo_;
  Ui::CGdiImageCtrl picture_, callerIdImage_;
  std::array<Ui::CGdiImageCtrl, EditProfile::kRows> statusImages_;
  std::array<Ui::CGradientTitle, 4> titles_;
  std::array<Ui::CSeparator, 2> separators_;
  std::array<Ui::CMyStatic, 4 + EditProfile::kRows + 5> texts_;
  Ui::CInfoWnd info_;
};

}  // namespace Zorv::Views
