// CVerificationServerStandIn: the service's verification server behind the
// connection-server stand-in. It answers the relayed verification requests
// of logged-on clients (a CVerificationServerV2Message in the BinaryDataV1
// of a VerificationRelayMessage) the way a test fixes them:
//
//   StartSmsVerify, StartNarratorVerify: success, or the refusal code the
//     script names for that request type; the code the user receives is
//     the script's `code` (no SMS or call really goes out);
//   ValidateVerification: success when the code is the script's, else
//     ValidateInvalidCode; a validated number becomes one of the user's
//     verified numbers;
//   GetVerificationInfo: the user's verified numbers, no VerificationInfo
//     at all when there are none.
//
//   CVerificationServerStandIn verification;
//   verification.Attach(server.Service());
//   verification.SetScript({.code = "4711", .refusals = {{1, 10000}}});
//   verification.AddVerified("anna", "+31612345678");
//
// Every request is recorded with the elements it carried.
//
// Threads: every operation takes its own lock; the service calls the
// handler with its lock held (ServiceSessions.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

class CServiceSessions;

class CVerificationServerStandIn {
 public:
  // How the relay itself answers a request of a type.
  enum class EAnswer {
    kReply,         // a reply with its Result element (success or refusal)
    kNoResult,      // a reply without the Result element
    kRelayFailure,  // the connection server's own result is not success
    kSilent,        // nothing
  };
  struct SScript {
    std::string code = "1234";
    // A refusal's ResultCode by request type (MessageType.Type); a type
    // not named succeeds (validation: when the code is right).
    std::map<int32_t, int32_t> refusals;
    std::map<int32_t, EAnswer> answers;  // kReply unless named
  };
  // One request as it arrived.
  struct SRequest {
    int32_t type = 0;
    std::string user;  // UserName element
    bool hasNumber = false;
    std::string number;
    bool hasCode = false;
    std::string code;
    bool hasLabel = false;
    int32_t label = 0;
    bool hasQoxInfo = false;
    uint32_t customerNumber = 0;
    uint32_t productNumber = 0;
    bool hasProcessVersion = false;
    int32_t process = 0;
    uint32_t major = 0, minor = 0, build = 0;
    bool hasPlatform = false;
    int32_t platform = 0;
    std::string relayUser;  // the logged-on client that sent it
    uint32_t queryId = 0;
  };

  CVerificationServerStandIn();
  ~CVerificationServerStandIn();
  CVerificationServerStandIn(const CVerificationServerStandIn&) = delete;
  CVerificationServerStandIn& operator=(const CVerificationServerStandIn&) = delete;

  // Takes the service's verification relay messages; the stand-in must
  // outlive the service's use of it.
  void Attach(CServiceSessions& service);
  void SetScript(const SScript& script);
  void AddVerified(const std::string& user, const std::string& number);
  std::vector<std::string> Verified(const std::string& user) const;
  std::vector<SRequest> Requests() const;

 private:
  class CPrivate;
  std::shared_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
