/*
 * Keeps the rows of the history pane in step with the engine's history list and turns menu
 * commands and double clicks into requests to the host. A row carries the history id of its item;
 * UpdateEntry looks that id up and rebuilds the row's texts from whichever kind of item it finds.
 * Items are read under the framework lock, and most commands copy what they need and release it
 * before they call the host. One timer rebuilds the rows when the day changes, another looks up
 * missing names row by row.
 */
#include "ui/views/history/ChildDlgHistory.h"

#include <sys/stat.h>

#include "calls/EndCauses.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "engine/history/HistoryList.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/LocalTime.h"
#include "ui/platform/Application.h"
#include "ui/platform/Menu.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

using namespace Ui;
using TItem = CHistoryListModel::TItem;

namespace {

// Call types of calls between users of the service.
bool IsCallBetweenUsers(int32_t callType) { return callType == 3 || callType == 4 || callType == 7 || callType == 12; }

// Gives -1 when the time cannot be converted, which is no valid day of the month.
int DayOfMonth(int64_t unixTime) {
  Platform::SSystemTime local;
  return Platform::UnixTimeToLocalTime(unixTime, local) ? local.day : -1;
}

// Keeps the menu's entries in `keep` (and the separators between them).
void CutMenu(CMenu& menu, const std::vector<int>& keep) {
  // Goes from the end to the start, so removing an entry does not shift the positions still to be
  // visited.
  for (int position = menu.GetItemCount() - 1; position >= 0; --position) {
    const int id = menu.GetItemId(position);
    if (id == 0) continue;
    if (std::find(keep.begin(), keep.end(), id) == keep.end()) menu.RemovePosition(position);
  }
  // No separator first, last or beside another.
  bool previousSeparator = true;
  // The position stays put after a removal, since the next entry slides into it. Separator, A,
  // separator, separator, B becomes A, separator, B: the first goes because the flag starts as
  // true.
  for (int position = 0; position < menu.GetItemCount();) {
    const bool separator = menu.GetItemId(position) == 0;
    if (separator && previousSeparator) {
      menu.RemovePosition(position);
      continue;
    }
    previousSeparator = separator;
    ++position;
  }
  // The loop above leaves at most one separator at the end, so a single check is enough.
  const int last = menu.GetItemCount() - 1;
  if (last >= 0 && menu.GetItemId(last) == 0) menu.RemovePosition(last);
}

}  // namespace

CChildDlgHistory::CChildDlgHistory(IHistoryPaneHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                                   WindowId parent)
    : CSkinDialog(kTemplateId, false, parent),
      host_(host),
      kernel_(kernel),
      credentials_(credentials),
      list_(*this, kernel, credentials) {
  CHistoryListCtrl::RegisterClass();
  SetSkinName(skinName_);
}

CChildDlgHistory::~CChildDlgHistory() {
  // The timers belong to the window, so without one there is nothing to stop.
  if (GetId() != kNoWindow) {
    KillTimer(kDayTimer);
    KillTimer(kResolveTimer);
  }
}

bool CChildDlgHistory::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  list_.SubclassItem(kListId, GetId());
  AddSkinControl(kSkinTypeCallList, "calllist1", &list_);
  // CheckDay compares against this time to notice that the date has changed.
  dayStamp_ = Platform::Clock().UnixTime();
  SetTimer(kDayTimer, kDayMs);
  return true;
}

// The two callbacks hold a pointer to this pane, so the context must not outlive it. UpdateEntry
// makes a new one for each row, which picks up a changed user name or language.
SHistoryRowContext CChildDlgHistory::RowContext() {
  SHistoryRowContext context;
  context.userName = credentials_.GetUsername();
  context.languageId = host_.LanguageId();
  context.errorPageUrl = Engine::GetErrorPageUrl();
  context.displayName = [this](const std::string& name, std::string& display) {
    uint32_t kind = 0;
    return kernel_.GetContactStore().GetDisplayName(name, kind, display);
  };
  // The cast is needed because SafeRecording may clear the call's recording path; asking whether
  // there is a recording can therefore change the item.
  context.hasRecording = [this](const CHistoryCall& call) {
    std::string path;
    return SafeRecording(const_cast<CHistoryCall&>(call), path);
  };
  return context;
}

