// CPhoneInfoList: the caller-id texts the user may send with a call or a
// click-to-call, and the one selected. The main window fills the list and
// selects from it; the start messages read the selection.
//
//   CPhoneInfoList::GetInstance().SetSelected("+31205550100");
//   std::string callerId = CPhoneInfoList::GetInstance().GetSelected();
//
// Threads: any; one mutex guards the list and the selection.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace Zorv::Calls {

class CPhoneInfoList {
 public:
  // The process-wide list, made on first use.
  static CPhoneInfoList& GetInstance();

  CPhoneInfoList() = default;
  CPhoneInfoList(const CPhoneInfoList&) = delete;
  CPhoneInfoList& operator=(const CPhoneInfoList&) = delete;

  void SetEntries(std::vector<std::string> entries);
  std::vector<std::string> GetEntries();
  void SetSelected(const std::string& text);
  std::string GetSelected();
  // The selection is the translated "presentation restricted" entry.
  bool IsPresentationRestricted();

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;  // guarded by mutex_
  std::string selected_;              // guarded by mutex_
};

}  // namespace Zorv::Calls
