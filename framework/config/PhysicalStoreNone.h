// The empty physical store: keeps nothing and answers every request done at
// once, so no completion ever follows and the configuration store holds only
// what other parts put into it. The configuration kinds without persistence
// (0 and 1, as in the client) use it. Stateless; safe from any thread.
#pragma once

#include "framework/config/PhysicalStore.h"

namespace Zorv::Ng::Configuration {

class CPhysicalStoreNone final : public CPhysicalStore {
 public:
  uint32_t LoadConfiguration(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t WriteValue(const std::string&, const std::string&, const CConfigurationValue&, IPhysicalStore*,
                      TRequestContext*, bool) override {
    return kDone;
  }
  uint32_t RemoveValue(const std::string&, const std::string&, IPhysicalStore*, TRequestContext*, bool) override {
    return kDone;
  }
  uint32_t CommitWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t ReloadConfiguration(IPhysicalStore*, TRequestContext*) override { return kDone; }
};

}  // namespace Zorv::Ng::Configuration