// Accepts a recording if it is a regular file inside the user's folder, and fills `path` only
// then. Callers also rely on its side effect: a path that exists but fails the check is removed
// from the call. It works on an item of the history list, so the framework lock must be held.
bool CChildDlgHistory::SafeRecording(CHistoryCall& call, std::string& path) {
  if (call.recording.empty()) return false;
  std::string folder;
  struct stat info{};
  // The list's own user comes first, because the list can still belong to that user after a
  // log-off; the login name is the fallback.
  std::string user = kernel_.GetHistoryList().GetUserName();
  if (user.empty()) user = credentials_.GetUsername();
  // lstat looks at the entry itself and not at what it points to, so a symbolic link is not taken
  // for a regular file.
  if (!GetUserFolder(user, folder) || !IsPathInsideFolder(call.recording, folder) ||
      lstat(call.recording.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // A file that is merely missing leaves the path in the call; the code below clears it when the
    // file exists but was refused.
    if (!call.recording.empty() && !Platform::FileExists(call.recording)) return false;
    ZORV_TRACE("CChildDlgHistory - the recording %s is no file of the user's folder", call.recording.c_str());
    call.recording.clear();
    return false;
  }
  path = call.recording;
  return true;
}

// Rebuilds one row from the item behind its id. A null row is ignored, so callers can pass on a
// search result unchecked. The flag for the first load matters to SMS rows alone.
void CChildDlgHistory::UpdateEntry(TItem* row, bool initialLoad) {
  if (row == nullptr) return;
  CHistoryListModel& rows = list_.Model();
  const uint32_t id = rows.GetItemData(row);
  CHistoryList& history = kernel_.GetHistoryList();
  // Held until the row is filled, because the pointers below lead into the history list.
  Ng::CFrameworkLock lock;
  const CHistoryRowBuilder builder(RowContext());
  SHistoryRow texts;
  int64_t time = 0;
  history.GetTime(id, time);
  if (CHistoryCall* call = history.GetCall(id)) {
    texts = builder.OfCall(*call);
  } else if (CQueuedMessageItem* message = history.GetQueuedMessage(id)) {
    texts = builder.OfQueuedMessage(*message, time);
  } else if (CSmsItem* sms = history.GetSms(id)) {
    texts = builder.OfSms(*sms, time, initialLoad);
  } else if (CHistoryClick2Call* click2Call = history.GetClick2Call(id)) {
    texts = builder.OfClick2Call(*click2Call);
  } else {
    return;  // no item: the row stays as it is
  }
  rows.SetItemLine1(row, texts.title);
  rows.SetItemLine2(row, texts.time, texts.sortTime);
  rows.SetItemLine3(row, texts.status);
  rows.SetItemLine4(row, texts.detail);
  rows.SetItemImage(row, texts.icon);
  rows.SetItemAction(row, texts.action);
}

void CChildDlgHistory::AddRow(uint32_t historyId, bool initialLoad) {
  UpdateEntry(list_.Model().AddItem(historyId), initialLoad);
}

void CChildDlgHistory::SortByTime() { list_.Model().Sort(false, CHistoryListModel::kSortByTime); }

// ---- What the main window calls ----

void CChildDlgHistory::Reload() {
  ZORV_TRACE("%s", "CChildDlgHistory::Reload");
  CHistoryList& history = kernel_.GetHistoryList();
  {
    Ng::CFrameworkLock lock;
    history.Load();
    uint32_t id = 0;
    for (bool found = history.GetFirst(id); found; found = history.GetNext(id)) AddRow(id, true);
  }
  // Outside the block above, so the host is called without the lock taken there.
  host_.ShowNextUnreadMessage();
  SortByTime();
  // Started after all rows are in and sorted, since the pass goes through them by position.
  StartResolving(kResolveFirstMs);
}

// Without deleting files (the log-off) only the rows go: the engine's list
// keeps its user until the next logon reads it afresh, so a call that ends
// meanwhile never saves a list emptied here over the user's file.
void CChildDlgHistory::Clear(bool deleteFiles) {
  ZORV_TRACE("%s", "CChildDlgHistory::Clear");
  if (deleteFiles) {
    CHistoryList& history = kernel_.GetHistoryList();
    Ng::CFrameworkLock lock;
    // Only recordings inside the user's folder go with their calls.
    uint32_t id = 0;
    for (bool found = history.GetFirst(id); found; found = history.GetNext(id)) {
      std::string path;
      // Called for its side effect, not its result: refused paths are cleared from the calls. This
      // has to happen before RemoveAll, which takes the files along.
      if (CHistoryCall* call = history.GetCall(id)) SafeRecording(*call, path);
    }
    history.RemoveAll(true);
    history.Save();
  }
  list_.Model().DeleteAllItems();
  list_.ForgetRowLayouts();
  // The name pass counts positions in the rows that have just gone, so it stops with them.
  KillTimer(kResolveTimer);
  resolving_ = false;
}

// The history list takes ownership of the call and gives back an id, the link between row and item
// from then on. The new row is added first and then sorted into place. A null pointer adds
// nothing.
void CChildDlgHistory::AddCall(std::unique_ptr<CHistoryCall> call) {
  if (!call) return;
  const uint32_t id = kernel_.GetHistoryList().Add(std::move(call));
  AddRow(id, false);
  SortByTime();
}

void CChildDlgHistory::AddClick2Call(std::unique_ptr<CHistoryClick2Call> click2Call) {
  if (!click2Call) return;
  const uint32_t id = kernel_.GetHistoryList().Add(std::move(click2Call));
  AddRow(id, false);
  SortByTime();
}

void CChildDlgHistory::AddQueuedMessage(std::unique_ptr<CQueuedMessageItem> message) {
  if (!message) return;
  const uint32_t id = kernel_.GetHistoryList().Add(std::move(message));
  AddRow(id, false);
  SortByTime();
}

// Returns the id that the list gave the message, so the caller can name the item after handing
// over its pointer.
uint32_t CChildDlgHistory::AddSms(std::unique_ptr<CSmsItem> sms) {
  const uint32_t id = kernel_.GetHistoryList().Add(std::move(sms));
  AddRow(id, false);
  SortByTime();
  return id;
}

void CChildDlgHistory::RedrawEntryAt(uint32_t historyId) { UpdateEntry(list_.Model().FindItemByData(historyId), false); }

// An SMS the main window sent went into the history without the pane: its
// first news adds its row.
void CChildDlgHistory::RefreshSms(const std::string& guid) {
  // An empty guid would match the first SMS that has none and refresh the wrong row.
  if (guid.empty()) return;
  CHistoryList& history = kernel_.GetHistoryList();
  CHistoryListModel& rows = list_.Model();
  Ng::CFrameworkLock lock;
  for (size_t i = 0; i < rows.GetItemCount(); ++i) {
    TItem* row = rows.GetItem(static_cast<int>(i));
    const CSmsItem* sms = history.GetSms(row->data);
    if (sms != nullptr && sms->GetGuid() == guid) {
      UpdateEntry(row, false);
      return;
    }
  }
  // No row shows this message, so the whole history is searched; finding it here means that its
  // row has to be made.
  uint32_t id = 0;
  for (bool found = history.GetFirst(id); found; found = history.GetNext(id)) {
    const CSmsItem* sms = history.GetSms(id);
    if (sms != nullptr && sms->GetGuid() == guid) {
      AddRow(id, false);
      SortByTime();
      return;
    }
  }
}

// The pass begins on a timer after 1 ms, so the caller returns before any name is looked up.
void CChildDlgHistory::ScheduleRefresh() { StartResolving(1); }

void CChildDlgHistory::Save() { kernel_.GetHistoryList().Save(); }

// ---- Timers ----

void CChildDlgHistory::StartResolving(uint32_t ms) {
  // A pass already under way is dropped and starts again at the first row, so two never run side
  // by side.
  KillTimer(kResolveTimer);
  resolvePosition_ = 0;
  resolving_ = true;
  SetTimer(kResolveTimer, ms);
}

void CChildDlgHistory::OnTimer(uint32_t id) {
  if (id == kDayTimer) CheckDay();
  if (id == kResolveTimer) ResolveNextName();
  CSkinDialog::OnTimer(id);
}

void CChildDlgHistory::CheckDay() {
  Ng::CFrameworkLock lock;
  const int64_t now = Platform::Clock().UnixTime();
  // Compares the local day of the month: going from the 31st to the 1st compares 31 with 1, and
  // every row is rebuilt. On the same day the rows are left alone.
  if (DayOfMonth(now) == DayOfMonth(dayStamp_)) return;
  CHistoryListModel& rows = list_.Model();
  for (size_t i = 0; i < rows.GetItemCount(); ++i) UpdateEntry(rows.GetItem(static_cast<int>(i)), false);
  // Moved on after the rebuild, so later ticks on this day return early.
  dayStamp_ = now;
}

// Handles one row per tick and then sets the timer again, which spreads the contact searches over
// time and leaves the GUI thread free in between.
void CChildDlgHistory::ResolveNextName() {
  // Stopped first and set again at the end, so the pause before the next row counts from the end
  // of this one's work.
  KillTimer(kResolveTimer);
  CHistoryListModel& rows = list_.Model();
  // The count is read afresh on each tick because rows can be added or deleted in between; a
  // position past the end finishes the pass.
  if (resolvePosition_ >= rows.GetItemCount()) {
    resolving_ = false;
    return;
  }
  TItem* row = rows.GetItem(static_cast<int>(resolvePosition_));
  {
    CHistoryList& history = kernel_.GetHistoryList();
    Ng::CFrameworkLock lock;
    const int32_t country = host_.CountryKey();
    // An empty number, no match or several possible contacts all count as not found, so a doubtful
    // name is never stored.
    auto lookUp = [&](const std::string& number, std::string& name) {
      uint32_t kind = 0;
      bool ambiguous = false;
      return !number.empty() &&
             kernel_.GetContactStore().FindContactByNumber(number, country, name, kind, ambiguous, false) &&
             !ambiguous;
    };
    std::string name;
    if (CHistoryCall* call = history.GetCall(row->data); call != nullptr && call->name.empty()) {
      if (lookUp(call->number, name)) {
        call->name = name;
        UpdateEntry(row, false);
        // Saved only when a name was found, so a pass without matches does not write the history.
        history.Save();
      }
    } else if (CSmsItem* sms = history.GetSms(row->data); sms != nullptr && sms->GetName().empty()) {
      if (lookUp(sms->GetNumber(), name)) {
        sms->SetName(name);
        UpdateEntry(row, false);
        history.Save();
      }
    }
  }
  // Moves on whether or not a name was found; otherwise a number without a contact would hold the
  // pass at its row.
  ++resolvePosition_;
  SetTimer(kResolveTimer, kResolveMs);
}

// ---- Menu and commands ----

void CChildDlgHistory::OnShowWindow(bool shown) {
  CSkinDialog::OnShowWindow(shown);
  if (shown && host_.IsOtherWindowInForeground()) list_.SetFocus();
}

// Builds the menu for the current selection, or returns nullptr when nothing is selected, the
// resource does not load or the item's kind is unknown. `keep` lists the commands that suit the
// selection, and CutMenu removes the rest.
std::unique_ptr<CMenu> CChildDlgHistory::BuildContextMenu() {
  CHistoryListModel& rows = list_.Model();
  const size_t selected = rows.GetSelectedCount();
  if (selected == 0) return nullptr;
  std::unique_ptr<CMenu> top = CMenu::Load(kMenuResource);
  CMenu* menu = top ? top->GetSubMenu(kMenuPosition) : nullptr;
  if (menu == nullptr) return nullptr;
  TranslateMenu(*menu, GetId(), false);
  // Never offered in this menu, though OnCommand still carries the command out if it arrives
  // another way.
  menu->RemoveItem(kCancelScheduledSms);
  std::vector<int> keep;
  int defaultItem = 0;
  if (selected > 1) {
    // With several rows selected, delete acts on all of them, while view takes the first.
    keep = {kView, kDelete, kClearHistory};
  } else {
    const uint32_t id = rows.GetItemData(rows.GetFirstSelectedItem());
    CHistoryList& history = kernel_.GetHistoryList();
    Ng::CFrameworkLock lock;
    switch (history.GetItemType(id)) {
      case CHistoryList::kCall: {
        std::string path;
        CHistoryCall* call = history.GetCall(id);
        keep = {kCall, kDelete, kClearHistory, kAddToContacts};
        // Playback is offered only if the file passes the check now; the command checks it again,
        // because the file can vanish while the menu is open.
        if (call != nullptr && SafeRecording(*call, path)) keep.push_back(kPlayback);
        defaultItem = kCall;
        break;
      }
      case CHistoryList::kQueuedMessage:
        keep = {kView, kDelete};
        defaultItem = kView;
        break;
      case CHistoryList::kSms:
        keep = {kView, kCall, kDelete, kClearHistory, kAddToContacts};
        defaultItem = kView;
        break;
      case CHistoryList::kClick2Call:
        keep = {kCall, kDelete, kClearHistory, kAddToContacts};
        defaultItem = kCall;
        break;
      default:
        return nullptr;
    }
  }
  CutMenu(*menu, keep);
  if (defaultItem != 0) menu->SetDefaultItem(defaultItem);
  // The sub-menu lives in its top menu: hand out a menu of its own.
  auto result = std::make_unique<CMenu>();
  for (int position = 0; position < menu->GetItemCount(); ++position) {
    const int id = menu->GetItemId(position);
    if (id == 0) {
      result->AppendSeparator();
    } else {
      // Only ids, texts, separators and the default entry are copied; any other state set on the
      // loaded menu is lost here.
      result->AppendItem(id, menu->GetItemText(position));
    }
  }
  if (defaultItem != 0) result->SetDefaultItem(defaultItem);
  return result;
}

bool CChildDlgHistory::OnContextMenu(SPoint screenPoint) {
  std::unique_ptr<CMenu> menu = BuildContextMenu();
  // Reported as handled even without a menu, so the click goes no further.
  if (!menu) return true;
  const int command = menu->TrackPopup(screenPoint, kNoWindow);
  // 0 means that the menu was closed without a choice. A chosen id takes the same way as a command
  // sent to the window.
  if (command != 0) OnCommand(command, 0, kNoWindow);
  return true;
}

bool CChildDlgHistory::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    case kCall: OnCalllistpopupCall(); return true;
    case kView: OnCalllistpopupView(); return true;
    case kDelete: OnCalllistpopupDelete(); return true;
    case kAddToContacts: OnCalllistpopupAddToContacts(); return true;
    case kClearHistory: OnCalllistpopupClearHistory(); return true;
    case kPlayback: OnCalllistpopupPlayback(); return true;
    case kCancelScheduledSms: OnCalllistpopupCancelScheduledSms(); return true;
    default: return CSkinDialog::OnCommand(controlId, code, from);
  }
}

