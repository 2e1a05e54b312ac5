// CConnectionServerStandIn: a stand-in for the service's connection server,
// for tests (used in-process, fed with the legacy messages a client sends)
// and manual runs (plovik-connserver, over UDP).
//
// It records every legacy message it is given and answers each request
// 1000 (ConnectionServerSessionStart) with 1001 (ConnectionServerSessionEnd,
// carrying a reply CConnectionServerMessage) or 1002
// (ConnectionServerSessionFailed), echoing the request's query id. By
// default a request is answered 1001 with a successful result and, for a
// request relayed to the user server, a successful user-server reply of the
// same message type. A test scripts other answers with SetResponder.
//
//   CConnectionServerStandIn server;
//   server.SetResponder([](const CConnectionServerStandIn::SRequest& r) {
//     return CConnectionServerStandIn::SReply::Failed();
//   });
//   std::vector<std::vector<uint8_t>> replies = server.Receive(bytes, length);
//
// The transport is the caller's: Receive takes one encoded legacy message
// (from its flags byte on) and gives back the encoded replies.
//
// With the service's sessions switched on (EnableService, with the
// accounts), the stand-in plays the whole connection server for each
// client its transport names (ServiceSessions.h): key exchange, enciphered
// messages, logon, contacts, heartbeat, SMS, logoff; the requests 1000 are
// still answered as above, sealed for their client.
//
// Threads: every operation takes the stand-in's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/connserver/ServiceSessions.h"

namespace Zorv::ConnServer {

class CConnectionServerStandIn {
 public:
  // One legacy message as received.
  struct SLegacyRecord {
    int32_t messageType = 0;
    bool hasQueryId = false;
    uint32_t queryId = 0;
    std::vector<uint8_t> binaryData;  // BinaryDataV1, when present
    std::vector<uint8_t> bytes;       // the whole encoded message
    bool decoded = false;
  };
  // A request 1000, with its CConnectionServerMessage read.
  struct SRequest {
    uint32_t queryId = 0;
    int32_t relayType = 0;               // MessageType of the envelope (0: absent)
    std::vector<uint8_t> payload;        // the envelope's Payload (the inner message)
    std::vector<uint8_t> envelope;       // the encoded CConnectionServerMessage
  };
  // What to answer.
  struct SReply {
    enum class EKind { kEnd, kFailed, kSilent };
    EKind kind = EKind::kEnd;
    // kEnd: the reply CConnectionServerMessage's bytes, sent as they are
    // (empty: no BinaryDataV1 at all).
    std::vector<uint8_t> envelope;
    bool withQueryId = true;

    static SReply Failed() { return {EKind::kFailed, {}, true}; }
    static SReply Silent() { return {EKind::kSilent, {}, true}; }
  };
  using Responder = std::function<SReply(const SRequest&)>;

  // The default answer: 1001 with Result success and, for RelayToUserServer,
  // a user-server reply of the request's type with Result success.
  static SReply DefaultReply(const SRequest& request);
  // A reply envelope: Result (success, description) and an optional payload.
  static std::vector<uint8_t> MakeEnvelope(bool success, const std::string& description,
                                           const std::vector<uint8_t>* payload);

  void SetResponder(Responder responder);
  // Records the message; the encoded replies (none for anything but 1000,
  // or when the responder is silent).
  std::vector<std::vector<uint8_t>> Receive(const uint8_t* bytes, uint32_t length);

  // The service's sessions: off until EnableService.
  void EnableService(std::vector<SServiceAccount> accounts);
  bool ServiceEnabled() const;
  CServiceSessions& Service() { return service_; }
  // One message of `client` (any number its transport chooses): to the
  // service's sessions when they are on, else as Receive above.
  std::vector<std::vector<uint8_t>> Receive(uint64_t client, const uint8_t* bytes, uint32_t length);
  void ClientGone(uint64_t client);

  std::vector<SLegacyRecord> Messages() const;
  std::vector<SRequest> Requests() const;
  // Forgets what Messages and Requests hold (a long run keeps its memory flat).
  void ClearRecords();

 private:
  std::vector<uint8_t> EncodeReply(const SRequest& request, const SReply& reply);

  CServiceSessions service_;
  bool serviceEnabled_ = false;
  mutable std::mutex lock_;
  Responder responder_;
  std::vector<SLegacyRecord> messages_;
  std::vector<SRequest> requests_;
};

}  // namespace Zorv::ConnServer
