// Requests to the user server, relayed by the connection server: UserServer
// wraps a CUserServerMessageNG in a CConnectionServerMessage of type
// RelayToUserServer and unwraps the reply; the four requests below build
// their message and report to listeners of their own.
//
//   namespace US = Session::Outbound::ConnectionServer::UserServer;
//   US::AddPhoneNumber::CAddPhoneNumberRef ref = nullptr;
//   US::AddPhoneNumber::Start(&listener, context, ref, user, CUserServerMessageNG::EPhoneNrType(3), "+3161");
//   ... listener.IAddPhoneNumberSuccess(ref, context)   (or ...Failed with the text)
//
// Every request ends itself after its one report; Cancel ends it without a
// report. Threads: as SessionList.h (the framework lock held).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/UserServerMessageNG.h"
#include "vtp/requests/SessionList.h"

namespace Session::Outbound::ConnectionServer::UserServer {

namespace _Private {
class CUserServer;
}
using CUserServerRef = _Private::CUserServer*;

class IUserServer {
 public:
  virtual void IUserServerFailed(CUserServerRef request, uintptr_t context, const std::string& text) = 0;
  // An intermediate message; by default only traced ("Function not handled").
  virtual void IUserServerMessage(CUserServerRef request, uintptr_t context, CUserServerMessageNG& message);
  virtual void IUserServerSuccess(CUserServerRef request, uintptr_t context, CUserServerMessageNG& message) = 0;

 protected:
  ~IUserServer() = default;
};

bool Start(IUserServer* listener, uintptr_t context, CUserServerRef& request, CUserServerMessageNG& message);
// Cancels the connection-server request too; no callback.
void Cancel(CUserServerRef request);

namespace SendClientInfo {
// Sends the client information; any reply is ignored.
void Start(const std::string& userName);
}  // namespace SendClientInfo

namespace StoreWanTestResults {
// One measured server of a finished WAN test; round trips in ms, -1 when
// the server never answered.
struct SServerFigures {
  int32_t wanNumber = 0;
  int32_t minRoundTrip = -1;
  int32_t maxRoundTrip = -1;
  int32_t avgRoundTrip = -1;
  int32_t lost = 0;
  int32_t lostPercentage = 0;
  std::string address;
};
// Stores the results on the user server; nothing is reported. The servers
// in the test's WAN-table order, each WAN's servers in their sorted order.
void Start(const std::string& userName, const std::string& publicAddress,
           const std::vector<SServerFigures>& servers);
}  // namespace StoreWanTestResults

namespace AddPhoneNumber {
namespace _Private {
class CAddPhoneNumber;
}
using CAddPhoneNumberRef = _Private::CAddPhoneNumber*;

class IAddPhoneNumber {
 public:
  virtual void IAddPhoneNumberSuccess(CAddPhoneNumberRef request, uintptr_t context) = 0;
  virtual void IAddPhoneNumberFailed(CAddPhoneNumberRef request, uintptr_t context, const std::string& text) = 0;

 protected:
  ~IAddPhoneNumber() = default;
};

bool Start(IAddPhoneNumber* listener, uintptr_t context, CAddPhoneNumberRef& request, const std::string& userName,
           CUserServerMessageNG::EPhoneNrType type, const std::string& phoneNumber);
void Cancel(CAddPhoneNumberRef request);
}  // namespace AddPhoneNumber

namespace DeletePhoneNumber {
namespace _Private {
class CDeletePhoneNumber;
}
using CDeletePhoneNumberRef = _Private::CDeletePhoneNumber*;

class IDeletePhoneNumber {
 public:
  virtual void IDeletePhoneNumberSuccess(CDeletePhoneNumberRef request, uintptr_t context,
                                         const std::string& phoneNumber) = 0;
  virtual void IDeletePhoneNumberFailed(CDeletePhoneNumberRef request, uintptr_t context,
                                        const std::string& text) = 0;

 protected:
  ~IDeletePhoneNumber() = default;
};

bool Start(IDeletePhoneNumber* listener, uintptr_t context, CDeletePhoneNumberRef& request,
           const std::string& userName, const std::string& phoneNumber);
void Cancel(CDeletePhoneNumberRef request);
}  // namespace DeletePhoneNumber

}  // namespace Session::Outbound::ConnectionServer::UserServer

// A selector of connections that nothing in the client uses; its instance
// only traces.
namespace Vtp::ConnectionSelector {
namespace Private {
class CConnectionSelectorInstance;
}
void Start(uint32_t first, uint32_t second, Private::CConnectionSelectorInstance*& reference);
void Cancel(Private::CConnectionSelectorInstance*& reference);
}  // namespace Vtp::ConnectionSelector
