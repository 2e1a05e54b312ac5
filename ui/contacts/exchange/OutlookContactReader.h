// The mail client's contact reader: copies the contacts of the user's
// address book into tagged records (ImportRecords.h) on a thread of its
// own and tells a window once at the end of every run (also a failed or
// stopped one): message, wParam = the state (1: at least one record, 2:
// none), payload = the records (std::vector<std::string>).
//
// The address book is the desktop's (its address-book service, when
// HasAddressBook says one is there) or else a vCard file the user chose: an
// export of the desktop's address book or of another mail program (folded
// lines and TYPE parameters are read). Each contact with an e-mail address
// or a number becomes a record, carrying its first five numbers; one with
// neither is counted as invalid.
//
//   COutlookContactReader reader(bus);
//   std::string why;
//   reader.Start(mainWindow, kWmApp + 13,
//                COutlookContactReader::HasAddressBook(why) ? "" : "/home/anna/contacts.vcf");
//   ...  // the window receives the state and the records
//   std::string message, caption;
//   reader.GetStatusText(message, caption);  // "Count(2) Invalid(0), ", "Outlook Contacts"
//
// The status text is a one-digit code, ';', a message, ';', a caption:
// 0 done, 1 the desktop's address-book service did not answer, 2 the
// address book can't be opened (no default one, no such file), 6 it could
// not be read (corrupt: too many cards, a line too long; the service's
// reason), 7 no contacts found.
//
// Threads: Start, Stop and GetStatusText on the owner's thread; the worker
// posts on the bus. A run stops within one card when asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "platform/Event.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/Thread.h"

namespace Zorv::Contacts {

class COutlookContactReader {
 public:
  static constexpr int32_t kStateRecords = 1;
  static constexpr int32_t kStateNone = 2;
  // The limits of one address book.
  static constexpr int kMaxCards = 2500;
  static constexpr size_t kMaxBytes = 16 * 1024 * 1024;

  explicit COutlookContactReader(Engine::INotificationBus& bus);
  ~COutlookContactReader();
  COutlookContactReader(const COutlookContactReader&) = delete;
  COutlookContactReader& operator=(const COutlookContactReader&) = delete;

  // Whether the desktop's address-book service is there to be read (a
  // quick look that starts nothing); `why` tells what is missing.
  static bool HasAddressBook(std::string& why);

  // Stops a running read, then reads the vCard file at `path`, or the
  // desktop's address book when `path` is empty.
  void Start(Engine::WindowId window, uint32_t message, const std::string& path);
  void Stop();
  // The message and caption of the last run's status text (waits for a
  // running read); unchanged when there is none.
  void GetStatusText(std::string& message, std::string& caption);
  // The whole status text, code first.
  std::string StatusText();

 private:
  void Run(Engine::WindowId window, uint32_t message, std::string path);
  // The run's parts; the lock is held.
  void ReadFile(const std::string& path, std::vector<std::string>& records);
  void ReadAddressBook(std::vector<std::string>& records);

  Engine::INotificationBus& bus_;
  std::mutex lock_;          // held by the worker for its whole run
  std::string statusText_;   // guarded by lock_
  int32_t state_ = kStateNone;
  Platform::CEvent stop_{Platform::CEvent::EReset::Manual};
  std::unique_ptr<Platform::CThread> thread_;  // owner's thread
  Platform::CDesktopAddressBook book_;          // read by the worker, stopped by the owner
};

}  // namespace Zorv::Contacts
