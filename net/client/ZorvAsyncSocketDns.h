// The client TCP engine's resolver: turns the host name of a StartConnection
// into an address through the client engines' DNS worker
// (ZorvAsyncSocketDnsQuery.h). Each engine owns one, bound to it, and uses
// it unless SetResolver names another resolver:
//
//   CDns dns;
//   dns.Init(&engine);             // the engine starts: the worker counts it in
//   dns.Resolve(host, lookup);     // the answer goes to engine.ResolveDone(lookup, ...)
//   dns.Exit();                    // the engine stops: its lookups are dropped
//
// A lookup that fails, or finds no address, ends the link with eConnectError
// and error 17 (eGetHostNameFailed); one that succeeds connects to the first
// address found.
//
// Threading: Init and Exit from the engine's start and stop, without the
// engine's lock (the answers take it, on the worker's thread); Resolve
// from any thread.
#pragma once

#include <mutex>
#include <string>

#include "net/client/ZorvAsyncSocketDnsQuery.h"

class CZorvAsyncSocket::CDns final : public CZorvAsyncSocket::IDnsQuery, public CZorvAsyncSocket::IResolver {
 public:
  CDns() = default;
  ~CDns();
  CDns(const CDns&) = delete;
  CDns& operator=(const CDns&) = delete;

  // Binds the engine and counts it in with the worker; the worker's Start.
  bool Init(CZorvAsyncSocket* owner);
  // Drops this engine's lookups (no answer of them follows) and counts it
  // out with the worker. Harmless when not started.
  void Exit();
  // Queues an address lookup of `host` for the engine's `lookup`; false
  // when the worker does not take it.
  bool Resolve(const std::string& host, uint64_t lookup);

  bool Resolve(CZorvAsyncSocket& engine, const std::string& host, uint64_t lookup) override;
  void IDnsQueryFailed(uintptr_t context, const std::string& errorText, const uint32_t& errorCode) override;
  void IDnsQuerySuccess(uintptr_t context, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& names, const std::vector<std::string>& texts) override;

 private:
  std::mutex mutex_;  // Init and Exit
  CZorvAsyncSocket* owner_ = nullptr;
  bool counted_ = false;
};
