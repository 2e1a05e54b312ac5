/*
 * Keeps a table from identifier to client and context, and passes each notification on to the
 * client it finds there, doing nothing when there is none.
 */
#include "framework/database/DbsConnectionPool.h"

namespace Zorv::Ng::Database::Dbs {

CConnectionPool& CConnectionPool::GetInstance() {
  static CConnectionPool pool;
  return pool;
}

void CConnectionPool::Register(uint32_t identifier, IDbsPoolClient* client, uintptr_t context) {
  // Registering an identifier again replaces its client and context.
  entries_[identifier] = {client, context};
}

void CConnectionPool::Unregister(uint32_t identifier) { entries_.erase(identifier); }

const CConnectionPool::TEntry* CConnectionPool::Find(uint32_t identifier) const {
  const auto found = entries_.find(identifier);
  // An entry registered with a null client counts as missing, so the Notify methods can call
  // through the client without a check.
  return found != entries_.end() && found->second.client ? &found->second : nullptr;
}

void CConnectionPool::NotifyFirst(uint32_t identifier) {
  if (const TEntry* entry = Find(identifier)) entry->client->OnPoolFirst(entry->context, identifier);
}

void CConnectionPool::NotifySecond(uint32_t identifier) {
  if (const TEntry* entry = Find(identifier)) entry->client->OnPoolSecond(entry->context, identifier);
}

void CConnectionPool::NotifyThird(uint32_t identifier) {
  if (const TEntry* entry = Find(identifier)) entry->client->OnPoolThird(entry->context, identifier);
}

}  // namespace Zorv::Ng::Database::Dbs
