// The physical stores: where the framework's configuration persists.
//
// The configuration store (ConfigurationStore.h) keeps every value in
// memory; a physical store fills it when the configuration is loaded and
// receives the writes, deletes and batch ends that the configuration store
// forwards to it. CPhysicalStore is the interface of every physical store:
// the empty store (PhysicalStoreNone.h) and the stores that keep the
// configuration in the registry or in a database table, which the
// configuration object (Configuration.h) chooses from by the configuration
// kind.
//
// Every operation answers at once:
//   kDone     done; no completion follows, the caller keeps (and frees) the
//             request context;
//   kPending  the store keeps the request context and later reports exactly
//             one completion for it: sink->OnPhysicalStoreCompleted(context,
//             success, text, lastOne), with the framework lock held.
// The request context is the configuration store's own record; a physical
// store only keeps it and hands it back. The sink is the configuration
// store in every call (never null there; a store still checks it).
//
// While loading, a physical store puts each value into the configuration
// store with SetValue (and may remove one with DeleteValue).
//
// Threads: the operations are called on the framework's starting thread and
// under the framework lock by the management side; completions come on the
// store's own threads.
#pragma once

#include <cstdint>
#include <string>

#include "framework/config/ConfigurationValue.h"

namespace Zorv::Ng::Configuration {

// The configuration store's record of one forwarded request (opaque here).
struct TRequestContext;

// Where a physical store reports the completion of a pending request.
class IPhysicalStore {
 public:
  // `text` is a message for the requester ("Successfully loaded ...", an
  // error text, or empty); `lastOne` is the flag the write or delete carried.
  virtual void OnPhysicalStoreCompleted(TRequestContext* context, bool success, const std::string& text,
                                        bool lastOne) = 0;

 protected:
  ~IPhysicalStore() = default;
};

class CPhysicalStore {
 public:
  static constexpr uint32_t kDone = 0;
  static constexpr uint32_t kPending = 2;

  // Fills the configuration store with everything the physical store holds.
  virtual uint32_t LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) = 0;
  // Writes or removes one value; `lastOne` marks the last of a batch.
  virtual uint32_t WriteValue(const std::string& keyPath, const std::string& valueName,
                              const CConfigurationValue& value, IPhysicalStore* sink, TRequestContext* context,
                              bool lastOne) = 0;
  virtual uint32_t RemoveValue(const std::string& keyPath, const std::string& valueName, IPhysicalStore* sink,
                               TRequestContext* context, bool lastOne) = 0;
  // Ends a batch of writes and removals for good, or drops it.
  virtual uint32_t CommitWrites(IPhysicalStore* sink, TRequestContext* context) = 0;
  virtual uint32_t RollbackWrites(IPhysicalStore* sink, TRequestContext* context) = 0;
  // Prepares a later load again (a store that has nothing to prepare is done).
  virtual uint32_t ReloadConfiguration(IPhysicalStore*, TRequestContext*) { return kDone; }

 protected:
  // The stores are members of their owners and never deleted through this.
  ~CPhysicalStore() = default;
};

}  // namespace Zorv::Ng::Configuration
