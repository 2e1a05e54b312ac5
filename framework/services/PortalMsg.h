// The portal's message: what portal instances exchange on a portal link
// (identification of a process, its up/down state, and the start, traffic,
// end and failure of sessions). An information-element message of the
// framework's codec (messaging/Messaging.h); every element is optional and
// the receiver tests each for presence.
//
//   CPortalMsg start;
//   start.m_cMessageType.SetPresent(true);
//   start.m_cMessageType.Value.Set(CPortalMsg::CIEMessageType::MessageFromClient);
//   start.m_cMessageTypeV2.SetPresent(true);
//   start.m_cMessageTypeV2.Value.Set(CPortalMsg::CIEMessageTypeV2::StartSession);
//   start.m_cQuery.SetPresent(true);
//   start.m_cQuery.Id.Set(sessionId);
//
// A start carries both type elements, so that a peer that knows only the
// first sees a client message of an unknown session. Used by one thread at
// a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::PortalV2::_Private {

class CPortalMsg : public Messaging::CMessage {
 public:
  CPortalMsg();
  CPortalMsg& operator=(const CPortalMsg&) = default;

  // The version-1 message types.
  class CIEMessageType : public Messaging::CIE {
   public:
    enum EMessageType : int32_t {
      Identification = 1,
      StateChange = 2,
      NotificationForServer = 3,
      MessageFromClient = 4,
      SessionFailedAtServer = 5,
      MessageFromServer = 6,
      // 7 has no name.
      NotificationForClient = 8,
      SessionFailedAtClient = 9,
    };
    static std::string Text(EMessageType value);
    explicit CIEMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> Value{*this, "Value", &Text};
  };
  class CIEMessageTypeV2 : public Messaging::CIE {
   public:
    enum EMessageType : int32_t {
      Identification = 1,
      StateChange = 2,
      StartSession = 3,
      StopSession = 4,
      FailSession = 5,
      SessionMessage = 6,
    };
    static std::string Text(EMessageType value);
    explicit CIEMessageTypeV2(Messaging::CIEParent parent) : CIE(parent, "MessageTypeV2") {}
    Messaging::CEnumField<EMessageType> Value{*this, "Value", &Text};
  };
  class CIEPortalVersion : public Messaging::CIE {
   public:
    enum ELanguage : int32_t { Cpp = 1, CSharp = 2 };
    static std::string Text(ELanguage value);
    explicit CIEPortalVersion(Messaging::CIEParent parent) : CIE(parent, "PortalVersion") {}
    Messaging::CIntField Version{*this, "Version "};
    Messaging::CEnumField<ELanguage> Language{*this, "Language", &Text};
  };
  class CIEProcessInfo : public Messaging::CIE {
   public:
    explicit CIEProcessInfo(Messaging::CIEParent parent) : CIE(parent, "ProcessInfo") {}
    Messaging::CStringField Name{*this, "Name            "};
    Messaging::CIntField InstanceNumber{*this, "InstanceNumber  "};
    Messaging::CIntField Distribution{*this, "Distribution    "};
    Messaging::CStringField Version{*this, "Version         "};
    Messaging::CIntField DistributionSize{*this, "DistributionSize"};
    Messaging::CStringField InstanceString{*this, "InstanceString  "};
    Messaging::CStringField ComputerName{*this, "ComputerName    "};
    Messaging::CIntField Priority{*this, "Priority        "};
  };
  class CIEState : public Messaging::CIE {
   public:
    enum EState : int32_t { Up = 1, Down = 2, RequestDown = 3, AckDown = 4 };
    static std::string Text(EState value);
    explicit CIEState(Messaging::CIEParent parent) : CIE(parent, "State") {}
    Messaging::CEnumField<EState> Value{*this, "Value", &Text};
  };
  class CIEQuery : public Messaging::CIE {
   public:
    enum EReserved : int32_t { Reserved1 = 1 };
    explicit CIEQuery(Messaging::CIEParent parent) : CIE(parent, "Query") { Reserved.Set(Reserved1); }
    Messaging::CEnumField<EReserved> Reserved{*this, "Reserved"};
    Messaging::CUnsignedInt64Field Id{*this, "Id               "};
    Messaging::CBoolField IdCreatedBySender{*this, "IdCreatedBySender"};
  };
  class CIEEndPointMsg : public Messaging::CIE {
   public:
    explicit CIEEndPointMsg(Messaging::CIEParent parent) : CIE(parent, "EndPointMsg") {}
    Messaging::CBinaryField Value{*this};
  };
  class CIEReason : public Messaging::CIE {
   public:
    explicit CIEReason(Messaging::CIEParent parent) : CIE(parent, "Reason") {}
    Messaging::CStringField Value{*this};
  };
  class CIENotTheLastResponse : public Messaging::CIE {
   public:
    explicit CIENotTheLastResponse(Messaging::CIEParent parent) : CIE(parent, "NotTheLastResponse") {}
  };
  class CIEInstanceSpecifier : public Messaging::CIE {
   public:
    explicit CIEInstanceSpecifier(Messaging::CIEParent parent) : CIE(parent, "InstanceSpecifier") {}
    Messaging::CStringField Value{*this};
  };

  CIEMessageType m_cMessageType{*this};
  CIEMessageTypeV2 m_cMessageTypeV2{*this};
  CIEPortalVersion m_cPortalVersion{*this};
  CIEProcessInfo m_cProcessInfo{*this};
  CIEState m_cState{*this};
  CIEQuery m_cQuery{*this};
  CIEEndPointMsg m_cEndPointMsg{*this};
  CIEReason m_cReason{*this};
  CIENotTheLastResponse m_cNotTheLastResponse{*this};
  CIEInstanceSpecifier m_cInstanceSpecifier{*this};
};

}  // namespace Zorv::Ng::PortalV2::_Private
