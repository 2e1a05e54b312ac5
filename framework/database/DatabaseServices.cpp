#include "framework/database/DatabaseServices.h"

#include "framework/database/Dbs.h"
#include "framework/database/DbsV2Pool.h"
#include "framework/database/PhysicalStoreDb2.h"

namespace Zorv::Ng::Database {

namespace {

// Version 1: opened connections end at the exit; their threads finish
// what they were doing and go.
class CDbsService final : public IFrameworkService {
 public:
  bool Init() override { return Dbs::CDbs::GetInstance().Init(); }
  bool Start() override { return true; }
  void Exit() override { Dbs::CDbs::GetInstance().Stop(); }
};

// Version 2: the pools follow their configuration from the initialisation
// on; the exit ends the subscription and closes every pool.
class CDbsV2PoolService final : public IFrameworkService {
 public:
  bool Init() override { return Pools().Start(); }
  bool Start() override { return true; }
  void Exit() override { Pools().Stop(); }

 private:
  static DbsV2::ConnectionPool::Private::CConnectionPoolImplementation& Pools() {
    return static_cast<DbsV2::ConnectionPool::Private::CConnectionPoolImplementation&>(
        DbsV2::ConnectionPool::GetInstance());
  }
};

}  // namespace

void InstallDatabaseServices(SFrameworkServices& services) {
  static CDbsService databaseV1;
  static CDbsV2PoolService databaseV2Pool;
  // Built after the services it uses, so it goes before them.
  static Configuration::CPhysicalStoreDb2 configurationStore;
  services.databaseV1 = &databaseV1;
  services.databaseV2Pool = &databaseV2Pool;
  Configuration::CConfiguration::GetInstance().SetDatabaseStore(&configurationStore);
}

}  // namespace Zorv::Ng::Database
