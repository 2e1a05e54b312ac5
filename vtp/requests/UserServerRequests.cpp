/*
 * Builds user server messages, sends them inside connection server messages and turns the replies
 * into one success or failure call. The objects form a chain: a phone number request listens to a
 * CUserServer, which in turn listens to the connection server request below it. A report climbs
 * this chain, and each object deletes itself once its own listener has returned, so the top one
 * goes first. Cancel runs the other way: it ends the lower request before deleting the upper
 * object. The caller's context value passes through all layers unchanged.
 */
#include "vtp/requests/UserServerRequests.h"

#include "framework/trace/Trace.h"

namespace Session::Outbound::ConnectionServer::UserServer {

namespace CS = Session::Outbound::ConnectionServer;

// Has a body so that listeners interested only in the final outcome need not override it.
void IUserServer::IUserServerMessage(CUserServerRef, uintptr_t, CUserServerMessageNG&) {
  ZORV_TRACE("Function not handled");
}

namespace _Private {

// Joins the two layers: it is the listener of the connection server request and the handle that
// the user server caller holds. It owns itself and ends by a final report, by Cancel, or by a
// refused Start.
class CUserServer final : public CS::IConnectionServer {
 public:
  explicit CUserServer(IUserServer* listener) : listener_(listener) {}

  // Returned by reference so that CS::Start can write the lower handle straight into this object,
  // where Cancel later finds it.
  CS::CConnectionServerRef& Request() { return request_; }

  // The lower request is still alive here and deletes itself after this returns, without touching
  // its listener again. That is why this object may delete itself but must not cancel the lower
  // request.
  void IConnectionServerFailed(CS::CConnectionServerRef, uintptr_t context, const std::string& text) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::_Private::CUserServer::IConnectionServerFailed");
    listener_->IUserServerFailed(this, context, text);
    delete this;
  }

  // Each test relies on the one before it: a payload must exist to be decoded, and be decoded to
  // hold a result. Exactly one branch reports, then the object ends. The connection server's own
  // result was already checked in Handle; the one tested here comes from the user server.
  void IConnectionServerStopped(CS::CConnectionServerRef, uintptr_t context,
                                CConnectionServerMessage& message) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::_Private::CUserServer::IConnectionServerStopped");
    CUserServerMessageNG reply;
    if (!message.m_cPayload.IsPresent()) {
      listener_->IUserServerFailed(this, context, "The PayLoad is missing from the ConnectionServerMessage");
    } else if (!reply.DecodeByteArray(message.m_cPayload.bData)) {
      listener_->IUserServerFailed(this, context, "Unable to decode the UserServerMessageNG");
    } else if (!reply.m_cResult.IsPresent()) {
      listener_->IUserServerFailed(this, context, "No result present in UserServerMessageNG");
    } else if (!reply.m_cResult.bSuccess.Get()) {
      // Refers into the local reply, which outlives the call below. An empty description is
      // replaced so that the listener gets a readable text.
      const std::string& description = reply.m_cResult.sDescription.Get();
      listener_->IUserServerFailed(this, context, description.empty() ? "The result is not success" : description);
    } else {
      if (ZORV_TRACE_IS_ON()) {
        ZORV_TRACE("parameter:CUserServerMessage");
        ZORV_TRACE("%s", reply.Dump(10).c_str());
      }
      listener_->IUserServerSuccess(this, context, reply);
    }
    delete this;
  }

  // A bad intermediate message is traced but not reported as a failure, and nothing is deleted,
  // because the final reply is still to come.
  void IConnectionServerMessage(CS::CConnectionServerRef, uintptr_t context,
                                CConnectionServerMessage& message) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::_Private::CUserServer::IConnectionServerMessage");
    CUserServerMessageNG inner;
    if (!message.m_cPayload.IsPresent()) {
      ZORV_TRACE("No PayLoad in received message");
    } else if (!inner.DecodeByteArray(message.m_cPayload.bData)) {
      ZORV_TRACE("Undecodable message received");
    } else {
      listener_->IUserServerMessage(this, context, inner);
    }
  }

 private:
  IUserServer* const listener_;
  CS::CConnectionServerRef request_ = nullptr;
};

}  // namespace _Private

