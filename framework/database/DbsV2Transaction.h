// A transaction of database v2 (DbsV2.h): bound to one connection of its
// pool from a successful begin until its commit or rollback (or longer, when
// the client keeps it open), in manual-commit mode meanwhile. A failed
// begin, commit or rollback, or a reconnect of its connection, makes it
// invalid; queries then find no connection through it.
//
// Guarded by the framework lock; its begin, commit and rollback run on the
// connection's thread.
#pragma once

#include <cstdint>
#include <string>

#include "framework/database/DbsV2.h"
#include "framework/database/DbsV2Reference.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Private {
class CDatabaseConnection;
}

namespace Transaction::Private {

class CTransactionInstance final : public PoolPrivate::IDbsV2Reference {
 public:
  CTransactionInstance(PoolPrivate::CDatabaseConnection& connection, uintptr_t clientValue)
      : connection_(connection), clientValue_(clientValue) {}

  bool IsTransaction() const override { return true; }
  void DumpState() override {}

  // On the connection's thread.
  void Begin(uint32_t attempt, bool& retry);
  void End(bool commit);

  PoolPrivate::CDatabaseConnection& Connection() { return connection_; }
  void SetCallback(ITransactionCallback* callback) { callback_ = callback; }
  bool IsValid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  bool KeptOpen() const { return keepOpen_; }
  const std::string& BeginErrorText() const { return errorText_; }
  const std::string& BeginSqlState() const { return sqlState_; }

 private:
  ITransactionCallback* callback_ = nullptr;
  PoolPrivate::CDatabaseConnection& connection_;
  const uintptr_t clientValue_;
  bool valid_ = true;
  bool keepOpen_ = false;
  std::string errorText_;
  std::string sqlState_;
};

}  // namespace Transaction::Private
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
