// The message of the remote data connections: what a process and its peers
// exchange on the remote-data link, an information-element message of the
// framework's codec (messaging/Messaging.h). Every element is optional:
//
//   MessageType      the kind: setup (the sender announces itself), query,
//                    response, close
//   ProcessName      the sender's application name
//   MessageId        pairs an answer with its query
//   EndPointMessage  the payload of a query or an answer
//
//   CRdcNgMessage query;
//   query.m_cMessageType.SetPresent(true);
//   query.m_cMessageType.eMessageType.Set(CRdcNgMessage::mtQuery);
//   query.m_cMessageId.SetPresent(true);
//   query.m_cMessageId.uiMessageId.Set(7);
//   query.Encode();
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Rdc {

class CRdcNgMessage : public Messaging::CMessage {
 public:
  enum EMessageType : int32_t {
    mtSetup = 1,
    mtQuery = 2,
    mtResponse = 3,
    mtClose = 4,
  };
  static std::string GetMessageTypeText(EMessageType value);

  CRdcNgMessage();
  CRdcNgMessage& operator=(const CRdcNgMessage&) = default;

  class CMessageType : public Messaging::CIE {
   public:
    explicit CMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };
  class CProcessName : public Messaging::CIE {
   public:
    explicit CProcessName(Messaging::CIEParent parent) : CIE(parent, "ProcessName") {}
    Messaging::CStringField sProcessName{*this, "sProcessName"};
  };
  class CMessageId : public Messaging::CIE {
   public:
    explicit CMessageId(Messaging::CIEParent parent) : CIE(parent, "MessageId") {}
    Messaging::CUnsignedIntField uiMessageId{*this, "uiMessageId"};
  };
  class CEndPointMessage : public Messaging::CIE {
   public:
    explicit CEndPointMessage(Messaging::CIEParent parent) : CIE(parent, "EndPointMessage") {}
    Messaging::CBinaryField cEndPointMessage{*this, "cEndPointMessage"};
  };

  CMessageType m_cMessageType{*this};
  CProcessName m_cProcessName{*this};
  CMessageId m_cMessageId{*this};
  CEndPointMessage m_cEndPointMessage{*this};
};

}  // namespace Zorv::Ng::Rdc
