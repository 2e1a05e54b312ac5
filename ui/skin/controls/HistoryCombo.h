// CHistoryCombo: a combo box whose entries are what the user typed before,
// newest first, kept in the application's profile: the logon views' user
// names (section "Usernames", prefix "Name"), the main window's dialled
// numbers (section "CallHistory\<user>", prefix "Call_"). The skinned combo
// boxes (CSkinCombo, CSkinComboV2) are history combos too.
//
//   CHistoryCombo names;
//   names.SubclassItem(1023, GetId());
//   names.Load("Usernames", "Name");      // "Count", "Name00", "Name01", ...
//   names.AddToHistory("anna");           // on top, saved at once
//
// The profile holds "Count" and one text per entry named by the prefix and
// the index in at least two digits ("%s%02d"). Entries are unique without
// regard to the case of ASCII letters: adding one moves it to the top, and
// beyond the maximum (10 unless set) the oldest go. Every change writes the
// whole list back; values left beyond "Count" by a longer earlier list stay
// and are never read. While the list is dropped, the entry under the mouse
// becomes the selection, and Delete removes the entry under the highlight. Texts that are no fit entry (longer than
// kMaxEntryBytes, with control characters or broken UTF-8) are refused on
// adding and skipped on loading, and at most kMaxStoredEntries are read.
//
// The profile is the application's (platform registry below the
// application's key) unless another is given. GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <string>
#include <vector>

#include "phone/numbers/NumberHistory.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

// The application's profile (framework/util/RegistryHelpers.h) as the
// histories read and write it.
IProfileValues& GetAppProfileValues();

class CHistoryCombo : public CWindow {
 public:
  static constexpr int kDefaultMaxHistory = 10;
  static constexpr int kMaxStoredEntries = 100;
  static constexpr size_t kMaxEntryBytes = 1024;

  // `profile` (not owned) null: the application's.
  explicit CHistoryCombo(IProfileValues* profile = nullptr);
  ~CHistoryCombo() override;

  void Load(const std::string& section, const std::string& prefix);
  // Nothing before Load.
  void Save();
  // False, and nothing written, for an empty text or one that is no fit
  // entry.
  bool AddToHistory(const std::string& text);
  void RemoveFromHistory(const std::string& text);
  int FindEntry(const std::string& text) const;
  void GetStrings(std::vector<std::string>& strings) const;
  std::vector<std::string> GetEntries() const;
  std::string GetNewest() const;
  // Takes effect with the next AddToHistory; at least 1.
  void SetMaxHistory(int maximum);
  int GetMaxHistory() const { return maximum_; }
  const std::string& GetSection() const { return section_; }

  static bool IsFitEntry(const std::string& text);

 protected:
  void PreSubclassWindow() override;
  void OnDestroy() override;

 private:
  class CListKeys;
  std::string ValueName(int index) const;
  void DeleteHighlighted();
  void SelectUnderMouse(QPoint point);
  void Unhook();

  IProfileValues* profile_;
  std::string section_;
  std::string prefix_;
  int maximum_ = kDefaultMaxHistory;
  QPointer<QObject> keys_;  // a child of the drop-down list, goes with it
};

}  // namespace Zorv::Ui