// The message is encoded into the payload of an outer message, which CS::Start then encodes again
// into the legacy one. The caller's message can therefore be a local that ends after this call.
bool Start(IUserServer* listener, uintptr_t context, CUserServerRef& request, CUserServerMessageNG& message) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::Start");
  ZORV_TRACE_SCOPE();
  auto* created = new _Private::CUserServer(listener);
  CConnectionServerMessage outer;
  outer.Clear();
  outer.m_cMessageType.eValue.Set(CConnectionServerMessage::IEMessageType::kRelayToUserServer);
  outer.m_cMessageType.SetPresent(true);
  outer.m_cPayload.bData.SetFromMessage(message);
  outer.m_cPayload.SetPresent(true);
  if (ZORV_TRACE_IS_ON()) ZORV_TRACE("%s", message.Dump(10).c_str());
  // After a refusal the lower layer has already removed its own request and made no callback, so
  // this wrapper is all that is left to delete.
  if (!CS::Start(created, context, created->Request(), outer)) {
    delete created;
    return false;
  }
  request = created;
  return true;
}

// The lower request goes first, because its handle is stored in the wrapper and a reply must not
// reach a deleted listener. The request must still be open: after its report the wrapper has
// deleted itself and the pointer is stale.
void Cancel(CUserServerRef request) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::Cancel");
  CS::Cancel(request->Request());
  delete request;
}

namespace {

// Begins with Clear, so call it before filling in any other element. Setting a value and marking
// its element present are separate steps, here and in the callers.
void StartMessage(CUserServerMessageNG& message, CUserServerMessageNG::IEMessageType::EMessageType type,
                  const std::string& userName) {
  message.Clear();
  message.m_cMessageType.eType.Set(type);
  message.m_cMessageType.SetPresent(true);
  message.m_cUserName.sUserName.Set(userName);
  message.m_cUserName.SetPresent(true);
}

// Called for the WAN results and both phone number requests; the client information goes out
// without this element.
void SetPlatform(CUserServerMessageNG& message) {
  message.m_cPlatform.ePlatform.Set(CVoipCommonTypes::kWindowsDesktop);
  message.m_cPlatform.SetPresent(true);
}

}  // namespace

namespace SendClientInfo {

void Start(const std::string& userName) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::SendClientInfo::Start");
  ZORV_TRACE_SCOPE();
  IEngine* engine = GetEngine();
  CUserServerMessageNG message;
  StartMessage(message, CUserServerMessageNG::IEMessageType::kClientInformation, userName);
  message.m_cSessionInfo.uiServerID.Set(0);
  // The fallbacks for a missing engine only keep the calls from using a null pointer: CS::Start
  // refuses to send without an engine.
  message.m_cSessionInfo.uiSessionID.Set(engine != nullptr ? engine->IEngine_GetSessionId() : 0);
  message.m_cSessionInfo.SetPresent(true);
  message.m_cCallerId.sCallerId.Set(engine != nullptr ? engine->IEngine_GetCallerIdForCalls() : std::string());
  message.m_cCallerId.SetPresent(true);
  // Nobody listens: the request goes out and is forgotten at once, so that
  // its reply only meets the list's "not found" line.
  class CNoListener final : public IUserServer {
   public:
    void IUserServerFailed(CUserServerRef, uintptr_t, const std::string&) override {}
    void IUserServerSuccess(CUserServerRef, uintptr_t, CUserServerMessageNG&) override {}
  };
  // Static because the request stores the listener's address. It has no state, so all calls can
  // share it.
  static CNoListener noListener;
  CUserServerRef request = nullptr;
  // Cancel only after success: otherwise the reference is still null, and Cancel would dereference
  // it.
  if (UserServer::Start(&noListener, 0, request, message)) UserServer::Cancel(request);
}

}  // namespace SendClientInfo

namespace StoreWanTestResults {
namespace _Private {

// Listens to its own request and ends with it.
class CStoreWanTestResults final : public IUserServer {
 public:
  // Deleting itself here is allowed because CUserServer does not use its listener after this call
  // returns.
  void IUserServerFailed(CUserServerRef, uintptr_t, const std::string& text) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::StoreWanTestResults::_Private::"
               "CStoreWanTestResults::IUserServerFailed");
    ZORV_TRACE("* %s", text.c_str());
    delete this;
  }
  void IUserServerSuccess(CUserServerRef, uintptr_t, CUserServerMessageNG&) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::StoreWanTestResults::_Private::"
               "CStoreWanTestResults::IUserServerSuccess");
    delete this;
  }
};

}  // namespace _Private

