// The status reports of the database access to the local agent: numbers,
// types and field identifiers, and the one call that sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Database {

// Status numbers.
inline constexpr uint32_t kStatusConnect = 1002;      // a connect's outcome; no connection for a pool
inline constexpr uint32_t kStatusQueryFailed = 1029;  // a query that failed, or found no connection
inline constexpr uint32_t kStatusDbsTimeout = 1571;   // a v1 connection that did not answer in time

// Field identifiers.
// The data source, or for a failed query the pool's name.
inline constexpr uint32_t kFieldDataSource = 1012;
inline constexpr uint32_t kFieldUserName = 1013;
inline constexpr uint32_t kFieldSqlState = 1014;
inline constexpr uint32_t kFieldReason = 1043;
inline constexpr uint32_t kFieldSqlText = 1133;
inline constexpr uint32_t kFieldQueryDataSource = 1429;
inline constexpr uint32_t kFieldErrorText = 1460;
inline constexpr uint32_t kFieldPoolName = 1607;

enum class EStatusType : uint32_t { kOk = 1, kError = 2, kUnattended = 3 };

struct TStatusField {
  uint32_t id = 0;
  std::string text;
  bool key = false;
};

// Sends one report, with no concerning text and the default caller values.
// Called with the framework lock held.
void SendDatabaseStatus(uint32_t number, EStatusType type, const std::vector<TStatusField>& fields);

// Sees every report before it is sent (tests); guarded by the framework lock.
class IDatabaseStatusObserver {
 public:
  virtual void OnDatabaseStatus(uint32_t number, EStatusType type, const std::vector<TStatusField>& fields) = 0;

 protected:
  ~IDatabaseStatusObserver() = default;
};
void SetDatabaseStatusObserver(IDatabaseStatusObserver* observer);

}  // namespace Zorv::Ng::Database
