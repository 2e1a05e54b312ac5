// CChatMessage: a chat text between two users with its unique reference and
// time stamp, and the delivery reports that refer back to such texts. It
// travels inside the envelope; the client only decodes, copies, dumps and
// re-encodes it with the envelope. An instance is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::RIRA::Error {

// The service's error codes as the chat message carries them. No values are
// named, so every value dumps as its bare number.
enum EError : int32_t {
  kNoError = 0,
};

}  // namespace Zorv::RIRA::Error

namespace Zorv::Ng::Messaging {

class CChatMessage : public CMessage {
 public:
  CChatMessage();
  CChatMessage& operator=(const CChatMessage&) = default;

  class IEMessageType : public CIE {
   public:
    // 1 and 2 are kinds of message, 100 to 102 delivery states.
    enum EMessageType : int32_t {
      kTest = 1,
      kChatText = 2,
      kMessageDelivering = 100,
      kMessageDelivered = 101,
      kMessageRead = 102,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "MessageType", &GetMessageTypeText};
  };

  class IEOutbound : public CIE {
   public:
    explicit IEOutbound(CIEParent parent) : CIE(parent, "Outbound") {}
  };

  class IEResult : public CIE {
   public:
    explicit IEResult(CIEParent parent) : CIE(parent, "Result") {}
    CBoolField bSuccess{*this, "bSuccess"};
    CStringField sText{*this};
  };

  class IEError : public CIE {
   public:
    explicit IEError(CIEParent parent) : CIE(parent, "Error") {}
    CEnumField<Zorv::RIRA::Error::EError> eError{*this};
    CStringField sText{*this};
  };

  class IESource : public CIE {
   public:
    explicit IESource(CIEParent parent) : CIE(parent, "Source") {}
    CStringField sSource{*this, "Source"};
  };

  class IEDestination : public CIE {
   public:
    explicit IEDestination(CIEParent parent) : CIE(parent, "Destination") {}
    CStringField sDestination{*this, "Destination"};
  };

  class IEUniqueReference : public CIE {
   public:
    explicit IEUniqueReference(CIEParent parent) : CIE(parent, "UniqueReference") {}
    CInt64Field i64Reference{*this, "Reference"};
  };

  class IEUniqueReferenceList : public CIE {
   public:
    explicit IEUniqueReferenceList(CIEParent parent) : CIE(parent, "UniqueReferenceList") {}
    CFieldArray<CInt64Field> ai64References{*this, "References"};
  };

  class IEUtcTimestamp : public CIE {
   public:
    explicit IEUtcTimestamp(CIEParent parent) : CIE(parent, "UtcTimestamp") {}
    CDateTimeField tUtcTimestamp{*this, "UtcTimestamp"};
  };

  class IEData : public CIE {
   public:
    explicit IEData(CIEParent parent) : CIE(parent, "Data") {}
    CBinaryField cData{*this, "Data"};
  };

  class IEQueuedInfo : public CIE {
   public:
    explicit IEQueuedInfo(CIEParent parent) : CIE(parent, "QueuedInfo") {}
    CBoolField bFirst{*this, "First"};
  };

  IEMessageType m_cMessageType{*this};
  IEOutbound m_cOutbound{*this};
  IEResult m_cResult{*this};
  IEError m_cError{*this};
  IESource m_cSource{*this};
  IEDestination m_cDestination{*this};
  IEUniqueReference m_cUniqueReference{*this};
  IEUniqueReferenceList m_cUniqueReferenceList{*this};
  IEUtcTimestamp m_cUtcTimestamp{*this};
  IEData m_cData{*this};
  IEQueuedInfo m_cQueuedInfo{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CChatMessage;
