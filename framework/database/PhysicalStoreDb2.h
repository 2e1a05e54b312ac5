// The database store: the framework's configuration kept in one table of a
// database, CONFIG of a configured schema, reached through database access
// version 1 (Dbs.h).
//
// The configuration object (framework/config/Configuration.h) uses it for
// the database configuration kinds: it sets the connection parameters,
// hands the store to the configuration store and asks for the load at the
// framework start. A load opens the connection and reads the whole table in
// blocks of 5000 rows into the configuration store. Writes and removals
// are queued and run one at a time, each write as an INSERT that falls back
// to an UPDATE when the row exists; one that carries the last-one flag ends
// a batch, and the store then waits for CommitWrites or RollbackWrites
// before it runs the next. The connection runs in autocommit, so each
// statement holds on its own and the commit or rollback ends the batch.
//
// The table, one row per value:
//
//   CREATE TABLE <schema>.CONFIG (KEY VARCHAR(500) NOT NULL, VALUE VARCHAR(100) NOT NULL,
//     DATATYPE SMALLINT NOT NULL, INTEGER INTEGER, STRING VARCHAR(1024), ENCRYPTED SMALLINT,
//     PRIMARY KEY (KEY, VALUE))
//
// DATATYPE is 1 for a number (in INTEGER; STRING written empty) and 2 for a
// text (in STRING; INTEGER written 0); ENCRYPTED is 1 for a text kept
// enciphered, which the store keeps as it is.
//
// Values are never put into the statements' text: every key path, value
// name and value is a bound parameter, so each comes back exactly as it was
// written. The schema, which must be named in the text, is accepted only
// as a plain identifier (letters, digits, underscores; not a digit first);
// with any other the store refuses every request.
//
// Every request answered kPending is reported exactly once. A failure of
// the database (or a result a step does not expect) fails the request in
// progress and every queued one ("Cancelling connection...") and closes
// the connection; the next load or ReloadConfiguration opens a new one.
//
// Threads: every operation takes the framework lock; the database results
// arrive on the connection's thread with it held, and so are the
// completions reported.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/config/Configuration.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/database/Dbs.h"

namespace Zorv::Ng::Configuration {

// Whether `name` may stand in a statement as a schema or table name.
bool IsSqlIdentifier(const std::string& name);

class CPhysicalStoreDb2 final : public CDatabasePhysicalStore, public Database::Dbs::IDbs {
 public:
  static constexpr uint32_t kRowsPerBlock = 5000;
  // The widest texts a row holds, in bytes; longer ones are refused.
  static constexpr size_t kMaxKeyPath = 500;
  static constexpr size_t kMaxValueName = 100;
  static constexpr size_t kMaxText = 1024;

  // The states, for the trace and for tests.
  enum EState : uint32_t {
    eClosed = 0,
    eOpeningForLoad = 1,
    eOpeningForWrites = 2,
    eReady = 3,
    eSelecting = 4,
    eInserting = 5,
    eUpdating = 6,
    eDeleting = 7,
    eWaitingForCommit = 8,
    eRollingBack = 9,
    eCommitting = 10,
  };
  static const char* StateName(uint32_t state);

  // Tests build their own on services of their own (null: the process-wide
  // ones). The service must outlive the store.
  explicit CPhysicalStoreDb2(Database::Dbs::CDbs* dbs = nullptr, CConfigurationStore* store = nullptr);
  // Closes the connection. Destroy it only when no request is pending.
  ~CPhysicalStoreDb2();
  CPhysicalStoreDb2(const CPhysicalStoreDb2&) = delete;
  CPhysicalStoreDb2& operator=(const CPhysicalStoreDb2&) = delete;

  void SetConnectionParameters(const std::string& dataSource, const std::string& userName, const std::string& password,
                               const std::string& schema) override;

