/*
 * Drives CEngineStart::Start with a fake engine and a fake host that record their calls as
 * strings. Each case makes at most one start fail, then compares both records with the expected
 * order. This shows which starts were tried, what the user was asked and how the client was ended.
 */
#include "app/EngineStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"

namespace Zorv::App {
namespace {

using Strings = std::vector<std::string>;

// Start() uses just the three start methods, so the exit methods do nothing here.
class CFakeParts final : public IEngineParts {
 public:
  bool StartSocketEngine(uint32_t& error, int32_t& systemError) override {
    calls.push_back("sockets");
    // The two numbers differ so that the caption "Critical socket error 3,98" also proves their
    // order.
    error = 3;
    systemError = 98;
    return socketsStart;
  }
  bool StartKernel(int32_t& result, int32_t& error) override {
    calls.push_back("kernel");
    result = 2;
    error = -1;
    return kernelStarts;
  }
  bool StartDnsWorker() override {
    calls.push_back("dns");
    return dnsStarts;
  }
  void Logoff(uint32_t, const std::string&) override {}
  bool IsLoggedOff() override { return true; }
  void KernelShutdown(int, uint32_t, const std::string&) override {}
  void StopSocketEngine() override {}
  bool socketsStart = true, kernelStarts = true, dnsStarts = true;
  Strings calls;
};

class CFakeHost final : public IEngineStartHost {
 public:
  bool AskRestart(const std::string& text, const std::string& caption) override {
    calls.push_back("ask " + caption + ": " + text);
    // Sampled during the question, because the lock is held again by the time Start() returns.
    lockHeldWhileAsking = Ng::FrameworkLock().IsHeldByCurrentThread();
    return yes;
  }
  bool RestartApplication() override {
    calls.push_back("restart");
    return true;
  }
  void RemoveTrayIcon() override { calls.push_back("tray gone"); }
  void EndAfterFailedStart() override { calls.push_back("end 0"); }
  bool yes = false;
  // Begins as true, so the check for false passes only if AskRestart ran and found the lock free.
  bool lockHeldWhileAsking = true;
  Strings calls;
};

// Equals the default text that Start() passes along with text id 291.
const std::string kCoreEngine =
    "Unable to start the core engine, the application cannot continue.\r\nDo you want to restart the application?";

TEST(EngineStart, AFailedStartOffersARestartAndEnds) {
  struct SCase {
    const char* name;
    bool sockets, kernel, dns, yes;
    Strings parts, host;
  };
  // Where the sockets fail, the later starts are set to succeed; their absence from the parts'
  // record shows they were never tried. The tray icon goes and the client ends whichever answer
  // the user gives.
  const SCase cases[] = {
      {"everything starts", true, true, true, false, {"sockets", "kernel", "dns"}, {}},
      {"the socket engine fails, no restart", false, true, true, false, {"sockets"},
       {"ask Critical socket error 3,98: " + kCoreEngine, "tray gone", "end 0"}},
      {"the socket engine fails, restart", false, true, true, true, {"sockets"},
       {"ask Critical socket error 3,98: " + kCoreEngine, "restart", "tray gone", "end 0"}},
      {"the engine fails", true, false, true, true, {"sockets", "kernel"},
       {"ask Critical error 2,-1: " + kCoreEngine, "restart", "tray gone", "end 0"}},
      {"the DNS worker fails", true, true, false, false, {"sockets", "kernel", "dns"},
       {"ask CDnsQuery: DnsQuery init failed", "tray gone", "end 0"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeParts parts;
    parts.socketsStart = c.sockets;
    parts.kernelStarts = c.kernel;
    parts.dnsStarts = c.dns;
    CFakeHost host;
    host.yes = c.yes;
    CEngineStart start(parts);
    {
      Ng::CFrameworkLock lock;  // the main window's initialisation holds it
      EXPECT_EQ(start.Start(host), c.sockets && c.kernel && c.dns);
    }
    EXPECT_EQ(parts.calls, c.parts);
    EXPECT_EQ(host.calls, c.host);
    // Without a failure nobody asks, and the flag keeps its initial true.
    if (!host.calls.empty()) {
      EXPECT_FALSE(host.lockHeldWhileAsking);
    }
  }
}

}  // namespace
}  // namespace Zorv::App
