/*
 * Keeps a combo box and a list of texts in a profile in step. The combo's own items are the only
 * copy of the history in memory: Load fills them from the profile, AddToHistory, RemoveFromHistory
 * and the Delete key change them, and Save writes them all back under the section and prefix that
 * Load remembered. An event filter on the drop-down list turns mouse moves and Delete into calls
 * on the owner.
 */
#include "ui/skin/controls/HistoryCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Text.h"
#include "ui/platform/ListControls.h"

namespace Zorv::Ui {

namespace {

class CAppProfileValues final : public IProfileValues {
 public:
  // The default stands in only when the read fails; a stored 0 comes back as 0. Negative numbers
  // pass through uint32_t and return unchanged.
  int GetProfileInt(const std::string& section, const std::string& name, int defaultValue) override {
    uint32_t value = 0;
    return Ng::AppRegReadDWORD(section, name, value) ? static_cast<int>(value) : defaultValue;
  }
  std::string GetProfileString(const std::string& section, const std::string& name,
                               const std::string& defaultValue) override {
    return Ng::AppRegGetString(section, name, defaultValue);
  }
  bool WriteProfileInt(const std::string& section, const std::string& name, int value) override {
    return Ng::AppRegWriteInt(section, name, static_cast<uint32_t>(value));
  }
  bool WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override {
    return Ng::AppRegWrite(section, name, nullptr, &value, nullptr);
  }
};

QComboBox* ComboOf(QWidget* widget) { return qobject_cast<QComboBox*>(widget); }

// Decoding puts U+FFFD in place of broken bytes, so encoding again gives other bytes: C3 28 comes
// back as EF BF BD 28. fromRawData does not copy, so text must outlive bytes, as it does here.
bool IsValidUtf8(const std::string& text) {
  const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

// Made on the first call and shared by the combos that were given no profile.
IProfileValues& GetAppProfileValues() {
  static CAppProfileValues profile;
  return profile;
}

// On the dropped list: Delete removes the highlighted entry, and the entry
// under the mouse becomes the combo's selection as the mouse moves.
class CHistoryCombo::CListKeys final : public QObject {
 public:
  CListKeys(QObject* list, CHistoryCombo& owner) : QObject(list), owner_(owner) {}

 protected:
  // A mouse move returns false so that the list still handles it; Delete returns true and goes no
  // further.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      owner_.SelectUnderMouse(static_cast<QMouseEvent*>(event)->position().toPoint());
      return false;
    }
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
    owner_.DeleteHighlighted();
    return true;
  }

 private:
  CHistoryCombo& owner_;
};

CHistoryCombo::CHistoryCombo(IProfileValues* profile)
    : profile_(profile != nullptr ? profile : &GetAppProfileValues()) {}

CHistoryCombo::~CHistoryCombo() { Unhook(); }

void CHistoryCombo::PreSubclassWindow() {
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr || combo->view() == nullptr) return;
  auto* keys = new CListKeys(combo->view(), *this);
  // Key presses reach the view and mouse moves its viewport, so the one filter sits on both.
  // Positions are then in viewport coordinates, as indexAt expects.
  combo->view()->installEventFilter(keys);
  combo->view()->viewport()->installEventFilter(keys);
  keys_ = keys;
}

void CHistoryCombo::OnDestroy() { Unhook(); }

// The filter holds a reference to this object and must not outlive it. If the list went first and
// took its child along, the QPointer is null and the delete does nothing, so a second call does no
// harm.
void CHistoryCombo::Unhook() {
  delete keys_.data();
  keys_ = nullptr;
}

bool CHistoryCombo::IsFitEntry(const std::string& text) {
  if (text.empty() || text.size() > kMaxEntryBytes) return false;
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of a letter such as ë would be negative and pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return !control && IsValidUtf8(text);
}

// Two digits are only the least width: index 7 gives "Name07", index 100 "Name100".
std::string CHistoryCombo::ValueName(int index) const { return Platform::Format("%s%02d", prefix_.c_str(), index); }