void Start(const std::string& userName, const std::string& publicAddress,
           const std::vector<SServerFigures>& servers) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::StoreWanTestResults::Start");
  ZORV_TRACE_SCOPE();
  CUserServerMessageNG message;
  StartMessage(message, CUserServerMessageNG::IEMessageType::kStoreWanTestResults, userName);
  uint32_t major = 0, minor = 0, build = 0;
  // Without an engine the version stays 0.0.0, but then the request is refused further down
  // anyway.
  if (IEngine* engine = GetEngine()) engine->IEngine_GetProductVersion(major, minor, build);
  message.m_cProcessVersion.eProcess.Set(static_cast<CUserServerMessageNG::EProcess>(1));
  message.m_cProcessVersion.uiMajorVersion.Set(major);
  message.m_cProcessVersion.uiMinorVersion.Set(minor);
  message.m_cProcessVersion.uiBuildNumber.Set(build);
  message.m_cProcessVersion.SetPresent(true);
  message.m_cIpAddressV2.cIpAddress.SetText(publicAddress);
  message.m_cIpAddressV2.SetPresent(true);
  // Round trips are stored as one-way delays.
  for (uint32_t i = 0; i < servers.size(); ++i) {
    const SServerFigures& server = servers[i];
    // The index is the position in the vector, not the WAN number, so two servers of WAN 1 get an
    // element each.
    CUserServerMessageNG::IEBandwidthStats& element = message.m_aBandwidthStats.GetElement(i);
    element.iWanNr.Set(server.wanNumber);
    // Integer division drops the half: a round trip of 45 ms is stored as 22.
    element.iMinDelay.Set(server.minRoundTrip / 2);
    element.iMaxDelay.Set(server.maxRoundTrip / 2);
    element.iAvgDelay.Set(server.avgRoundTrip / 2);
    element.iLost.Set(server.lost);
    element.iLostPercentage.Set(server.lostPercentage);
    element.sServerAddress.Set(server.address);
  }
  SetPlatform(message);
  // On the heap because the reply arrives after this function has returned. The listener deletes
  // itself at the report; only a refused start, which calls nothing back, leaves it to be deleted
  // here. The handle is dropped, so the request can't be cancelled later.
  auto* listener = new _Private::CStoreWanTestResults;
  CUserServerRef request = nullptr;
  if (!UserServer::Start(listener, 0, request, message)) delete listener;
}

}  // namespace StoreWanTestResults

namespace AddPhoneNumber::_Private {

// The top object of the chain, and the handle the caller gets. It translates the general user
// server report into the listener's own calls.
class CAddPhoneNumber final : public IUserServer {
 public:
  CAddPhoneNumber(IAddPhoneNumber* listener) : listener_(listener) {}
  CUserServerRef& Request() { return request_; }

  // Passes on its own pointer, the one Start gave the caller, instead of the lower handle, which
  // the caller has never seen.
  void IUserServerFailed(CUserServerRef, uintptr_t context, const std::string& text) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::_Private::CAddPhoneNumber::"
               "IUserServerFailed");
    listener_->IAddPhoneNumberFailed(this, context, text);
    delete this;
  }
  // The reply's content is not needed: CUserServer calls this only after it has found a successful
  // result.
  void IUserServerSuccess(CUserServerRef, uintptr_t context, CUserServerMessageNG&) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::_Private::CAddPhoneNumber::"
               "IUserServerSuccess");
    listener_->IAddPhoneNumberSuccess(this, context);
    delete this;
  }

 private:
  IAddPhoneNumber* const listener_;
  CUserServerRef request_ = nullptr;
};

}  // namespace AddPhoneNumber::_Private

namespace AddPhoneNumber {

bool Start(IAddPhoneNumber* listener, uintptr_t context, CAddPhoneNumberRef& request, const std::string& userName,
           CUserServerMessageNG::EPhoneNrType type, const std::string& phoneNumber) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::Start");
  ZORV_TRACE_SCOPE();
  CUserServerMessageNG message;
  StartMessage(message, CUserServerMessageNG::IEMessageType::kAddPhoneNumber, userName);
  message.m_cPhoneNumberType.eType.Set(type);
  message.m_cPhoneNumberType.SetPresent(true);
  message.m_cPhoneNumber.sPhoneNumber.Set(phoneNumber);
  message.m_cPhoneNumber.SetPresent(true);
  SetPlatform(message);
  auto* created = new _Private::CAddPhoneNumber(listener);
  // The new object is both the listener and the place where the lower handle is stored. The
  // caller's reference is written only on success, so a refusal leaves it unchanged.
  if (!UserServer::Start(created, context, created->Request(), message)) {
    delete created;
    return false;
  }
  request = created;
  return true;
}

