// The connection pool of database access v1: a table of identifiers, each
// with a client and the client's context, and three notifications that
// reach the client of an identifier. The service (Dbs.h) owns it and calls
// its start and stop hooks; nothing in the framework registers with it yet,
// so it stays empty.
//
// Guarded by the framework lock: every operation is called with it held.
#pragma once

#include <cstdint>
#include <map>

namespace Zorv::Ng::Database::Dbs {

// What a registered client hears, each with its context and identifier.
class IDbsPoolClient {
 public:
  virtual void OnPoolFirst(uintptr_t context, uint32_t identifier) = 0;
  virtual void OnPoolSecond(uintptr_t context, uint32_t identifier) = 0;
  virtual void OnPoolThird(uintptr_t context, uint32_t identifier) = 0;

 protected:
  ~IDbsPoolClient() = default;
};

class CConnectionPool {
 public:
  static CConnectionPool& GetInstance();

  // The service's start and stop hooks: nothing to start or stop.
  void Start() {}
  void Stop() {}

  void Register(uint32_t identifier, IDbsPoolClient* client, uintptr_t context);
  void Unregister(uint32_t identifier);
  // Each calls the matching operation of the identifier's client; an
  // unknown identifier or one without a client is ignored.
  void NotifyFirst(uint32_t identifier);
  void NotifySecond(uint32_t identifier);
  void NotifyThird(uint32_t identifier);

 private:
  struct TEntry {
    IDbsPoolClient* client = nullptr;
    uintptr_t context = 0;
  };
  const TEntry* Find(uint32_t identifier) const;

  std::map<uint32_t, TEntry> entries_;
};

}  // namespace Zorv::Ng::Database::Dbs
