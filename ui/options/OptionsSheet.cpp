/*
 * Runs the modal options sheet: a list of rows on the left and, beside it, one child page per row,
 * of which one is visible. The pages are built in the constructor, get their windows in
 * OnInitDialog and work on the SOptionsValues the caller passed in. OK lets each page read its
 * fields, checks the result and then has the pages store, but applying the values is left to the
 * caller once DoModal returns kIdOk. While the window exists the sheet may also be registered on
 * the notification bus, through which connection changes reach the pages.
 */
#include "ui/options/OptionsSheet.h"

#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/OptionsPages.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;

namespace {

// The gap between the list and the page, and the page and the edge.
constexpr int kPageGap = 10;

// The rows' icons are drawn in this size, and the rows are this much
// higher than an icon.
constexpr int kIconSize = 24;
constexpr int kRowPadding = 8;

// One list row: the id and English text given to the translation lookup, and its icon.
struct SRow {
  uint32_t stringId;
  const char* text;
  int icon;  // PNG resource
};
// A row's index is also its page's index in pages_, so this order must match the kPage constants:
// the Hotkeys entry has to sit at kPageHotkeys, or a click would open another page.
constexpr SRow kRows[kPageCount] = {
    {303, "General", 968},    {239, "Privacy", 983},    {240, "Notifications", 982}, {242, "Sound Devices", 988},
    {243, "Hotkeys", 974},    {244, "Connection", 967}, {245, "Advanced", 963},      {409, "Call Settings", 966},
};

}  // namespace

// Each slot of pages_ must be filled here, because the loops further down use the pointers
// unchecked.
COptionsSheetV2::COptionsSheetV2(SOptionsValues& values, COptionsSettings& settings, IOptionsHost& host,
                                 Engine::CNotificationBus* bus, WindowId parent)
    : CCaptionDialog(kTemplate, parent), values_(values), settings_(settings), host_(host), bus_(bus) {
  pages_[kPageGeneral] = std::make_unique<COptionsPageGeneral>(values_, host_);
  pages_[kPagePrivacy] = std::make_unique<COptionsPagePrivacy>(values_, host_);
  pages_[kPageNotifications] = std::make_unique<COptionsPageNotfications>(values_, host_);
  pages_[kPageSoundDevices] = std::make_unique<COptionsPageSoundDevices>(values_, host_);
  pages_[kPageHotkeys] = std::make_unique<COptionsPageHotKeys>(values_, host_);
  pages_[kPageConnection] = std::make_unique<COptionsPageConnection>(values_, host_);
  pages_[kPageAdvanced] = std::make_unique<COptionsPageAdvanced>(values_, host_);
  pages_[kPageCallSettings] = std::make_unique<COptionsPageCallSettings>(values_, host_);
}

// Covers a sheet whose OnDestroy did not run; after OnDestroy the id is kNoWindow and nothing is
// unregistered twice.
COptionsSheetV2::~COptionsSheetV2() {
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
}

// The framework lock is given up until the dialog closes, so handlers that touch engine state take
// it themselves, as OnInitDialog does around WatchConnection.
int COptionsSheetV2::DoModal() {
  ZORV_TRACE("COptionsSheetV2::DoModal");
  // Engine threads go on while the options are open.
  Ng::CFrameworkUnlock unlock;
  return CCaptionDialog::DoModal();
}

bool COptionsSheetV2::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  const std::string product = Engine::GetProductName();
  SetText(::FormatTranslatedString(299, "%s - Options", product.c_str()));
  CListCtrl list(GetItem(kPageList));
  const SRect listRect = ScreenToClient(GetWindowRectOf(GetItem(kPageList)));
  list.InsertColumn(0, ::LoadTranslatedString(248, "Options"), listRect.Width() - 4);
  for (int row = 0; row < kPageCount; ++row) {
    list.InsertItem(row, ::LoadTranslatedString(kRows[row].stringId, kRows[row].text));
  }
  ShowRowIcons();
  // The pages fill the room right of the list, as high as the list.
  const SRect client = GetClientRect();
  // With the list ending at 150 and a client width of 600, the pages run from 160 to 590.
  const SRect area{listRect.right + kPageGap, listRect.top, client.right - kPageGap, listRect.bottom};
  // All pages get their windows now, though hidden, so OnOK can also read those the user never
  // opened.
  for (const auto& page : pages_) {
    if (!page->Create(page->GetTemplateId(), GetId())) return false;
    page->Show(false);
    page->MoveWindow(area);
  }
  if (bus_ != nullptr) {
    // Registered first, because the host needs the id to send connection changes to.
    busId_ = bus_->Register(this);
    Ng::CFrameworkLock lock;
    host_.WatchConnection(true, busId_, kConnectionStateMessage);
  }
  // -1 means no page was asked for, so the last one shown opens.
  SelectPage(requestedPage_ == -1 ? settings_.LastPage() : ClampPageIndex(requestedPage_));
  info_.Create(GetId());
  info_.SetSticky(true);
  return true;
}

