/*
 * Checks that installing the database services fills both service slots and gives the
 * configuration object the store it needs for the database kind.
 */
#include "framework/database/DatabaseServices.h"

#include <gtest/gtest.h>

#include "framework/config/Configuration.h"

namespace Zorv::Ng::Database {
namespace {

TEST(DatabaseServicesTest, InstallingPlugsInBothGenerationsAndTheDatabaseConfigurationStore) {
  Configuration::CConfiguration& configuration = Configuration::CConfiguration::GetInstance();
  Configuration::CConfiguration::SIdentity identity;
  identity.kind = Configuration::CConfiguration::kKindDatabase;
  identity.connectionParameters = {{"datasource", "nowhere"}, {"scheme", "zorv"}};
  // Has to come before the install: the configuration object is shared by the whole process and
  // keeps the store it is given.
  EXPECT_FALSE(configuration.Init(identity));
  EXPECT_EQ(configuration.GetErrorText(), "the database store is not available");

  SFrameworkServices services;
  InstallDatabaseServices(services);
  EXPECT_NE(services.databaseV1, nullptr);
  EXPECT_NE(services.databaseV2Pool, nullptr);
  EXPECT_TRUE(configuration.Init(identity)) << configuration.GetErrorText();
}

}  // namespace
}  // namespace Zorv::Ng::Database
