// The database access in the framework start sequence: the program plugs
// both generations into the framework application's service slots
// (framework/FrameworkServices.h) before it starts the framework,
//
//   Database::InstallDatabaseServices(CFrameworkApplication::GetInstance().Services());
//
// after which the framework initialises them (version 1, then the version 2
// pools' subscription to their configuration) and stops them at its exit
// (the pools first). It also hands the database store (PhysicalStoreDb2.h)
// to the configuration object, which loads the configuration from it in
// the database configuration kinds. Called on the thread that starts the
// framework, before the start.
#pragma once

#include "framework/FrameworkServices.h"

namespace Zorv::Ng::Database {

void InstallDatabaseServices(SFrameworkServices& services);

}  // namespace Zorv::Ng::Database
