/*
 * Hands out 32-bit numbers for objects and finds the objects again until the numbers are released.
 * The table operations run under the table's own lock, while the log line and the status message
 * for an unknown number follow after it is dropped. The table stores bare pointers and does not
 * keep objects alive, so an owner must release its number before the object goes away.
 */
#include "framework/SystemReferences.h"

#include <mutex>
#include <vector>

#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Ng {

namespace {

// Entered with no object so that it is never handed out.
constexpr uint32_t kReservedReference = 1;

}  // namespace

CSystemReferenceTable& CSystemReferenceTable::GetInstance() {
  static CSystemReferenceTable table;
  return table;
}

CSystemReferenceTable::CSystemReferenceTable() : table_(kMemDbsUniqueReplace, "") {}

void CSystemReferenceTable::Init() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  nextReference_ = 2;
  table_.InsertAtTail(kReservedReference, nullptr);
}

void CSystemReferenceTable::Exit() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  table_.Remove(kReservedReference);
  // The numbers are collected first, so the table does not change while it is being walked.
  std::vector<uint32_t> references;
  uint32_t reference = 0;
  void* object = nullptr;
  for (bool ok = table_.GetFirst(reference, object); ok; ok = table_.FindNext(reference, object)) {
    references.push_back(reference);
  }
  for (uint32_t each : references) table_.Remove(each);
}

void CSystemReferenceTable::Advance() {
  // 0 means "none" and 1 is reserved, also after a wrap and before Init.
  do {
    // After 4294967295 the counter wraps to 0, passes 1 and stops at 2.
    ++nextReference_;
  } while (nextReference_ <= kReservedReference);
}

uint32_t CSystemReferenceTable::Add(void* object) {
  std::lock_guard<Platform::CMutex> hold(lock_);
  // The next number can still be in use after a wrap, or when Init set the counter back to 2 while
  // 2 was taken. Skipping such numbers keeps one number from standing for two objects.
  void* present = nullptr;
  while (nextReference_ <= kReservedReference || table_.Find(nextReference_, present)) Advance();
  const uint32_t reference = nextReference_;
  table_.InsertAtTail(reference, object);
  Advance();
  return reference;
}

void* CSystemReferenceTable::Fetch(uint32_t reference) {
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    void* object = nullptr;
    // A known number returns here even if its object is null, so fetching the reserved 1 yields
    // null without a log line.
    if (table_.Find(reference, object)) return object;
  }
  ZORV_LOG("The application tried to fetch non existing system reference %u(hex:%x) (program logic error)",
           reference, reference);
  return nullptr;
}

bool CSystemReferenceTable::Release(uint32_t reference) {
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    if (table_.Remove(reference)) return true;
  }
  ZORV_TRACE("CSystemReferenceTable::Release - unknown reference %u", reference);
  // Loaded once, so the test and the call use the same pointer even if the sink is changed
  // meanwhile.
  if (ISystemReferenceStatus* sink = statusSink_.load()) {
    const std::string text = Platform::Format(
        "The application tried to destroy system reference %u more than once (program logic error)", reference);
    sink->SendSystemReferenceStatus(kSystemReferenceStatusNumber, kSystemReferenceStatusType,
                                           kSystemReferenceTextField, text.c_str());
  }
  return false;
}

int CSystemReferenceTable::GetCount() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  return table_.GetCount();
}

uint32_t AddSystemReference(void* object) { return CSystemReferenceTable::GetInstance().Add(object); }

void* FetchSystemReference(uint32_t reference) { return CSystemReferenceTable::GetInstance().Fetch(reference); }

bool ReleaseSystemReference(uint32_t reference) { return CSystemReferenceTable::GetInstance().Release(reference); }

}  // namespace Zorv::Ng
