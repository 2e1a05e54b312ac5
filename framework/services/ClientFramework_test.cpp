// The framework as the client starts it: with the client's options and the
// networking services installed, every step of the start and of the exit
// runs, each leaving its line in the trace, and the configuration comes up
// in its client form (no physical store, the machine's base path).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/LockUsageWatch.h"
#include "framework/Zorv.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/trace/TraceTestSupport.h"
#include "net/NetworkServices.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng {
namespace {

// The steps of the phases as the trace names them, in order.
std::vector<std::string> Steps() {
  std::vector<std::string> steps;
  for (const std::string& line : LogTrace::Testing::CTraceCapture::Lines()) {
    for (const char* phase : {"CFrameworkApplication::Init - ", "CFrameworkApplication::Start - ",
                              "CFrameworkApplication::Exit - "}) {
      const size_t at = line.find(phase);
      if (at != std::string::npos) steps.push_back(line.substr(at + std::string(phase).find("::") + 2));
    }
  }
  return steps;
}

TEST(ClientFramework, StartsAndStopsEveryServiceWithTheClientsOptions) {
  Platform::CTestTempFolder registry;
  Platform::SetRegistryFolder(registry.Path());
  const char* arguments[] = {"plovik", "-n:2"};
  Platform::SetCommandLine(2, arguments);

  CFrameworkOptions options;
  options.showSplash = 0;
  options.connectManagementService = 0;
  options.unusedFlag = 0;
  options.connectLocalAgent = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 1;
  options.applicationName = "Plovik";
  CFrameworkApplication application(options);
  Net::InstallNetworkServices(application.Services());
  CLegacyLayerStatus legacy;
  CZorv zorv(options, application, legacy);

  LogTrace::Testing::CTraceCapture capture;
  ASSERT_TRUE(zorv.InitZorvFramework()) << zorv.GetErrorText();
  const std::vector<std::string> start = {
      "Init - log and trace",
      "Init - databases",
      "Init - configuration",
      "Init - connections",
      "Init - local agent",
      "Init - network storage",
      "Init - done",
      "Start - Not connecting to RuvevuderoDadivevId",
      "Start - Start connections",
      "Start - Init resource controller",
      "Start - Init rdc",
      "Start - Start logtrace...",
      "Start - Init storage...",
      "Start - Init itemoperations...",
      "Start - Init portalv2...",
      "Start - Init Microsoft MQ...",
      "Start - Start Mail...",
      "Start - Init event analysis...",
      "Start - Start synchronization config",
      "Start - Init done.",
  };
  EXPECT_EQ(Steps(), start) << LogTrace::Testing::CTraceCapture::All();

  // The configuration in its client form: no physical store, the machine's
  // base path, ready; pushed values reach a subscriber below it.
  Configuration::CConfigurationStore& store = Configuration::CConfigurationStore::GetInstance();
  const std::string computer = Platform::ToLowerAscii(application.GetComputerName());
  EXPECT_EQ(store.GetBasePath(), "\\machines\\" + computer + "\\plovik\\2\\");
  EXPECT_TRUE(store.IsMachineBased());
  EXPECT_TRUE(store.IsReady());
  EXPECT_EQ(store.ResolveKeyPath("Engine"), "\\machines\\" + computer + "\\plovik\\2\\system\\engine");
  EXPECT_EQ(store.LoadConfiguration(nullptr, 0), Configuration::CPhysicalStore::kDone);

  // The local agent is off: status messages succeed at once, untouched.
  Fcr::CStatusMessage status(1779, Fcr::CStatusMessage::kError);
  status.AddUIntField(1306, 70);
  EXPECT_TRUE(Fcr::CFcrMessageConnection::GetInstance().SendStatusMessage(status));
  EXPECT_EQ(status.Fields().size(), 1u);
  EXPECT_EQ(Fcr::CFcrMessageConnection::GetInstance().GetProcessNumber(), 0u);

  // The lock-usage watch follows its configured threshold.
  Configuration::PushValues("NgFrameworkLockUsage", {{"HighLockUsageThreshold", Configuration::PushedInt(80)}});
  {
    CFrameworkLock lock;
    EXPECT_EQ(Synchronization::CSynchronization::GetInstance().GetRaiseThreshold(), 80u);
  }

  zorv.ExitZorvFramework();
  std::vector<std::string> steps = Steps();
  steps.erase(steps.begin(), steps.begin() + long(start.size()));
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "Exit - synchronization, version server, event analysis",
                       "Exit - mail",
                       "Exit - message queues, databases, configuration",
                       "Exit - local agent",
                       "Exit - resource controller, connections, item operations, rdc, timers",
                       "Exit - thread pool, system references, log and trace, storage",
                   }));
  Platform::SetRegistryFolder("");
}

}  // namespace
}  // namespace Zorv::Ng
