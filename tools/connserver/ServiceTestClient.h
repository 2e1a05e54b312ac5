// For tests: a client of the service's sessions played without the
// client's code (its own key pair, its own cipher calls, the messages'
// codec), fed to a CServiceSessions in-process under a client number of
// its own.
//
//   CServiceTestClient bert(service, 1000, "bert");
//   bert.KeyExchange();
//   auto replies = bert.Logon("hunter2");
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServerCrypto.h"

namespace Zorv::ConnServer {

class CServiceSessions;

class CServiceTestClient {
 public:
  CServiceTestClient(CServiceSessions& service, uint64_t id, std::string user);

  // Fills the header (user name, session number), encodes, enciphers once
  // the key is agreed (and `encipher`), hands it over; the opened replies.
  std::vector<CVoipSignalingMessageV2> Send(CVoipSignalingMessageV2& message, bool encipher = true);
  // Deciphers and decodes answers as a client does; a reply that does not
  // decode is left out and counted.
  std::vector<CVoipSignalingMessageV2> Open(const std::vector<std::vector<uint8_t>>& replies);
  bool KeyExchange();
  std::vector<CVoipSignalingMessageV2> Logon(const std::string& password);
  uint32_t Session() const { return session_; }
  int Undecodable() const { return undecodable_; }

 private:
  CServiceSessions& service_;
  uint64_t id_;
  std::string user_;
  CTestKeyPair keys_;
  std::vector<uint8_t> key_;
  uint32_t session_ = 0;
  int undecodable_ = 0;
};

}  // namespace Zorv::ConnServer
