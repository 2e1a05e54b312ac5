/*
 * Turns what the engine knows about calls into the texts of list rows, and turns clicks, menu
 * commands and timer ticks into engine requests. A row is created by AddCall and filled by
 * UpdateCall, which picks one of two row writers; both pass the state text through SplitStateText
 * before it reaches the list. The user's actions go the other way: call ids are read from the rows
 * or the selection and handed to the kernel or the host. AddCall and OnTimer share metersRunning_,
 * so the meter timer is started once and stopped when the list is found empty.
 */
#include "ui/views/model/ActiveCallsModel.h"

#include "calls/Call.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/QueryText.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactRecord.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonProgressModel.h"
#include "ui/views/model/ViewsHost.h"

namespace Zorv::Views {

namespace {

using Ng::CFrameworkLock;
using TCall = CActiveCallListModel::TCall;

// Compared without regard to case; this user is titled by the user name itself, with no contact
// looked up.
constexpr const char* kTestContact = "henn002";
constexpr const char* kLinkStart = "<a href=";
constexpr const char* kLinkEnd = "</a>";
constexpr const char* kBSide = "B-side";
constexpr int kSlotClick2Call = 3;
constexpr uint32_t kInbound = 1;
// A display picture larger than this is not read.
constexpr uint64_t kMaxPictureBytes = 1024 * 1024;

// The text from `from` on, `count` characters (fewer at the end; none for a
// negative count), as the string class of the original views cut texts.
std::string Mid(const std::string& text, long from, long count = -1) {
  if (from < 0) from = 0;
  // A start at or past the end has to be caught here, since substr throws std::out_of_range for a
  // start beyond the size.
  if (from >= static_cast<long>(text.size())) return {};
  if (count < 0) return text.substr(static_cast<size_t>(from));
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

std::string Left(const std::string& text, long count) {
  // The guard matters: a count of -1 cast to size_t would be huge and take the whole text instead
  // of none.
  return count <= 0 ? std::string() : text.substr(0, static_cast<size_t>(count));
}

}  // namespace

CActiveCallsModel::CActiveCallsModel(IActiveCallsWindow& window, IActiveCallListView& listView, IViewsHost& host,
                                     Engine::CKernel& kernel, CLoginCredentials& credentials)
    : window_(window), host_(host), kernel_(kernel), credentials_(credentials), list_(listView, kernel, credentials) {}

// ---- The state text's lines ----

CActiveCallsModel::SStateLines CActiveCallsModel::SplitStateText(const std::string& text) {
  SStateLines lines;
  const size_t found = text.find(kLinkStart);
  // A link at offset 0 is treated as plain text. Any accepted link therefore has a character
  // before it, normally a blank, which the cuts at link - 1 leave out.
  const long link = found != std::string::npos && found > 0 ? static_cast<long>(found) : -1;
  // An unclosed link runs to the end of the text; otherwise linkEnd is the offset just past the
  // closing tag.
  long linkEnd = static_cast<long>(text.size());
  if (link >= 0) {
    const size_t end = text.find(kLinkEnd, static_cast<size_t>(link));
    if (end != std::string::npos) linkEnd = static_cast<long>(end + std::char_traits<char>::length(kLinkEnd));
    lines.html = Mid(text, link, linkEnd - link);
  }
  if (text.size() <= kStateLineWidth) {
    if (link < 0) {
      lines.line2 = text;
    } else {
      // With the link at offset 7 in "Ended: <a href=...", Left takes 6 characters, "Ended:",
      // without the blank. The length tested above includes the link's markup, so a visibly short
      // text can still take the long path below.
      lines.line2 = Left(text, link - 1);
    }
    return lines;
  }
  const size_t blank = text.find(' ', kStateLineWidth);
  const long breakAt = blank != std::string::npos ? static_cast<long>(blank) : -1;
  // A link that begins before the break (also one whose own blank is the
  // first after 50) takes the rest of the text with it.
  if (link >= 0 && (link <= static_cast<long>(kStateLineWidth) || breakAt >= link)) {
    lines.line2 = Left(text, link - 1);
    return lines;
  }
  lines.line2 = Left(text, breakAt);
  if (link < 0) {
    lines.line3 = Mid(text, breakAt + 1);
  } else {
    lines.line3 = Mid(text, breakAt + 1, link - 1 - (breakAt + 1)) + Mid(text, linkEnd);
  }
  return lines;
}

// ---- Rows ----

int CActiveCallsModel::GetCallIdAt(int index) const {
  // A negative index is caught before the cast, which would turn it into a huge row number. An
  // index past the last row gives -1 as well.
  return index < 0 ? -1 : list_.GetRowId(list_.GetRow(static_cast<size_t>(index)));
}

// The row must exist before UpdateCall, which does nothing for an id without a row.
void CActiveCallsModel::AddCall(int id) {
  list_.AddCall(id);
  UpdateCall(id);
  if (!metersRunning_) {
    metersRunning_ = true;
    window_.RunMeterTimer(true);
  }
}

void CActiveCallsModel::UpdateCall(int id) {
  CFrameworkLock lock;
  // From here on the group's id stands in for the call's, both to find the row and in the engine
  // queries that fill it.
  if (int group = -1; kernel_.GetCallGroupId(id, group)) id = group;
  TCall* row = list_.FindRow(id);
  // An update for a call that has no row is ignored, so callers need not check first.
  if (row == nullptr) return;
  if (kernel_.GetSlotKind(id) == kSlotClick2Call) {
    UpdateClick2CallRow(id, row);
  } else {
    UpdateCallRow(id, row);
  }
}

void CActiveCallsModel::UpdateClick2CallRow(int id, TCall* row) {
  std::string aNumber, bNumber;
  kernel_.GetClick2CallAnrAndBnr(id, aNumber, bNumber);
  list_.SetTitle(row, FormatTranslatedString(617, "Phone-to-phone (%s to %s)", aNumber.c_str(), bNumber.c_str()));
  std::string state;
  kernel_.GetCallStateText(state, id);
  uint32_t cause = 0;
  // The cause is read only if the query succeeded. Only an end for lack of credit lets the row's
  // link log on to the account page.
  SetStateLines(row, state, kernel_.GetClick2CallEndCause(id, cause) && cause == kEndCauseNoCredit);
  std::string duration, start, tariff;
  kernel_.GetCallDurationText(id, duration);
  kernel_.GetCallTimeText(id, start, true);
  list_.SetLowerRightText(row, duration);
  list_.SetUpperRightText(row, start);
  kernel_.GetCallTariffText(id, tariff);
  const size_t bSide = tariff.find(kBSide);
  if (bSide != std::string::npos && bSide > 0) {
    list_.SetLine4(row, tariff.substr(0, bSide));
    list_.SetLine5(row, tariff.substr(bSide));
  } else {
    list_.SetLine4(row, tariff);
    // Cleared explicitly, so that the second half of an earlier tariff does not stay in the row.
    list_.SetLine5(row, "");
  }
}

void CActiveCallsModel::UpdateCallRow(int id, TCall* row) {
  std::string contactName;
  if (std::string user; kernel_.GetOtherPartyName(id, user) && !user.empty()) {
    if (Platform::EqualsNoCase(user, kTestContact)) {
      contactName = user;
    } else if (CContactRecord contact; kernel_.GetContactStore().FindContact(user, 0, contact)) {
      contactName = contact.displayName;
    }
    // The picture is set only after a successful read; a missing name, folder or file leaves the
    // row's picture as it was.
    const std::string file = DisplayPictureFileName(user);
    const std::string folder = GetDisplayPictureFolder();
    std::string picture;
    if (!file.empty() && !folder.empty() &&
        Platform::ReadWholeFile(Platform::JoinPath(folder, file), picture, kMaxPictureBytes)) {
      list_.SetPicture(row, picture);
    }
  }
  std::string number, name;
  kernel_.GetCallNumberAndName(id, number, name, nullptr);
  std::string title;
  if (!number.empty() && !contactName.empty()) {
    // The contact's name wins over the call's own name, for example "Anna (+31201234567)".
    title = contactName + " (" + number + ")";
  } else if (!number.empty() && !name.empty() && name != number) {
    // A dialled number is often the call's name as well; it shows once.
    title = name + " (" + number + ")";
  } else if (!number.empty()) {
    title = number;
  } else {
    // Without a number the title is the bare contact name, else the call's name, which may be
    // empty.
    title = !contactName.empty() ? contactName : name;
  }
  list_.SetTitle(row, title);

  std::string state;
  kernel_.GetCallStateText(state, id);
  uint32_t cause = 0;
  SetStateLines(row, state, kernel_.GetCallEndCause(id, cause) && cause == kEndCauseNoCredit);
  std::string duration, start, tariff;
  kernel_.GetCallDurationText(id, duration);
  kernel_.GetCallTimeText(id, start, true);
  kernel_.GetCallTariffText(id, tariff);
  list_.SetLowerRightText(row, duration);
  list_.SetUpperRightText(row, start);
  list_.SetLine4(row, tariff);
  list_.SetHeld(row, kernel_.IsCallHeld(id));

  // The cast gives null for an empty slot and for a call of another class; both skip the
  // alternative tariff.
  auto* call = dynamic_cast<Calls::CCall*>(kernel_.GetCall(id));
  if (std::string alternative; call != nullptr && call->GetAlternativeTariff(alternative)) {
    // This has to come after SetStateLines, which writes the same HTML line and would wipe the
    // tariff. It replaces a link taken from the state text. The tariff is escaped because the line
    // is read as markup.
    list_.SetHtmlLine(row, HtmlEscape(alternative) + " (<a href=" + DisclaimerUrl() + ">Disclaimer</a>)");
  }
}

// All three lines are written even when empty, so nothing of the previous state text survives an
// update.
void CActiveCallsModel::SetStateLines(TCall* row, const std::string& text, bool autoLogon) {
  const SStateLines lines = SplitStateText(text);
  list_.SetLine2(row, lines.line2);
  list_.SetLine3(row, lines.line3);
  list_.SetHtmlLine(row, lines.html);
  // The logon flag needs a link to act on, so it stays off when the state text has none.
  list_.SetAutoLogonLink(row, !lines.html.empty() && autoLogon);
}

// Serves both the link in a row and OnDisclaimer. The user name is encoded as a query value, so a
// character such as & in it cannot start another parameter.
std::string CActiveCallsModel::DisclaimerUrl() {
  return Platform::Format("%s/disclaimer/?username=%s&language=%u", Engine::GetWwwBaseUrl().c_str(),
                          EncodeQueryValue(credentials_.GetUsername()).c_str(), host_.LanguageId());
}

// ---- Queries ----

int CActiveCallsModel::CountCallsInProgress() {
  CFrameworkLock lock;
  // Counts rows, so a call group adds one at most, however many calls it has.
  int count = 0;
  for (size_t i = 0; i < list_.GetCount(); ++i) {
    if (kernel_.IsCallInProgress(list_.GetRow(i)->callId)) ++count;
  }
  return count;
}

bool CActiveCallsModel::IsAnyCallInProgress() { return CountCallsInProgress() > 0; }

bool CActiveCallsModel::IsAnySelectedCallInProgress() {
  CFrameworkLock lock;
  for (const TCall* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
    if (kernel_.IsCallInProgress(row->callId)) return true;
  }
  return false;
}

bool CActiveCallsModel::IsCallInProgressAt(int index) {
  const int id = GetCallIdAt(index);
  return id != -1 && kernel_.IsCallInProgress(id);
}

std::string CActiveCallsModel::GetDisplayNameAt(int index) {
  const int id = GetCallIdAt(index);
  std::string name;
  if (id != -1) kernel_.GetCallDisplayName(name, id);
  return name;
}

int CActiveCallsModel::GetRingingInboundCall() {
  CFrameworkLock lock;
  // Filled in by IsCallRinging, so it is compared only after that call has returned true.
  uint32_t direction = 0;
  if (list_.GetSelectedCount() == 1) {
    const int selected = GetSelectedCallId();
    if (kernel_.IsCallRinging(selected, direction) && direction == kInbound) return selected;
  }
  // Reached also when the single selected call does not ring inbound: with row 5 selected and row
  // 4 ringing, the answer is 4.
  for (size_t i = 0; i < list_.GetCount(); ++i) {
    const int id = list_.GetRow(i)->callId;
    if (kernel_.IsCallRinging(id, direction) && direction == kInbound) return id;
  }
  return -1;
}

void CActiveCallsModel::AnswerRingingCall() {
  CFrameworkLock lock;
  uint32_t direction = 0;
  // Goes by row order whatever is selected, and stops after the first match so that one call at
  // most is answered.
  for (size_t i = 0; i < list_.GetCount(); ++i) {
    const int id = list_.GetRow(i)->callId;
    if (kernel_.IsCallRinging(id, direction) && direction == kInbound) {
      host_.AnswerCall(id);
      return;
    }
  }
}

void CActiveCallsModel::ResolveCallerNames() {
  CFrameworkLock lock;
  for (size_t i = 0; i < list_.GetCount(); ++i) {
    const int id = list_.GetRow(i)->callId;
    const uint32_t type = kernel_.GetCallType(id);
    if (type != Engine::kCallPstnIn && type != Engine::kCallPstnOut && type != Engine::kCallPstnOutPlugin) continue;
    std::string number, name;
    // Calls that already have a name are passed over, so a name is never overwritten and running
    // this again is harmless.
    if (!kernel_.GetCallNumberAndName(id, number, name, nullptr) || number.empty() || !name.empty()) continue;
    std::string owner;
    uint32_t kind = 0;
    bool ambiguous = false;
    if (kernel_.GetContactStore().FindContactByNumber(number, host_.AccountCountry(), owner, kind, ambiguous, true) &&
        kind == CContactRecord::kKindPhone && !ambiguous) {
      // A number that matches several contacts, or a contact of another kind, names nobody. The
      // name goes to the engine; this method does not touch the row titles.
      kernel_.SetCallName(id, owner);
    }
  }
}

// ---- What the user does ----

void CActiveCallsModel::ToggleHold(int id) {
  // The id is -1 when a double click leaves nothing selected.
  if (id == -1) return;
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgActiveCalls::ToggleHold - %d", id);
  uint32_t direction = 0;
  if (kernel_.IsCallHeld(id)) {
    for (size_t i = 0; i < list_.GetCount(); ++i) {
      // One call in set-up in any row blocks the resume, and the check runs before any call is
      // held, so a refusal changes nothing.
      if (kernel_.IsCallBeingSetUp(list_.GetRow(i)->callId, direction)) {
        host_.MessageBox(
            LoadTranslatedString(424, "Sorry, you cannot resume a call while another call is being set-up."), kMbOk);
        return;
      }
    }
    // Only one call talks at a time: the others are held first.
    for (size_t i = 0; i < list_.GetCount(); ++i) {
      const int other = list_.GetRow(i)->callId;
      if (other != id) kernel_.HoldCall(other, true, false);
    }
    kernel_.HoldCall(id, false, false);
  } else if (!kernel_.IsCallBeingSetUp(id, direction)) {
    // A call still being set up is left alone; only one that is neither held nor in set-up gets
    // here.
    kernel_.HoldCall(id, true, false);
  }
}

std::vector<SCallMenuEntry> CActiveCallsModel::CallMenu(int id) {
  CFrameworkLock lock;
  std::vector<SCallMenuEntry> entries;
  uint32_t direction = 0;
  if (kernel_.IsCallRinging(id, direction) && direction == kInbound) entries.push_back({ActiveCalls::kAnswerCall});
  // Ending is offered in every state. An inbound ringing call gets answer, end and add to
  // conference, but no hold entry, since it is neither connected nor held.
  entries.push_back({ActiveCalls::kEndCall});
  if (kernel_.IsCallConnectedOrHeld(id)) entries.push_back({ActiveCalls::kHoldCall, kernel_.IsCallHeld(id)});
  entries.push_back({kernel_.IsCallInConference(id) ? ActiveCalls::kRemoveFromConference
                                                    : ActiveCalls::kAddToConference});
  return entries;
}

void CActiveCallsModel::OnContextMenu(int x, int y) {
  if (list_.GetSelectedCount() != 1) {
    host_.ShowMainContextMenu(x, y);
    return;
  }
  // CallMenu gives up its lock on return, so the lock taken there is not kept while the menu is
  // open. OnCommand then locks again and reads the selection afresh.
  const int command = window_.TrackCallMenu(CallMenu(GetSelectedCallId()), x, y);
  if (command != 0) OnCommand(command);
}

void CActiveCallsModel::OnCommand(int command) {
  // ToggleHold takes the same lock inside this one, so the lock must allow the same thread to
  // enter twice.
  CFrameworkLock lock;
  switch (command) {
    case ActiveCalls::kAnswerCall:
      host_.AnswerCall(GetSelectedCallId());
      return;
    case ActiveCalls::kEndCall: {
      // The ids are copied first, so the walk over the selected rows is finished before ending a
      // call can change the list.
      std::vector<int> ids;
      for (const TCall* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
        ids.push_back(row->callId);
      }
      for (int id : ids) {
        kernel_.EndCall(id, "Call ended through popup in activecalls window", kEndCauseByPopup, kEndCleanupMs);
      }
      return;
    }
    case ActiveCalls::kHoldCall:
      ToggleHold(GetSelectedCallId());
      return;
    case ActiveCalls::kAddToConference: {
      // The connected call joins first even if it is not selected: with 3 connected and 4 and 5
      // selected, the order is 3, 4, 5. The test in the loop keeps it from being added twice.
      const int connected = kernel_.FindConnectedCall();
      if (connected != -1) kernel_.AddCallToConference(connected);
      for (const TCall* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
        if (row->callId != connected) kernel_.AddCallToConference(row->callId);
      }
      return;
    }
    case ActiveCalls::kRemoveFromConference:
      for (const TCall* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
        kernel_.PullCallFromConference(row->callId);
      }
      return;
    default:
      return;
  }
}

void CActiveCallsModel::OnShow(bool shown) {
  if (shown && host_.IsOtherWindowInForeground()) window_.FocusList();
}

void CActiveCallsModel::OnVolume(int position) { host_.OnVolumeSlider(position); }

void CActiveCallsModel::OnDisclaimer() { window_.OpenUrlWithLanguageCode(DisclaimerUrl()); }

void CActiveCallsModel::OnTimer(uint32_t id) {
  if (id != kLevelTimer) return;
  if (list_.GetCount() == 0) {
    // Nothing to measure until the next call: the meters rest, hidden or not.
    metersRunning_ = false;
    window_.RunMeterTimer(false);
    speakerLevel_ = micLevel_ = kMeterMinimum;
    window_.SetMeterLevels(kMeterMinimum, kMeterMinimum);
    return;
  }
  // Comes after the empty-list case, so hidden meters can still be put to rest. While hidden, the
  // stored levels keep their last values.
  if (!window_.AreMetersVisible()) return;
  CFrameworkLock lock;
  // Both start at the minimum, so the meters drop to -70 when no call is connected or its levels
  // cannot be read.
  int speaker = kMeterMinimum;
  int microphone = kMeterMinimum;
  const int call = kernel_.FindConnectedCall();
  float levels[4] = {};
  if (call != -1 && kernel_.IsCallInProgress(call) && kernel_.GetCallPeakLevels(call, levels)) {
    // The cast drops the fraction toward zero: -3.7 shows as -3.
    speaker = static_cast<int>(levels[3]);
    microphone = static_cast<int>(levels[1]);
  }
  speakerLevel_ = speaker;
  micLevel_ = microphone;
  window_.SetMeterLevels(speaker, microphone);
}

}  // namespace Zorv::Views