void COptionsSheetV2::ShowRowIcons() {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(GetItem(kPageList)));
  if (tree == nullptr) return;
  tree->setIconSize(QSize(kIconSize, kIconSize));
  // Icon n for row n; the first that does not load ends the table, and the
  // rows from there on have none.
  for (int row = 0; row < kPageCount; ++row) {
    if (!icons_[row].LoadFromResource(kRows[row].icon, "PNG")) {
      ZORV_TRACE("COptionsSheetV2 - icon %d: %s", kRows[row].icon, icons_[row].GetLastError().c_str());
      break;
    }
    if (QTreeWidgetItem* item = tree->topLevelItem(row); item != nullptr) {
      item->setIcon(0, QIcon(QPixmap::fromImage(icons_[row].GetImage())));
      item->setSizeHint(0, QSize(0, kIconSize + kRowPadding));
    }
  }
}

// False too for a row outside the list, for which the tree returns no item.
bool COptionsSheetV2::HasRowIcon(int row) const {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(GetItem(kPageList)));
  QTreeWidgetItem* item = tree != nullptr ? tree->topLevelItem(row) : nullptr;
  return item != nullptr && !item->icon(0).isNull();
}

void COptionsSheetV2::SelectPage(int index) {
  index = ClampPageIndex(index);
  for (int row = 0; row < kPageCount; ++row) {
    if (row != index) pages_[row]->Show(false);
  }
  pages_[index]->Show(true);
  current_ = index;
  // Selecting the row sends an item-changed notification back to OnNotify; the flag keeps that
  // from selecting a page again.
  selecting_ = true;
  CListCtrl(GetItem(kPageList)).SetSelected(index, true);
  selecting_ = false;
}

bool COptionsSheetV2::OnNotify(const SNotify& notify) {
  if (notify.controlId == kPageList && notify.code == kNotifyItemChanged) {
    // A click beside the rows leaves the page as it is.
    const int row = CListCtrl(GetItem(kPageList)).GetNextSelected();
    if (!selecting_ && row >= 0 && row != current_) SelectPage(row);
    // The click cleared the highlight, so the current row gets it back.
    if (row < 0) SelectPage(current_);
    return true;
  }
  return CCaptionDialog::OnNotify(notify);
}

void COptionsSheetV2::OnOK() {
  ZORV_TRACE("COptionsSheetV2::OnOK");
  // Every page in row order; a page that cannot be read keeps the sheet
  // open on itself (its message told which field), so nothing is lost.
  for (int row = 0; row < kPageCount; ++row) {
    if (!pages_[row]->Read()) {
      SelectPage(row);
      return;
    }
  }
  // Focus and message below fit the most-used count alone; another check in InvalidPage would need
  // its own field and text.
  if (const int page = COptionsSettings::InvalidPage(values_); page >= 0) {
    SelectPage(page);
    if (QWidget* count = pages_[page]->ItemWidget(COptionsPageAdvanced::kCount)) count->setFocus();
    lastNotice_ = ::FormatTranslatedString(757, "Please enter a value between %d and %d", kMinMostUsedCount,
                                           kMaxMostUsedCount);
    // Passed through "%s", so a percent sign in a translation is not taken as a format.
    info_.ShowNearWindow(pages_[page]->GetItem(COptionsPageAdvanced::kCount), 100, "%s", lastNotice_.c_str());
    return;
  }
  // Reached only when each page was read and the values passed, so a refused OK stores nothing.
  for (const auto& page : pages_) page->Store();
  EndDialog(kIdOk);
}

void COptionsSheetV2::OnDestroy() {
  // current_ is negative when no page was ever selected, for example after a page failed to
  // create; the first page is remembered then.
  settings_.RememberPage(current_ < 0 ? 0 : current_);
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) {
    {
      // The inner block releases the lock before Unregister. The watch ends first, while the id is
      // still registered.
      Ng::CFrameworkLock lock;
      host_.WatchConnection(false, busId_, kConnectionStateMessage);
    }
    bus_->Unregister(busId_);
  }
  busId_ = Engine::kNoWindow;
  CCaptionDialog::OnDestroy();
}

// A state change goes to hidden pages too, so they are current when shown; pages without a window
// are skipped.
void COptionsSheetV2::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kConnectionStateMessage) return;
  for (const auto& page : pages_) {
    if (page->HasWindow()) page->OnConnectionState(static_cast<int>(notification.wParam));
  }
}

}  // namespace Zorv::Options
