/*
 * Turns answers and system events that reach the main window into host calls and message boxes,
 * beside a few stateless rules for texts and sizes. The handlers, except the one for the session's
 * end, take the framework lock, decide from their arguments and the host's answers, and act
 * through the host. Around a modal call they release the lock, so what the box shows is prepared
 * before that. Two flags last between calls: one keeps a second picture dialog from opening, the
 * other tells whether a mail import was asked for.
 */
#include "app/MainMessages.h"

#include <cstdio>

#include "app/MainViews.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/StringHelpers.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

namespace {

// The separator is the caller's choice: the recipient line always splits at ";", while sending
// splits at the host's list separator.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  Ng::SplitString(text, separator, parts);
  return parts;
}

}  // namespace

// ---- The helpers' rules ----

std::string CreditAmountText(int64_t credit) {
  // The magnitude as unsigned, so that the most negative balance has one.
  const uint64_t magnitude = credit < 0 ? 0 - static_cast<uint64_t>(credit) : static_cast<uint64_t>(credit);
  // Room enough for the extreme: 2^63 / 100000 has 14 digits, and sign, point, two decimals and
  // the terminator bring it to 19 bytes.
  char text[48];
  // Smaller digits are cut, not rounded: 123999 gives "1.23". The sign is printed apart because a
  // whole part of 0 cannot carry it: -50000 gives "-0.50".
  std::snprintf(text, sizeof text, "%s%llu.%02llu", credit < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100000),
                static_cast<unsigned long long>((magnitude / 1000) % 100));
  return text;
}

// Both ends are exclusive: at 200 cents the limit is 200000, so 199999 is low, while 200000, 0 and
// a debt are not. The widening before the multiplication keeps a large setting from overflowing 32
// bits. A setting of 0 or less turns the notice off.
bool IsLowCredit(int64_t credit, int32_t lowBalanceMessageCents) {
  return credit > 0 && credit < static_cast<int64_t>(lowBalanceMessageCents) * 1000;
}

// `failed` wins over any result, and `userName` is used for result 1 only. A reply without a
// result arrives here as 0 and ends in the default text with code 0.
std::string ContactAddedText(bool failed, uint32_t result, const std::string& userName) {
  if (failed) return LoadTranslatedString(574, "Unable to add contact");
  switch (result) {
    case 1:
      return FormatTranslatedString(570, "User %s was successfully added to your contactlist.", userName.c_str());
    case 2:
      return LoadTranslatedString(572, "This user is already in your contactlist.");
    case 3:
      return LoadTranslatedString(573, "This username could not be found.");
    case 4:
      return LoadTranslatedString(557, "Sorry, there was an error on the server, please try again later.");
    case 7:
      return LoadTranslatedString(558, "You are not logged on, please (re)logon.");
    case 8:
      return LoadTranslatedString(571, "Invalid username specified.");
    default:
      return FormatTranslatedString(559, "Unable to add contact due to an unknown reason [code:%d]",
                                    static_cast<int>(result));
  }
}

SSmsRecipients SmsRecipientsText(const std::string& numbers, const std::string& names, int origin) {
  const std::vector<std::string> numberList = Split(numbers, ";");
  const std::vector<std::string> nameList = Split(names, ";");
  SSmsRecipients recipients;
  // "1;2" with "Ann;Bert" gives the lines "Ann <1>" and "Bert <2>"; "1;2" with "Ann" alone cannot
  // be paired and gives the single line "Ann <1;2>".
  if (numberList.size() > 1 && nameList.size() > 1 && numberList.size() == nameList.size()) {
    for (size_t i = 0; i < numberList.size(); ++i) {
      if (i != 0) recipients.text += "\r\n";
      recipients.text += nameList[i] + " <" + numberList[i] + ">";
    }
    recipients.origin = 0;
    return recipients;
  }
  recipients.text = names + " <" + numbers + ">";
  recipients.origin = origin;
  return recipients;
}

SSizeButtonStep SizeButtonStep(int width, int height, bool checked, int smallX, int smallY, int largeX, int largeY,
                               bool autoHide) {
  SSizeButtonStep step;
  if (checked) {
    step.width = smallX;
    step.height = smallY;
    step.checked = false;
  } else {
    step.width = largeX;
    step.height = largeY;
    // With `autoHide` the button stays unchecked after growing, so the next press asks for the
    // large size again instead of going back to the small one.
    step.checked = !autoHide;
  }
  // Runs after the choice, so -1 works for the small and the large size alike and for each
  // dimension on its own.
  if (step.width == -1) step.width = width;
  if (step.height == -1) step.height = height;
  return step;
}

// ---- Contacts ----

