// The mail client's contact reader: copies the contacts of the user's
// address book into tagged records (ImportRecords.h) on a thread of its
// own and tells a window once at the end of every run (also a failed or
// stopped one): message, wParam = the state (1: at least one record, 2:
// none), payload = the records (std::vector<std::string>).
//
// On this desktop the address book is a vCard file: the user's export of
// the desktop's address book or of another mail program (folded lines and
// TYPE parameters are read). Each card with an e-mail address or a number
// becomes a record; a card with neither is counted as invalid.
//
//   COutlookContactReader reader(bus);
//   reader.Start(mainWindow, kWmApp + 13, "/home/anna/contacts.vcf");
//   ...  // the window receives the state and the records
//   std::string message, caption;
//   reader.GetStatusText(message, caption);  // "Count(2) Invalid(0), ", "Outlook Contacts"
//
// The status text is a one-digit code, ';', a message, ';', a caption:
// 0 done, 2 the address book can't be opened, 6 it could not be read
// (corrupt: too many cards, a line too long), 7 no contacts found.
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

  // Stops a running read, then reads the address book at `path`.
  void Start(Engine::WindowId window, uint32_t message, const std::string& path);
  void Stop();
  // The message and caption of the last run's status text (waits for a
  // running read); unchanged when there is none.
  void GetStatusText(std::string& message, std::string& caption);
  // The whole status text, code first.
  std::string StatusText();

 private:
  void Run(Engine::WindowId window, uint32_t message, std::string path);

  Engine::INotificationBus& bus_;
  std::mutex lock_;          // held by the worker for its whole run
  std::string statusText_;   // guarded by lock_
  int32_t state_ = kStateNone;
  Platform::CEvent stop_{Platform::CEvent::EReset::Manual};
  std::unique_ptr<Platform::CThread> thread_;  // owner's thread
};

}  // namespace Zorv::Contacts
