// CSimpleCallControlMessage: the progress of one call (start, ringing,
// connected, end), its A and B numbers, end cause and optimal route. It is
// the first part of the call-control message; the client only decodes,
// copies, dumps and re-encodes it with the envelope. An instance is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

class CSimpleCallControlMessage : public CMessage {
 public:
  CSimpleCallControlMessage();
  CSimpleCallControlMessage& operator=(const CSimpleCallControlMessage&) = default;

  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kStart = 1,
      kRinging = 2,
      kConnected = 3,
      kEnd = 4,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CANumber : public CIE {
   public:
    explicit CANumber(CIEParent parent) : CIE(parent, "ANumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CANumberPresentationNotAllowed : public CIE {
   public:
    explicit CANumberPresentationNotAllowed(CIEParent parent) : CIE(parent, "ANumberPresentationNotAllowed") {}
  };

  class CBNumber : public CIE {
   public:
    explicit CBNumber(CIEParent parent) : CIE(parent, "BNumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CEndCause : public CIE {
   public:
    // 6 and 7 stay valid on the wire; their names tell senders to send 5
    // here and the detailed cause in the Zorv additions' "EndCause".
    enum EEndCause : int32_t {
      kNormal = 1,
      kBusy = 2,
      kNoAnswer = 3,
      kSystemFailure = 4,
      kExternalProtocolCause = 5,
      kNotFound = 6,
      kBalanceTooLow = 7,
    };
    static std::string GetEndCauseText(EEndCause value);

    explicit CEndCause(CIEParent parent) : CIE(parent, "EndCause") {}
    CEnumField<EEndCause> eValue{*this, "eValue", &GetEndCauseText};
  };

  class COptimalRoute : public CIE {
   public:
    explicit COptimalRoute(CIEParent parent) : CIE(parent, "OptimalRoute") {}
    CStringField sRoute{*this, "sRoute"};
    CUnsignedIntField uiWanClient{*this, "uiWanClient"};
    CUnsignedIntField uiWanCarrier{*this, "uiWanCarrier"};
  };

  CMessageType m_cMessageType{*this};
  CANumber m_cANumber{*this};
  CANumberPresentationNotAllowed m_cANumberPresentationNotAllowed{*this};
  CBNumber m_cBNumber{*this};
  CEndCause m_cEndCause{*this};
  COptimalRoute m_cOptimalRoute{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CSimpleCallControlMessage;