// Ignores the id it is given and acts on the first selected row, as the menu commands do.
void CChildDlgHistory::HistoryList_DoubleClicked(const uint32_t*) {
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  int32_t kind = -1;
  {
    // Held just for reading the kind, so the command below starts without this lock.
    Ng::CFrameworkLock lock;
    kind = kernel_.GetHistoryList().GetItemType(id);
  }
  if (kind == CHistoryList::kCall || kind == CHistoryList::kClick2Call) {
    OnCalllistpopupCall();
  } else if (kind == CHistoryList::kSms || kind == CHistoryList::kQueuedMessage) {
    OnCalllistpopupView();
  }
}

// Callers must test `found` and not the returned id, which means nothing when no row is selected.
uint32_t CChildDlgHistory::FirstSelectedId(bool& found) {
  CHistoryListModel& rows = list_.Model();
  const TItem* row = rows.GetFirstSelectedItem();
  found = row != nullptr;
  return rows.GetItemData(row);
}

void CChildDlgHistory::OnCalllistpopupCall() {
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupCall");
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  CHistoryList& history = kernel_.GetHistoryList();
  uint32_t kind = 0;
  std::string target, ownNumber;
  bool direct = false;
  CContactRecord contact;
  bool callContact = false;
  {
    Ng::CFrameworkLock lock;
    if (const CHistoryCall* call = history.GetCall(id)) {
      // A call between users, or one without a number, is dialled by name; otherwise the number is
      // used. A call of type 3 thus goes to its name even if it has a number.
      if (call->number.empty() || IsCallBetweenUsers(call->callType)) {
        callContact = kernel_.GetContactStore().FindContact(call->name, 0, contact);
        kind = kHistoryDialUser;
        target = call->name;
      } else {
        kind = kHistoryDialTelephone;
        target = call->number;
      }
    } else if (const CHistoryClick2Call* click2Call = history.GetClick2Call(id)) {
      if (click2Call->bNumber.empty()) return;
      kind = kHistoryDialTelephone;
      target = click2Call->bNumber;
      direct = true;
      ownNumber = click2Call->aNumber;
    } else if (const CSmsItem* sms = history.GetSms(id)) {
      kind = kHistoryDialTelephone;
      target = sms->GetDisplayName();
    } else {
      return;
    }
  }
  // A known contact is called as a whole record; otherwise the host dials the copied target. Both
  // happen after the lock is released.
  if (callContact) {
    host_.CallContact(contact);
  } else {
    host_.Dial(kind, target, direct, ownNumber);
  }
}

