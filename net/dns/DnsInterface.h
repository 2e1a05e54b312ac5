// The client DNS interface: finds the IPv4 address and port of a service
// server from a short name such as a server role. It asks the system
// resolver for "<name>.<domain>" and reads the server's ports from the
// alias (CNAME) under which the service publishes the name
// (DnsServiceTexts.h). When the system's servers fail (or lack the alias
// the caller needs) it asks the service's own name server; when that fails
// too, or the system's servers timed out, it reads the service's web DNS
// page. Among the addresses found it picks one at random, avoiding the one
// the caller used last. Lookups run on the caller's thread, or on the
// interface's worker thread, which reports through a callback.
//
//   CDnsInterface dns;
//   dns.Init("example.test", &OnResult, this);       // OnResult(context, name, 0 or 1, address)
//   sockaddr_in address{};                            // the address used last, or zeros
//   dns.GetRandomAddress("cs", CDnsInterface::kPortModeBaseOffset, 0, &address, false, true);
//
// The service's name server is "ns.<domain>"; its web DNS page the setting
// "WebDnsPage" (key "Dns"), else "https://www.<domain>/dnsserver.aspx".
//
// Threading: Init and Exit from the owner's thread, without the framework
// lock; GetRandomAddress from any thread between them, with the framework
// lock held or not (a lookup lets it go, wholly, around every step that
// waits on the network: a caller's lock holds up nobody meanwhile, the web
// page's request included, which reports under it); CancelAsyncSession
// from any thread. The callback runs on the worker thread with the
// framework lock held, never for a lookup queued before the latest
// CancelAsyncSession or Exit.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Platform {
class CThread;
}

// Result 0: `address` holds the chosen server; 1: every way failed.
using DnsInterfaceResultCallback = void (*)(void* context, const std::string& name, int32_t result,
                                            const sockaddr_in* address);

class CDnsInterface {
 public:
  // Flags of GetRandomAddress: bit 28 asks for a lookup on the worker; the
  // low 16 bits are the port mode (DnsServiceTexts.h: 0 the port argument,
  // 1 base ports of the alias plus the port argument, 2 the alias's ports).
  static constexpr uint32_t kFlagAsynchronous = 0x10000000;
  static constexpr uint32_t kPortModeMask = 0xFFFF;
  static constexpr uint32_t kPortModeFixed = 0;
  static constexpr uint32_t kPortModeBaseOffset = 1;
  static constexpr uint32_t kPortModeAbsolute = 2;

  CDnsInterface();
  ~CDnsInterface();
  CDnsInterface(const CDnsInterface&) = delete;
  CDnsInterface& operator=(const CDnsInterface&) = delete;

  // With a callback, asynchronous lookups become possible (a worker thread).
  bool Init(const std::string& domain, DnsInterfaceResultCallback callback, void* context);
  void Exit();
  // True when a synchronous lookup found an address (written to *address);
  // an asynchronous one answers false at once and reports later.
  bool GetRandomAddress(std::string name, uint32_t flags, uint32_t port, sockaddr_in* address, bool useTcp,
                        bool needsAlias);
  // No lookup queued or running before the call is reported.
  void CancelAsyncSession();

  // How long a server has to answer and how often each is asked (tests).
  void SetResolverTimeout(uint32_t timeoutMs, uint32_t tries);

 private:
  struct SQuery;
  struct SShared;
  struct SRecord {
    bool alias = false;
    std::string data;  // the dotted address, or the alias's target
  };

  bool HandleDnsQuery(const SQuery& query, sockaddr_in* address) const;
  bool FillAnswerArray(const SQuery& query, std::vector<sockaddr_in>& answers) const;
  // c-ares's status of an address query of `name`; the answer's records.
  int Resolve(const std::string& name, bool useTcp, const std::vector<std::string>& servers,
              std::vector<SRecord>& records) const;
  bool WebLookup(const SQuery& query, std::vector<SRecord>& records) const;
  static void Worker(std::shared_ptr<SShared> shared, CDnsInterface* owner);

  std::string domain_;
  std::atomic<int32_t> session_{0};
  uint32_t timeoutMs_ = 3000;
  uint32_t tries_ = 2;
  std::shared_ptr<SShared> shared_;
  std::unique_ptr<Zorv::Platform::CThread> worker_;
};
