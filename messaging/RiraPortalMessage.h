// CRiraPortalMessage: a portal session between the client and the service
// (start, opaque session data, failure, end), carried inside the envelope.
// The client only decodes, copies, dumps and re-encodes it with the
// envelope. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::RIRA::Portal::_Private {

using Zorv::Ng::Messaging::CBinaryField;
using Zorv::Ng::Messaging::CBoolField;
using Zorv::Ng::Messaging::CEnumField;
using Zorv::Ng::Messaging::CIE;
using Zorv::Ng::Messaging::CIEParent;
using Zorv::Ng::Messaging::CMessage;
using Zorv::Ng::Messaging::CStringField;
using Zorv::Ng::Messaging::CUnsignedIntField;

class CRiraPortalMessage : public CMessage {
 public:
  CRiraPortalMessage();
  CRiraPortalMessage& operator=(const CRiraPortalMessage&) = default;

  class IEMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kSessionStart = 1,
      kSessionFailed = 2,
      kSessionMessage = 3,
      kSessionEnd = 4,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "MessageType", &GetMessageTypeText};
  };

  // The failure text comes before the session identity on the wire.
  class IEFailDescription : public CIE {
   public:
    explicit IEFailDescription(CIEParent parent) : CIE(parent, "FailDescription") {}
    CStringField sDescription{*this};
  };

  class IESessionId : public CIE {
   public:
    explicit IESessionId(CIEParent parent) : CIE(parent, "SessionId") {}
    CUnsignedIntField uiId{*this, "Id             "};
    // Whether the side that sends this message opened the session.
    CBoolField bCreatedBySender{*this, "CreatedBySender"};
  };

  class IEPayLoad : public CIE {
   public:
    explicit IEPayLoad(CIEParent parent) : CIE(parent, "PayLoad") {}
    CBinaryField cPayload{*this, "Payload"};
  };

  IEMessageType m_cMessageType{*this};
  IEFailDescription m_cFailDescription{*this};
  IESessionId m_cSessionId{*this};
  IEPayLoad m_cPayLoad{*this};
};

}  // namespace Zorv::RIRA::Portal::_Private
