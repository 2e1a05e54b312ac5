// What a query is given to name where it runs: a pool, or a transaction
// (whose connection it then uses).
#pragma once

namespace Zorv::Ng::DbsV2::ConnectionPool::Private {

class IDbsV2Reference {
 public:
  virtual bool IsTransaction() const = 0;
  // Writes the reference's state to the trace.
  virtual void DumpState() = 0;

 protected:
  ~IDbsV2Reference() = default;
};

}  // namespace Zorv::Ng::DbsV2::ConnectionPool::Private
