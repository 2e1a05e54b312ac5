// The memory a client keeps over many logons and logoffs: the headless
// client (plovik-testclient, its own process, so that its resident size is
// its own) logs on to the connection-server stand-in over TCP on loopback
// and off again, 1,000 times, each logon at once after the last logoff.
//
// BM_LogonLogoffCycles counters:
//   rss_100_kb       the client's VmRSS after cycle 100 (settled: the
//                    network's workers and the allocator's arenas made)
//   rss_1000_kb      and after cycle 1,000
//   growth_kb        the difference; the target is at most 1,024 kB
//   within_target    1 when it is (else the run ends in an error that
//                    gives the figures)
//   cycle_ms         the mean time of one logon and logoff
//
// Run: build/release/bench/bench_logon (scripts/bench logon)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessFigures.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/testclient/TestClientProcess.h"
#include "support/testpeers/TestPeers.h"

namespace {

using Zorv::Bench::ResidentKb;
using Zorv::Tools::CTestClientProcess;

constexpr int kSettledCycle = 100;
constexpr int kLastCycle = 1000;
constexpr long kTargetGrowthKb = 1024;

struct SService {
  SService() {
    Zorv::ConnServer::SServiceAccount anna;
    anna.userName = "anna";
    anna.password = "s3cret";
    anna.displayName = "Anna Berg";
    anna.balance = 1250;
    anna.groups.push_back({1, 0, "Friends"});
    anna.contacts.push_back({"bert", 1, 1, "Bert", ""});
    anna.contacts.push_back({"shop", 2, 0, "Shop", "31201234567"});
    server.EnableService({anna});
    config.address = Zorv::TestPeers::PickLoopbackAddress();
    started = net.Start(config, &error);
  }
  ~SService() { net.Stop(); }

  Zorv::ConnServer::CConnectionServerNet::SConfig config;
  Zorv::ConnServer::CConnectionServerStandIn server;
  Zorv::ConnServer::CConnectionServerNet net{server};
  bool started = false;
  std::string error;
};


// One logon and logoff; false with the reason in the state.
bool Cycle(SService& service, CTestClientProcess& client, int cycle, benchmark::State& state) {
  size_t from = client.Count();
  client.Send("logon anna s3cret");
  if (client.WaitFor("engine msgLOGGED_ON", from) < 0) {
    state.SkipWithError(("no logon in cycle " + std::to_string(cycle) + client.Transcript()).c_str());
    return false;
  }
  from = client.Count();
  client.Send("logoff");
  if (client.WaitFor("engine msgLOGGED_OFF", from) < 0) {
    state.SkipWithError(("no logoff in cycle " + std::to_string(cycle) + client.Transcript()).c_str());
    return false;
  }
  // The service has let the session go before the next logon.
  for (int wait = 0; wait < 3000 && service.server.Service().IsLoggedOn("anna"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  service.server.Service().ClearRecords();
  service.server.ClearRecords();
  return true;
}

void BM_LogonLogoffCycles(benchmark::State& state) {
  for (auto _ : state) {
    SService service;
    if (!service.started) {
      state.SkipWithError(("the stand-in did not start: " + service.error).c_str());
      return;
    }
    Zorv::Platform::CTestTempFolder folder;
    CTestClientProcess client;
    std::string error;
    const std::vector<std::string> args = {"-tcp", "-server:" + service.config.address,
                                           "-port:" + std::to_string(ntohs(service.net.TcpAddress().sin_port))};
    const char* program = std::getenv("ZORV_TESTCLIENT");
    if (!client.Start(program != nullptr ? program : ZORV_TESTCLIENT_PROGRAM, args, folder.Path(), &error) ||
        client.WaitFor("ready") < 0) {
      state.SkipWithError(("the client did not start: " + error + client.Transcript()).c_str());
      return;
    }
    long settled = -1;
    const auto began = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= kLastCycle; ++cycle) {
      if (!Cycle(service, client, cycle, state)) return;
      if (cycle == kSettledCycle) settled = ResidentKb(client.Pid());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long last = ResidentKb(client.Pid());
    client.Quit();
    state.counters["rss_100_kb"] = static_cast<double>(settled);
    state.counters["rss_1000_kb"] = static_cast<double>(last);
    state.counters["growth_kb"] = static_cast<double>(last - settled);
    state.counters["within_target"] = last - settled <= kTargetGrowthKb ? 1 : 0;
    state.counters["cycle_ms"] = 1000 * seconds / kLastCycle;
    // A figure over the target fails the run rather than scrolling by.
    if (last - settled > kTargetGrowthKb) {
      state.SkipWithError(("resident size grew by " + std::to_string(last - settled) + " kB from cycle " +
                           std::to_string(kSettledCycle) + " to " + std::to_string(kLastCycle) + " (target " +
                           std::to_string(kTargetGrowthKb) + " kB)")
                              .c_str());
    }
  }
}
BENCHMARK(BM_LogonLogoffCycles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
