// CCallControlMessage: the control of one call, as up to three parts, each a
// whole message of its own: the call's progress, its media bearer and the
// service's additions. An IE's presence says whether its part is sent. It
// travels inside the envelope; the client only decodes, copies, dumps and
// re-encodes it with the envelope. An instance is used by one thread at a
// time.
#pragma once

#include "messaging/AdditionalCallControlVoipBearerMessage.h"
#include "messaging/AdditionalZorvVoipSignalingMessage.h"
#include "messaging/Messaging.h"
#include "messaging/SimpleCallControlMessage.h"

namespace Zorv::Ng::Messaging {

class CCallControlMessage : public CMessage {
 public:
  CCallControlMessage();
  CCallControlMessage& operator=(const CCallControlMessage&) = default;

  class CSimpleCallControlMessage : public CIE {
   public:
    explicit CSimpleCallControlMessage(CIEParent parent) : CIE(parent, "SimpleCallControlMessage") {}
    CMessageField<Messaging::CSimpleCallControlMessage> cMessage{*this, "cMessage"};
  };

  class CAdditionalCallControlVoipBearerMessage : public CIE {
   public:
    explicit CAdditionalCallControlVoipBearerMessage(CIEParent parent)
        : CIE(parent, "AdditionalCallControlVoipBearerMessage") {}
    CMessageField<Messaging::CAdditionalCallControlVoipBearerMessage> cMessage{*this, "cMessage"};
  };

  class CAdditionalZorvVoipSignalingMessage : public CIE {
   public:
    explicit CAdditionalZorvVoipSignalingMessage(CIEParent parent)
        : CIE(parent, "AdditionalZorvVoipSignalingMessage") {}
    CMessageField<Messaging::CAdditionalZorvVoipSignalingMessage> cMessage{*this, "cMessage"};
  };

  CSimpleCallControlMessage m_cSimpleCallControlMessage{*this};
  CAdditionalCallControlVoipBearerMessage m_cAdditionalCallControlVoipBearerMessage{*this};
  CAdditionalZorvVoipSignalingMessage m_cAdditionalZorvVoipSignalingMessage{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CCallControlMessage;
