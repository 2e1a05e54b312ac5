// System references: 32-bit numbers that stand for framework objects.
//
// An object that other threads or later callbacks must find again (a DNS
// request, a connection) registers itself and hands out the number instead
// of its address. Whoever holds the number asks the table for the object and
// learns safely whether it still exists:
//
//   request->reference_ = AddSystemReference(request);   // constructor
//   ...
//   if (auto* request = static_cast<CDnsRequest*>(FetchSystemReference(reference))) ...
//   ReleaseSystemReference(reference_);                   // destructor
//
// Numbers 0 and 1 are never handed out, so 0 can mean "none"; numbers are
// not reused until the counter wraps. The framework start initialises the
// table and its exit removes what is left.
//
// Safe from any thread: the table has its own lock (a leaf lock, taken
// after the framework lock when both are held; nothing is called while it
// is held).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/tables/MemDbs.h"
#include "platform/Mutex.h"

namespace Zorv::Ng {

// Told when an unknown reference is released (a program logic error), to
// send the status message to the local agent. Called without the table's
// lock.
class ISystemReferenceStatus {
 public:
  virtual ~ISystemReferenceStatus() = default;
  // Status number 1750, type 3 (unattended), text field 1043.
  virtual void SendSystemReferenceStatus(uint32_t statusNumber, uint32_t type, uint32_t textField,
                                         const char* text) = 0;
};

inline constexpr uint32_t kSystemReferenceStatusNumber = 1750;
inline constexpr uint32_t kSystemReferenceStatusType = 3;
inline constexpr uint32_t kSystemReferenceTextField = 1043;

class CSystemReferenceTable {
 public:
  static CSystemReferenceTable& GetInstance();

  // Tests build their own.
  CSystemReferenceTable();
  CSystemReferenceTable(const CSystemReferenceTable&) = delete;
  CSystemReferenceTable& operator=(const CSystemReferenceTable&) = delete;

  // The next number is 2; 1 is entered with no object, so it is never
  // handed out while the table is in use.
  void Init();
  // Removes every reference, 1 first.
  void Exit();

  uint32_t Add(void* object);
  // The object, or null (with a log line) when the number is unknown.
  void* Fetch(uint32_t reference);
  // False (and the status message) when the number is unknown.
  bool Release(uint32_t reference);

  int GetCount();
  // nullptr: nothing is sent (as with the client's options).
  void SetStatusSink(ISystemReferenceStatus* sink) { statusSink_.store(sink); }

 private:
  void Advance();

  Platform::CMutex lock_;
  CMemDbs<CMemDbsUInt, void*> table_;  // guarded by lock_
  uint32_t nextReference_ = 2;         // guarded by lock_
  std::atomic<ISystemReferenceStatus*> statusSink_{nullptr};
};

// The process-wide table's operations.
uint32_t AddSystemReference(void* object);
void* FetchSystemReference(uint32_t reference);
bool ReleaseSystemReference(uint32_t reference);

}  // namespace Zorv::Ng
