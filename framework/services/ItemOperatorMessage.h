// The message of item operations: what a framework process and the item
// operators exchange on their configured link (the logon and its answer
// with the operator's distribution number, get and subscribe requests,
// answers and subscription notifications). An information-element message
// of the framework's codec (messaging/Messaging.h); every element is
// optional.
//
//   CItemOperatorMessage logon;
//   logon.m_cOperation.SetPresent(true);
//   logon.m_cOperation.eOperation.Set(CItemOperatorMessage::oLogon);
//   logon.m_cProcessName.SetPresent(true);
//   logon.m_cProcessName.sProcessName.Set("plovik");
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::ItemOperations {

class CItemOperatorMessage : public Messaging::CMessage {
 public:
  enum EOperation : int32_t {
    oLogon = 1,
    oLogonResponse = 2,
    oAccumulate = 3,
    oGet = 4,
    oAccumulateAndGet = 5,
    oGetResponse = 6,
    oSubscribe = 7,
    oUnSubscribe = 8,
    oSubscribeResponse = 9,
  };
  // Without names: the dump shows the number.
  enum ESubscribeType : int32_t {
    stOnce = 1,      // no period; "uiPeriod" is 0
    stPeriodic = 2,  // "uiPeriod" carries the period
  };
  static std::string GetOperationText(EOperation value);

  CItemOperatorMessage();
  CItemOperatorMessage& operator=(const CItemOperatorMessage&) = default;

  class COperation : public Messaging::CIE {
   public:
    explicit COperation(Messaging::CIEParent parent) : CIE(parent, "Operation") {}
    Messaging::CEnumField<EOperation> eOperation{*this, "eOperation", &GetOperationText};
  };
  // The same element as the remote-data message's: a process name travels
  // alike in both.
  class CProcessName : public Messaging::CIE {
   public:
    explicit CProcessName(Messaging::CIEParent parent) : CIE(parent, "ProcessName") {}
    Messaging::CStringField sProcessName{*this, "sProcessName"};
  };
  class CDistributionNr : public Messaging::CIE {
   public:
    explicit CDistributionNr(Messaging::CIEParent parent) : CIE(parent, "DistributionNr") {}
    Messaging::CUnsignedIntField uiDistributionNr{*this, "uiDistributionNr"};
  };
  class CQueryId : public Messaging::CIE {
   public:
    explicit CQueryId(Messaging::CIEParent parent) : CIE(parent, "QueryId") {}
    Messaging::CUnsignedIntField uiQueryId{*this, "uiQueryId"};
  };
  class CItemId : public Messaging::CIE {
   public:
    explicit CItemId(Messaging::CIEParent parent) : CIE(parent, "ItemId") {}
    Messaging::CStringField sItemId{*this, "sItemId"};
  };
  class CItemData : public Messaging::CIE {
   public:
    explicit CItemData(Messaging::CIEParent parent) : CIE(parent, "ItemData") {}
    Messaging::CUnsignedIntField uiItemData{*this, "uiItemData"};
  };
  class CSubscribe : public Messaging::CIE {
   public:
    explicit CSubscribe(Messaging::CIEParent parent) : CIE(parent, "Subscribe") {}
    Messaging::CEnumField<ESubscribeType> eSubscribeType{*this, "eSubscribeType"};
    Messaging::CUnsignedIntField uiPeriod{*this, "uiPeriod"};
  };

  COperation m_cOperation{*this};
  CProcessName m_cProcessName{*this};
  CDistributionNr m_cDistributionNr{*this};
  CQueryId m_cQueryId{*this};
  CItemId m_cItemId{*this};
  CItemData m_cItemData{*this};
  CSubscribe m_cSubscribe{*this};
};

}  // namespace Zorv::Ng::ItemOperations