void CChildDlgHistory::OnCalllistpopupView() {
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupView");
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  CHistoryList& history = kernel_.GetHistoryList();
  std::string header, text;
  bool sms = false;
  bool queued = false;
  {
    Ng::CFrameworkLock lock;
    if (const CQueuedMessageItem* message = history.GetQueuedMessage(id)) {
      header = message->sender;
      text = message->message;
      queued = true;
    } else if (const CSmsItem* item = history.GetSms(id)) {
      header = item->GetDisplayName();
      text = item->GetTextW(true);
      // The first text getter can come back empty, in which case the other one supplies the text.
      if (text.empty()) text = item->GetText(true);
      sms = true;
    } else {
      return;
    }
  }
  host_.ViewMessage(header, text, sms);
  // Only queued messages have a read state to update, so an SMS is finished once it has been
  // shown.
  if (!queued) return;
  const bool popupClosed = host_.CloseMessagePopupOf(id);
  history.MarkQueuedMessageAsRead(id);
  RedrawEntryAt(id);
  // Comes after the message is marked as read, so it is no longer among the unread ones when the
  // host looks for the next.
  if (popupClosed) host_.ShowNextUnreadMessage();
}

void CChildDlgHistory::OnCalllistpopupDelete() {
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupDelete");
  CHistoryListModel& rows = list_.Model();
  CHistoryList& history = kernel_.GetHistoryList();
  const size_t selected = rows.GetSelectedCount();
  if (selected > 0) {
    const std::string question =
        selected > 1 ? ::LoadTranslatedString(189, "Are you sure you want to delete the selected calls?")
                     : ::LoadTranslatedString(190, "Are you sure you want to delete the selected call?");
    if (host_.MessageBox(question, kMbYesNo | kMbIconQuestion) != kIdYes) return;
    // Asks for the first selected row again each time, because deleting a row ends the life of its
    // pointer. With three rows selected it runs three times and then gets null.
    for (TItem* row = rows.GetFirstSelectedItem(); row != nullptr; row = rows.GetFirstSelectedItem()) {
      const uint32_t id = row->data;
      {
        Ng::CFrameworkLock lock;
        std::string path;
        // As in Clear, refused recording paths are cleared before the item is removed from the
        // list.
        if (CHistoryCall* call = history.GetCall(id)) SafeRecording(*call, path);
        history.RemoveAt(id);
      }
      rows.DeleteItem(row);
    }
  }
  // Also reached when nothing was selected, but not after the user declines the question, which
  // returns earlier.
  history.Save();
}

