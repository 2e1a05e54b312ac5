// CConnectionServerMessage: a request of the client to the connection server,
// or its reply, carried as the binary element of the legacy messages 1000
// (ConnectionServerSessionStart), 1001 (ConnectionServerSessionEnd) and 1002
// (ConnectionServerSessionFailed). "MessageType" says where the connection
// server relays it, "Payload" holds the encoded inner message (a user-server
// message for RelayToUserServer), "Result" is the connection server's verdict.
//
// A decoded reply outlives the legacy message whose bytes it came from, so
// its binary values are copied on decode. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

class CConnectionServerMessage : public CMessage {
 public:
  CConnectionServerMessage();
  CConnectionServerMessage& operator=(const CConnectionServerMessage&) = default;

  class IEMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kRelayToUserServer = 1,
      kRelayToLocalAccessServer = 2,
      kTest = 3,
      kRelayToResearchServer = 4,
      kRelayToClientSettingsServer = 5,
      kRelayToErrorServer = 6,
      kRelayToClient = 7,
    };
    // "Unknown" for values without a name.
    static std::string GetMessageTypeText(EMessageType value);

    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eValue{*this, "Value", &GetMessageTypeText};
  };

  class IEResult : public CIE {
   public:
    explicit IEResult(CIEParent parent) : CIE(parent, "Result") {}
    CBoolField bSuccess{*this, "Success    "};
    CStringField sDescription{*this, "Description"};
  };

  class IEPayload : public CIE {
   public:
    explicit IEPayload(CIEParent parent) : CIE(parent, "Payload") {}
    CBinaryField bData{*this, "Data"};
  };

  // Defined by the service; the client neither sets nor reads them.
  class IESessionId : public CIE {
   public:
    explicit IESessionId(CIEParent parent) : CIE(parent, "SessionId") {}
    CUnsignedIntField uiSessionId{*this, "SessionId"};
  };
  class IEUserName : public CIE {
   public:
    explicit IEUserName(CIEParent parent) : CIE(parent, "UserName") {}
    CStringField sUserName{*this, "UserName"};
  };

  IEMessageType m_cMessageType{*this};
  IEResult m_cResult{*this};
  IEPayload m_cPayload{*this};
  IESessionId m_cSessionId{*this};
  IEUserName m_cUserName{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CConnectionServerMessage;