  uint32_t LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) override;
  uint32_t WriteValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value,
                      IPhysicalStore* sink, TRequestContext* context, bool lastOne) override;
  uint32_t RemoveValue(const std::string& keyPath, const std::string& valueName, IPhysicalStore* sink,
                       TRequestContext* context, bool lastOne) override;
  uint32_t CommitWrites(IPhysicalStore* sink, TRequestContext* context) override;
  uint32_t RollbackWrites(IPhysicalStore* sink, TRequestContext* context) override;
  // Opens the connection when it is closed; reads nothing.
  uint32_t ReloadConfiguration(IPhysicalStore* sink, TRequestContext* context) override;

  void OnDbsResult(uintptr_t cookie, uint32_t kind, SQLRETURN code, std::string sqlState, std::string errorText,
                   int32_t nativeError) override;

  uint32_t GetState() const;
  // The rows of each block the last load read, in order (for the trace and tests).
  std::vector<uint32_t> GetLoadBlocks() const;

 private:
  // One row of the load's buffer, bound row-wise, with an indicator per column.
  struct SConfigRow {
    char key[kMaxKeyPath + 1];
    SQLLEN keyIndicator;
    char valueName[kMaxValueName + 1];
    SQLLEN valueNameIndicator;
    SQLSMALLINT dataType;
    SQLLEN dataTypeIndicator;
    SQLINTEGER integer;
    SQLLEN integerIndicator;
    char text[kMaxText + 1];
    SQLLEN textIndicator;
    SQLSMALLINT encrypted;
    SQLLEN encryptedIndicator;
  };

  // Who is told the outcome of a request.
  struct SRequester {
    TRequestContext* context = nullptr;
    IPhysicalStore* sink = nullptr;
    bool lastOne = false;
  };

  // A queued write or removal.
  struct SRequest {
    SRequester requester;
    bool remove = false;
    std::string keyPath;
    std::string valueName;
    CConfigurationValue value;
  };

  // The load's buffer: a block of rows and the count of rows fetched.
  struct SLoadBuffers {
    SConfigRow rows[kRowsPerBlock];
    SQLULEN rowsFetched = 0;
  };

  // The values bound to the statements of one write or removal.
  struct SParameters {
    std::string keyPath;
    SQLLEN keyPathLength = 0;
    std::string valueName;
    SQLLEN valueNameLength = 0;
    SQLSMALLINT dataType = 0;
    SQLINTEGER integer = 0;
    std::string text;
    SQLLEN textLength = 0;
    SQLSMALLINT encrypted = 0;
  };

  struct SCompletion {
    SRequester requester;
    bool success = false;
    std::string text;
  };

  // The events of the state machine.
  enum EEvent : uint32_t {
    eEventLoad = 0,
    eEventReload = 1,
    eEventSuccess = 4,
    eEventNoData = 5,
    eEventError = 6,
    eEventTimeout = 7,
    eEventCommit = 8,
    eEventRollback = 9,
  };

  // A request of the common interface (load, reload, commit, rollback).
  uint32_t Request(EEvent event, IPhysicalStore* sink, TRequestContext* context);
  void Dispatch(EEvent event, const std::string& errorText);
  // Starts what a request of the common interface asks for in `state_`.
  void Begin(EEvent event);

  void Open();
  void StartSelect();
  void ProcessBlock();
  enum EStatement { eStatementInsert, eStatementUpdate, eStatementDelete };
  // Runs a statement of the request in progress on its parameters; false
  // when it could not be prepared.
  bool ExecuteStatement(EStatement statement);
  void ProcessQueue();
  // Why a queued request cannot be written, or empty.
  std::string Refusal(const SRequest& request) const;
  std::string Table() const { return schema_ + ".CONFIG"; }
  uintptr_t NextCookie() { return expectedCookie_ = ++lastCookie_; }

  // Reports the outcome of the request in progress; a failure also closes
  // the connection and fails every queued request. Then takes the next.
  void Complete(bool success, const std::string& text);
  // The same; with `intruder`, a request that came while another was in
  // progress, which fails after it.
  void Finish(bool success, const std::string& text, const SRequester* intruder);
  // Reports one request that is not the one in progress.
  void Report(const SRequester& requester, bool success, const std::string& text);
  void Deliver(std::vector<SCompletion>& completions);

  Database::Dbs::CDbs& dbs_;
  CConfigurationStore& store_;

  // Everything below is guarded by the framework lock.
  std::string dataSource_;
  std::string userName_;
  std::string password_;
  std::string schema_;
  uint32_t state_ = eClosed;
  Database::Dbs::TDbsHandle connection_ = Database::Dbs::kNoDbs;
  // The request in progress, when one is.
  std::optional<SRequester> current_;
  std::deque<SRequest> queue_;
  // The buffers bound to the statement in progress. The connection shares
  // their ownership (a statement may still run on it after the store has
  // closed it), so a request's parameters are new buffers each time, and a
  // load's rows are kept only for the loads on the same connection.
  std::shared_ptr<SParameters> parameters_;
  std::shared_ptr<SLoadBuffers> load_;
  std::vector<uint32_t> loadBlocks_;
  // Each database request carries a cookie of its own; only the result of
  // the one in progress counts.
  uintptr_t lastCookie_ = 0;
  uintptr_t expectedCookie_ = 0;
};

}  // namespace Zorv::Ng::Configuration
