// The options a client sets before it starts the framework
// (CZorv::InitZorvFramework): public members written directly, read by the
// start. The softphone client switches the splash, the management-service
// and local-agent connections, the duplicate-instance guard and the version
// check off, and names the application after its product:
//
//   CFrameworkOptions& options = GetFrameworkOptions();
//   options.showSplash = 0;
//   options.connectManagementService = 0;
//   options.unusedFlag = 0;
//   options.connectLocalAgent = 0;
//   options.skipDuplicateInstanceGuard = 1;
//   options.skipVersionCheck = 1;
//   options.applicationName = productName;
//
// Written by the client's main thread before the start, read afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng {

struct CFrameworkOptions {
  // The splash window shows the start's progress lines; 0 drops them.
  uint8_t showSplash = 1;
  // Start connects to the management service and reads the distribution
  // settings; with 0 the item operations refuse every request.
  uint8_t connectManagementService = 1;
  // Read by nothing; the client clears it.
  uint8_t unusedFlag = 1;
  // The local-agent connection is initialised and used; with 0 its
  // initialisation and every send succeed at once without doing anything.
  uint8_t connectLocalAgent = 1;
  // With 1 the duplicate-instance guard neither takes its lock nor waits.
  uint8_t skipDuplicateInstanceGuard = 0;
  // Replaces the executable's file name as the application name when set.
  std::string applicationName;
  // With 1 the version-server client is neither started nor exited.
  uint8_t skipVersionCheck = 0;
  // With skipVersionCheck 0: Start initialises the version-server client...
  uint8_t startVersionServer = 1;
  // ...and waits for its verdict.
  uint8_t waitForVersionVerdict = 0;
  // Sent by the version-server client in its request.
  std::string versionCheckText;
};

// The process-wide options, constructed on first use. The framework object
// fetches them first, so they are the last of the framework's objects to be
// destroyed at exit.
CFrameworkOptions& GetFrameworkOptions();

}  // namespace Zorv::Ng
