// Backing the contact list up to a file and restoring it from one, in the
// two formats of ContactFileConverter.h ("vcf" and "cbk", chosen by the
// file's extension in any letter case). The main window owns one object;
// its "Backup Contacts to File..." and "Restore Contacts from File..."
// commands call Start. The export and the import each run on a thread of
// their own and end with exactly one notification to the window (message,
// wParam = the state code below, payload = the error text for codes 4 and 5
// when there is one). The import adds nothing itself: for every contact of
// the file that the list lacks it asks the engine to add it, with the same
// window and message, so the engine's answers (wParam = query id * 65536 +
// status, never below 65536) reach the same place.
//
//   CContactFileExchange exchange(host, bus);
//   exchange.Start(mainWindow, kWmApp + 17, CContactFileExchange::kImport, "/home/anna/anna.vcf", "vcf");
//   ...  // the window receives kImportAdded (or another code) once
//   exchange.Stop(CContactFileExchange::kImport);
//
// The import is paced (a short pause after each card) and capped (2500
// cards, 50 lines in a card, 64 KB in a line): a larger or malformed file
// stops with state 4 and the "File corrupt" text; what was sent before
// stays sent. A running worker stops within one line when asked (Stop, a
// new Start of the same kind, the destructor). An export writes a temporary
// file beside the target and renames it over the target only when every
// card was written: a failure leaves the old file and reports state 5.
//
// Threads: Start, Stop and the destructor on the owner's thread; the
// workers call the host (IContactExchangeHost) and post on the bus from
// their own threads. The state is guarded by the object's mutex, and the
// notification is posted under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "engine/contacts/ContactRecord.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "ui/contacts/exchange/ContactFileConverter.h"

namespace Zorv::Contacts {

// What the workers need from the engine and the main window. Called from
// the worker threads; each call takes the locks it needs itself.
class IContactExchangeHost {
 public:
  virtual bool IsLoggedOn() = 0;
  virtual std::string GetOwnUserName() = 0;
  // The user's own profile, the first card of a "vcf" backup; false when
  // there is none.
  virtual bool GetOwnProfile(CContactRecord& profile) = 0;
  // Whether the list holds a contact of the name (users of the service,
  // then phone contacts).
  virtual bool ContactExists(const std::string& userName) = 0;
  // The list in its table order, one copy at a time (address-book
  // contacts included; the export skips them).
  virtual bool GetFirstContact(CContactRecord& contact) = 0;
  virtual bool GetNextContact(CContactRecord& contact) = 0;
  // Asks the service to add the contact; its answer goes to the window.
  virtual bool AddContact(Engine::WindowId window, uint32_t message, const CContactRecord& contact) = 0;
  // "Failed opening file, error:%s" (translated) with the detail.
  virtual std::string FileErrorText(const std::string& detail) = 0;
  // The text for an import while not logged on.
  virtual std::string NotLoggedOnText() = 0;

 protected:
  ~IContactExchangeHost() = default;
};

class CContactFileExchange {
 public:
  // Operations of Start.
  static constexpr int kImport = 1;
  static constexpr int kExport = 2;
  // Stop's selection.
  static constexpr int kBoth = 0;

  // State codes, the notification's wParam.
  static constexpr uint32_t kImportNothingAdded = 0;
  static constexpr uint32_t kImportAdded = 1;
  static constexpr uint32_t kExportWritten = 3;
  static constexpr uint32_t kImportFailed = 4;
  static constexpr uint32_t kExportFailed = 5;

  // The limits of one import.
  static constexpr int kMaxCards = 2500;
  static constexpr int kMaxLinesInCard = 50;
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  // The pause after each card: the add requests go out paced.
  static constexpr uint32_t kCardPauseMs = 5;

  CContactFileExchange(IContactExchangeHost& host, Engine::INotificationBus& bus,
                       uint32_t cardPauseMs = kCardPauseMs);
  ~CContactFileExchange();
  CContactFileExchange(const CContactFileExchange&) = delete;
  CContactFileExchange& operator=(const CContactFileExchange&) = delete;

  // Starts the operation's worker (a running one of the same kind is
  // stopped first); any other operation does nothing.
  void Start(Engine::WindowId window, uint32_t message, int operation, const std::string& path,
             const std::string& extension);
  // Stops the selected workers (kBoth, kImport, kExport) and waits for
  // them; a worker stops within one line.
  void Stop(int which);

  // The text of the corrupt-file failure's detail.
  static constexpr const char* kCorruptDetail = "File corrupt";

 private:
  enum class EFormat { kNone, kVCard, kContactList };
  static EFormat FormatOf(const std::string& extension);

  void ImportWorker(Engine::WindowId window, uint32_t message, std::string path, EFormat format);
  void ExportWorker(Engine::WindowId window, uint32_t message, std::string path, EFormat format);
  void SetState(uint32_t& state, uint32_t value);
  void Notify(uint32_t& state, Engine::WindowId window, uint32_t message, const std::string* text);
  // The pause after a card; false when a stop is asked for meanwhile.
  bool Pause(Platform::CEvent& stop);

  IContactExchangeHost& host_;
  Engine::INotificationBus& bus_;
  const uint32_t cardPauseMs_;
  CContactFileConverter importConverter_;  // the import's readers
  const CContactFileConverter exportConverter_;

  // Each worker its own state, so that an import and an export that run
  // at the same time report their own ends.
  std::mutex lock_;
  uint32_t importState_ = 0;  // guarded by lock_
  uint32_t exportState_ = 0;  // guarded by lock_

  std::unique_ptr<Platform::CThread> importThread_, exportThread_;  // owner's thread
  Platform::CEvent stopImport_{Platform::CEvent::EReset::Manual};
  Platform::CEvent stopExport_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Contacts