void CMainMessages::OnContactAdded(bool failed, std::unique_ptr<M> reply) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnContactAdded");
  uint32_t result = 0;
  std::string userName;
  if (!failed && reply != nullptr) {
    if (reply->IsPresent(M::ieResultV1)) result = reply->m_tResultV1.result;
    // A user info that is present but has an empty name falls through to the older username
    // element.
    if (reply->IsPresent(M::ieUserInfoV2) && !reply->m_tUserInfoV2.username.empty()) {
      userName = reply->m_tUserInfoV2.username;
    } else if (reply->IsPresent(M::ieUsernameV1)) {
      userName = reply->m_tUsernameV1.username;
    }
  }
  if (!failed && result == 1) host_.RefreshHistoryAndCallNames();
  const std::string text = ContactAddedText(failed, result, userName);
  // Declared after `lock` and so destroyed first: the lock is taken back before its own destructor
  // gives it up. The text is a local, complete before the release.
  Ng::CFrameworkUnlock unlock;
  boxes_.MessageBox(text, "", Box::kOk);
}

// Each known code ends the host's file job before anything is shown: 1, 3 and 5 the backup, 2 and
// 4 the restore. Other codes change nothing.
void CMainMessages::OnContactsFileMessage(uint32_t code, const std::vector<CContactRecord>* contacts,
                                          const std::string* text) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnContactsFileMessage - %u", code);
  switch (code) {
    case 1:
    case 3:
      host_.FinishContactsFileJob(kModeBackup);
      return;
    case 2:
      host_.FinishContactsFileJob(kModeRestore);
      // A restore that brings no contacts ends the job without an offer.
      if (contacts != nullptr && !contacts->empty()) host_.OfferRestoredContacts(*contacts);
      return;
    case 4:
    case 5: {
      host_.FinishContactsFileJob(code == 4 ? kModeRestore : kModeBackup);
      if (text == nullptr || text->empty()) return;
      // Copied under the lock, so the box does not depend on the caller's string while the lock is
      // released.
      const std::string shown = *text;
      Ng::CFrameworkUnlock unlock;
      boxes_.MessageBox(shown, "File open error", Box::kOk);
      return;
    }
    default:
      return;
  }
}

void CMainMessages::OnOutlookContactsImported(uint32_t code, const std::vector<CContactRecord>* contacts) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnOutlookContactsImported - %u", code);
  std::string first, second;
  if (code == 1) {
    // With the import dialog already on screen the contacts of this message are dropped.
    if (host_.IsMailImportVisible()) return;
    // An import nobody asked for first moves the dialog to the mail-client step. The flag is only
    // read here; it keeps its value until `SetImportRequested` changes it.
    if (!importRequested_) host_.ShowMailImportStep(kImportStepMailClient);
    host_.MailModuleTexts(first, second);
    // A null list is offered as an empty one, so the offer is made in any case.
    host_.OfferMailContacts(contacts != nullptr ? *contacts : std::vector<CContactRecord>{}, first, second);
    return;
  }
  host_.ShowMailImport();
  if (code == 2) {
    host_.MailModuleTexts(first, second);
    Ng::CFrameworkUnlock unlock;
    boxes_.MessageBox(first, second, Box::kOk | Box::kIconInformation);
    return;
  }
  const std::string text = LoadTranslatedString(
      600, "Outlook is currently not running, please first start outlook before use this option.");
  Ng::CFrameworkUnlock unlock;
  boxes_.MessageBox(text, "", Box::kOk | Box::kIconInformation);
}

// ---- Display picture ----

void CMainMessages::ChangeDisplayPicture() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::ChangeDisplayPicture");
  // The dialog runs with the lock released, so a second request can arrive while it is open; it
  // ends here.
  if (displayPictureDialogOpen_) return;
  displayPictureDialogOpen_ = true;
  // Clears the flag on every way out; one return that forgot it would block the picture dialog
  // from then on. As it is destroyed before `lock`, the flag changes under the lock.
  struct SClear {
    bool& flag;
    ~SClear() { flag = false; }
  } clear{displayPictureDialogOpen_};

  std::string name = host_.GetMyDisplayPicture();
  bool chosen;
  {
    // The inner braces end the release right after the dialog, so the host calls below run under
    // the lock again.
    Ng::CFrameworkUnlock unlock;
    chosen = host_.RunDisplayPictureDialog(name);
  }
  if (!chosen) return;
  auto fail = [this](const std::string& text) {
    Ng::CFrameworkUnlock unlock;
    boxes_.MessageBox(text, " ", Box::kOk | Box::kIconError);
  };
  // Asked after the dialog, since the session may have ended while the user was choosing.
  if (!host_.IsLoggedOn()) {
    return fail("Failed to change your picture.\r\nYou are not logged on anymore, please relogon first");
  }
  uint64_t size = 0;
  if (!host_.DisplayPictureFileSize(name, size)) {
    return fail(
        "Failed to change your displaypicture.\r\nThe file size could not be retrieved, please select another "
        "picture.");
  }
  // 51199 bytes pass, 51200 are refused, which matches the "less than 50 kByte" of the text.
  if (size >= kDisplayPictureLimit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The picture you selected is too big. Please select a displaypicture that is less than %d kByte "
                  "in size.",
                  kDisplayPictureLimitKb);
    return fail(text);
  }
  // The name is kept before the checksum is tried: if that fails, the picture is still the user's
  // own but is not announced.
  host_.StoreMyDisplayPicture(name);
  uint32_t sum = 0;
  if (host_.DisplayPictureChecksum(name, sum)) host_.AnnounceDisplayPicture(sum);
}