void CChildDlgHistory::OnCalllistpopupClearHistory() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupClearHistory");
  // The host decides what is cleared; no row is removed here.
  host_.ClearHistory();
}

void CChildDlgHistory::OnCalllistpopupAddToContacts() {
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupAddToContacts");
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  CHistoryList& history = kernel_.GetHistoryList();
  std::string number, name;
  {
    Ng::CFrameworkLock lock;
    if (const CHistoryCall* call = history.GetCall(id)) {
      number = call->number;
      name = call->name;
    } else if (const CHistoryClick2Call* click2Call = history.GetClick2Call(id)) {
      // This kind of item supplies no name, so the host gets an empty one with the number.
      number = click2Call->bNumber;
    } else if (const CSmsItem* sms = history.GetSms(id)) {
      number = sms->GetDisplayName();
      name = sms->GetName();
    } else {
      return;
    }
  }
  host_.AddContact(number, name);
}

void CChildDlgHistory::OnCalllistpopupPlayback() {
  ZORV_TRACE("%s", "CChildDlgHistory::OnCalllistpopupPlayback");
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  std::string path;
  {
    Ng::CFrameworkLock lock;
    CHistoryCall* call = kernel_.GetHistoryList().GetCall(id);
    // The path is copied out under the lock, so playing does not depend on the call staying in the
    // list.
    if (call == nullptr || !SafeRecording(*call, path)) return;
  }
  host_.PlayRecording(path);
}

void CChildDlgHistory::OnCalllistpopupCancelScheduledSms() {
  bool found = false;
  const uint32_t id = FirstSelectedId(found);
  if (!found) return;
  Ng::CFrameworkLock lock;
  // Items of another kind give null here, so the command does nothing for them.
  if (CSmsItem* sms = kernel_.GetHistoryList().GetSms(id)) sms->Cancel(kernel_);
}

}  // namespace Zorv::Views