// Takes down the chain from below: the connection server request, then its CUserServer, then this
// object. The pointer must be that of an open request, not null, and is stale afterwards.
void Cancel(CAddPhoneNumberRef request) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::Cancel");
  UserServer::Cancel(request->Request());
  delete request;
}

}  // namespace AddPhoneNumber

namespace DeletePhoneNumber::_Private {

class CDeletePhoneNumber final : public IUserServer {
 public:
  CDeletePhoneNumber(IDeletePhoneNumber* listener) : listener_(listener) {}
  CUserServerRef& Request() { return request_; }

  void IUserServerFailed(CUserServerRef, uintptr_t context, const std::string& text) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::_Private::CDeletePhoneNumber::"
               "IUserServerFailed");
    listener_->IDeletePhoneNumberFailed(this, context, text);
    delete this;
  }
  // Success also depends on the reply naming a phone number; without it the listener gets a
  // failure instead. The number reported is the one from the reply, not the one sent, and the
  // string belongs to that reply, so the listener must copy it to keep it.
  void IUserServerSuccess(CUserServerRef, uintptr_t context, CUserServerMessageNG& message) override {
    ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::_Private::CDeletePhoneNumber::"
               "IUserServerSuccess");
    if (message.m_cPhoneNumber.IsPresent()) {
      listener_->IDeletePhoneNumberSuccess(this, context, message.m_cPhoneNumber.sPhoneNumber.Get());
    } else {
      listener_->IDeletePhoneNumberFailed(
          this, context, "A mandatory IE (PhoneNumber or PhoneNumberType or PhoneNumberIndex) is missing from the result");
    }
    delete this;
  }

 private:
  IDeletePhoneNumber* const listener_;
  CUserServerRef request_ = nullptr;
};

}  // namespace DeletePhoneNumber::_Private

namespace DeletePhoneNumber {

bool Start(IDeletePhoneNumber* listener, uintptr_t context, CDeletePhoneNumberRef& request,
           const std::string& userName, const std::string& phoneNumber) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::Start");
  ZORV_TRACE_SCOPE();
  CUserServerMessageNG message;
  StartMessage(message, CUserServerMessageNG::IEMessageType::kDeletePhoneNumber, userName);
  message.m_cPhoneNumber.sPhoneNumber.Set(phoneNumber);
  message.m_cPhoneNumber.SetPresent(true);
  SetPlatform(message);
  auto* created = new _Private::CDeletePhoneNumber(listener);
  // A refusal deletes the new object without any report, so the caller learns of it only from the
  // return value.
  if (!UserServer::Start(created, context, created->Request(), message)) {
    delete created;
    return false;
  }
  request = created;
  return true;
}

// The lower handle is read from the object before it is deleted, so these two steps can't be
// swapped.
void Cancel(CDeletePhoneNumberRef request) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::UserServer::DeletePhoneNumber::Cancel");
  UserServer::Cancel(request->Request());
  delete request;
}

}  // namespace DeletePhoneNumber

}  // namespace Session::Outbound::ConnectionServer::UserServer

namespace Vtp::ConnectionSelector {
namespace Private {

class CConnectionSelectorInstance {
 public:
  void Start() { ZORV_TRACE("Vtp::ConnectionSelector::Private::CConnectionSelectorInstance::Start"); }
  void Cancel() { ZORV_TRACE("Vtp::ConnectionSelector::Private::CConnectionSelectorInstance::Cancel"); }
};

}  // namespace Private

// Both numbers are ignored. The reference is overwritten without a look at its old value, so an
// instance it still holds has to be cancelled first.
void Start(uint32_t, uint32_t, Private::CConnectionSelectorInstance*& reference) {
  reference = new Private::CConnectionSelectorInstance;
  reference->Start();
}

// Takes the pointer by reference and sets it to null, so unlike the request handles above it can
// be cancelled twice or before any Start.
void Cancel(Private::CConnectionSelectorInstance*& reference) {
  if (reference == nullptr) return;
  reference->Cancel();
  delete reference;
  reference = nullptr;
}

}  // namespace Vtp::ConnectionSelector