// ---- SMS ----

bool CMainMessages::SendSms(const std::string& numbers, const std::string& names, const std::string& originator,
                            const std::string& text, const SLegacyDateTime* schedule,
                            const IESmsVcardV1* card) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::SendSms");
  const std::string separator = host_.ListSeparator();
  const std::vector<std::string> numberList = Split(numbers, separator);
  const std::vector<std::string> nameList = Split(names, separator);
  // Every number is served: a missing name counts as an empty one, so that
  // callers that give no names reach all their numbers, not the first only.
  bool result = false;
  for (size_t i = 0; i < numberList.size(); ++i) {
    // Made anew for each number, so no name or caller id of the previous recipient slips into the
    // next.
    SSmsSend sms;
    sms.number = Platform::TrimBlanks(numberList[i]);
    // A blank number is skipped without touching `result`, and `i` still counts it, so later names
    // stay with their numbers: in "1; ;3" split at ";", the 3 keeps the third name.
    if (sms.number.empty()) continue;
    sms.name = i < nameList.size() ? Platform::TrimBlanks(nameList[i]) : std::string();
    std::string contactName;
    // Looked up even when a name was given, because `toContact` is needed either way; the
    // contact's name only fills an empty one.
    sms.toContact = host_.FindContactByNumber(sms.number, contactName);
    if (sms.name.empty() && sms.toContact) sms.name = contactName;
    if (host_.CustomCallerIdAllowed() && !originator.empty()) sms.originator = originator;
    sms.text = text;
    if (schedule != nullptr) {
      sms.scheduled = true;
      sms.schedule = *schedule;
    }
    if (card != nullptr) {
      sms.hasCard = true;
      sms.card = *card;
    }
    // Overwritten on each pass: if the first of two sends fails and the second succeeds, the
    // caller gets true.
    result = host_.SendSmsItem(sms);
  }
  return result;
}

// ---- Power and session ----

const char* CMainMessages::PowerEventName(uint32_t event) {
  switch (event) {
    case kPowerQuerySuspend: return "PBT_APMQUERYSUSPEND";
    case kPowerQueryStandby: return "PBT_APMQUERYSTANDBY";
    case kPowerQuerySuspendFailed: return "PBT_APMQUERYSUSPENDFAILED";
    case kPowerQueryStandbyFailed: return "PBT_APMQUERYSTANDBYFAILED";
    case kPowerSuspend: return "PBT_APMSUSPEND";
    case kPowerStandby: return "PBT_APMSTANDBY";
    case kPowerResumeCritical: return "PBT_APMRESUMECRITICAL";
    case kPowerResumeSuspend: return "PBT_APMRESUMESUSPEND";
    case kPowerResumeStandby: return "PBT_APMRESUMESTANDBY";
    case kPowerBatteryLow: return "PBT_APMBATTERYLOW";
    case kPowerStatusChange: return "PBT_APMPOWERSTATUSCHANGE";
    case kPowerOemEvent: return "PBT_APMOEMEVENT";
    case kPowerResumeAutomatic: return "PBT_APMRESUMEAUTOMATIC";
    default: return "PBT_UNKNOWN";
  }
}

// Refuses only one thing: a suspend query while calls are active and the user says no. Every other
// event, known or not, is answered with `kTrue`.
intptr_t CMainMessages::OnPowerBroadcast(uint32_t event) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnPowerBroadCast - %s", PowerEventName(event));
  switch (event) {
    case kPowerQuerySuspend: {
      if (host_.ActiveCallCount() == 0) return kTrue;
      Ng::CFrameworkUnlock unlock;
      // The question is modal, so the lock is released while it waits; without active calls it is
      // not asked at all.
      return host_.AskSuspend() ? kTrue : kQueryDeny;
    }
    case kPowerSuspend:
      host_.Logoff(kLogoffReasonSuspend, "Windows was suspended, either automatic or manual.");
      return kTrue;
    case kPowerResumeCritical:
    case kPowerResumeSuspend:
    case kPowerResumeAutomatic:
      host_.SetSmsLimited(true);
      // One wake-up can bring more than one resume event; the check keeps the later one from
      // signing in again.
      if (!host_.IsConnectingOrLoggedOn()) host_.SignIn();
      return kTrue;
    default:
      return kTrue;
  }
}

// Called with false when the session does not end after all, and then nothing happens. Unlike the
// handlers above it takes no framework lock itself.
void CMainMessages::OnEndSession(bool ending) {
  if (!ending) return;
  host_.ExitApplication(kExitReasonSessionEnded, "The session for this windows user was ended");
}

}  // namespace Zorv::App
