// The TCP transport of a framework DNS request: it opens a raw link of the
// framework TCP engine to each of the request's servers in turn (port 53),
// writes the query behind its two-byte length, gathers the answer however
// the stream cuts it (also a length that arrives byte by byte) and hands it
// to the request. A server that does not take the connection is left for
// the next one; one that took it has 3 seconds to answer ("DNS timeout").
//
// Only an answer with the query's id and question counts; another message
// on the link is passed over and the next one awaited.
//
// Owned by its request until it hands over an outcome; then it frees
// itself. A request that ends first detaches it (Detach), which frees it,
// or leaves that to "DnsFailThread" when an early failure waits there.
// Guarded by the framework lock (every callback arrives with it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/timers/Timers.h"
#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Ng::Dns::_Private {

class IDnsTransport;


inline constexpr const char* kTextNoServers = "No dns servers found";
inline constexpr const char* kTextNoResponse = "No response received";
inline constexpr const char* kTextDnsTimeout = "DNS timeout";
inline constexpr const char* kFailThreadName = "DnsFailThread";

class CDnsTcpTransport final : public Connections::IAsyncTcp64ClientOutbound, public Timers::ITimers {
 public:
  CDnsTcpTransport(const std::vector<std::string>& servers, const uint8_t* query, uint32_t queryLength,
                   IDnsTransport* requester);
  CDnsTcpTransport(const CDnsTcpTransport&) = delete;
  CDnsTcpTransport& operator=(const CDnsTcpTransport&) = delete;

  // The request no longer wants an outcome: the link is cancelled and the
  // transport freed (or left to the waiting early failure, which frees it).
  void Detach();

  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void* context, uint32_t link, uint32_t bytesSent,
                                               uint32_t userValue) override;
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Connections::SConnectionError* error) override;
  void ITimersExpiry(const void* key) override;

 private:
  enum EState : uint32_t { kNoLink = 0, kConnecting = 1, kWaitingForAnswer = 2 };

  ~CDnsTcpTransport();
  // Connects to the next server; false (with the engine's error name) when
  // the engine refuses at once, or when no server is left (empty name).
  bool ConnectNext(std::string& server, std::string& errorName);
  void LinkEnded();
  // Hands a failure over and frees the transport.
  void Fail(const std::string& text);
  void FailEarly(const std::string& text);
  static void FailThread(void* self);
  void CancelLink();
  void StopTimer();

  bool failed_ = false;
  std::string errorText_;
  IDnsTransport* requester_;
  const std::vector<std::string> servers_;
  uint32_t nextServer_ = 0;
  std::vector<uint8_t> framedQuery_;
  uint32_t link_ = 0;
  EState state_ = kNoLink;
  bool timerRunning_ = false;
  // The answer stream since the link came up; a message is taken from its
  // front once whole, so the buffer grows only with the bytes received.
  std::vector<uint8_t> received_;
};

}  // namespace Zorv::Ng::Dns::_Private