// Adds to the entries already in the combo and does not clear them, so a second Load brings in
// only what is new.
void CHistoryCombo::Load(const std::string& section, const std::string& prefix) {
  ZORV_TRACE("%s", "CHistoryCombo::Load");
  ZORV_TRACE_SCOPE();
  section_ = section;
  prefix_ = prefix;
  CComboBox combo(GetId());
  // A damaged or edited profile cannot make the window read without end.
  const int count = std::clamp(profile_->GetProfileInt(section_, "Count", 0), 0, kMaxStoredEntries);
  for (int i = 0; i < count; ++i) {
    const std::string entry = profile_->GetProfileString(section_, ValueName(i), std::string());
    if (!IsFitEntry(entry)) {
      // An empty or absent value is passed over silently; the trace names the index and not the
      // text.
      if (!entry.empty()) ZORV_TRACE("CHistoryCombo::Load - entry %d of %s skipped", i, section_.c_str());
      continue;
    }
    if (FindEntry(entry) < 0) combo.AddString(entry);
  }
}

void CHistoryCombo::Save() {
  // Before Load there is no section to write to, so the profile stays untouched.
  if (section_.empty()) return;
  const std::vector<std::string> entries = GetEntries();
  profile_->WriteProfileInt(section_, "Count", static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    profile_->WriteProfileString(section_, ValueName(static_cast<int>(i)), entries[i]);
  }
}

bool CHistoryCombo::AddToHistory(const std::string& text) {
  if (text.empty()) return false;
  if (!IsFitEntry(text)) {
    ZORV_TRACE("CHistoryCombo::AddToHistory - a text of %zu bytes is no entry", text.size());
    return false;
  }
  CComboBox combo(GetId());
  // The old entry goes before the new one is put in, since a later search would find the new one
  // at index 0. The latest spelling wins: "a" added to "b", "A" gives "a", "b".
  if (const int found = FindEntry(text); found >= 0) combo.DeleteString(found);
  combo.InsertString(0, text);
  while (combo.GetCount() > maximum_) combo.DeleteString(maximum_);
  combo.SetCurSel(0);
  Save();
  return true;
}

void CHistoryCombo::RemoveFromHistory(const std::string& text) {
  if (const int found = FindEntry(text); found >= 0) CComboBox(GetId()).DeleteString(found);
  Save();
}

// The first match from the top, or -1. Load, AddToHistory and RemoveFromHistory rely on it to keep
// entries unique.
int CHistoryCombo::FindEntry(const std::string& text) const {
  const CComboBox combo(GetId());
  const int count = combo.GetCount();
  for (int i = 0; i < count; ++i) {
    if (Platform::EqualsNoCase(combo.GetItemText(i), text)) return i;
  }
  return -1;
}

void CHistoryCombo::GetStrings(std::vector<std::string>& strings) const {
  ZORV_TRACE("%s", "CHistoryCombo::GetStrings");
  ZORV_TRACE_SCOPE();
  // Appends to what the caller's vector already holds; GetEntries returns a copy, so its texts can
  // be moved out.
  for (std::string& entry : GetEntries()) strings.push_back(std::move(entry));
}

std::vector<std::string> CHistoryCombo::GetEntries() const {
  std::vector<std::string> entries;
  const CComboBox combo(GetId());
  const int count = combo.GetCount();
  for (int i = 0; i < count; ++i) entries.push_back(combo.GetItemText(i));
  return entries;
}

std::string CHistoryCombo::GetNewest() const {
  const CComboBox combo(GetId());
  return combo.GetCount() > 0 ? combo.GetItemText(0) : std::string();
}

// With a maximum of 0, AddToHistory would delete the entry it had just inserted.
void CHistoryCombo::SetMaxHistory(int maximum) { maximum_ = std::max(1, maximum); }

void CHistoryCombo::SelectUnderMouse(QPoint point) {
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr || combo->view() == nullptr || !combo->view()->isVisible()) return;
  const QModelIndex index = combo->view()->indexAt(point);
  // Quietly, as a program's choice: the parent hears of the user's pick only.
  if (index.isValid() && index.row() != combo->currentIndex()) combo->setCurrentIndex(index.row());
}

void CHistoryCombo::DeleteHighlighted() {
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr || combo->view() == nullptr) return;
  // The row highlighted in the list, which can differ from the combo's selection; it is -1 when
  // nothing is highlighted.
  const int row = combo->view()->currentIndex().row();
  if (row < 0 || row >= combo->count()) return;
  combo->removeItem(row);
  Save();
}

}  // namespace Zorv::Ui
