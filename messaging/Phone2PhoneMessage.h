// CPhone2PhoneMessage: a phone-to-phone session, in which the service dials
// an A side and a B side and connects them: start and stop, the progress of
// each side, charges, caller id, end cause and end location. It travels
// inside the envelope; the client only decodes, copies, dumps and re-encodes
// it with the envelope. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

// The member list at the end of the class, not the order of the nested classes, sets the order of
// the IEs on the wire. An IE is identified by the name string in its constructor, so a C++ class
// can be renamed freely, while changing the string makes it a different IE to the other side.
class CPhone2PhoneMessage : public CMessage {
 public:
  CPhone2PhoneMessage();
  // IEs are not copy-constructed, so a duplicate is made by constructing a message first and then
  // assigning to it, which copies the values IE by IE.
  CPhone2PhoneMessage& operator=(const CPhone2PhoneMessage&) = default;

  class CMessageType : public CIE {
   public:
    // The fixed 32-bit type can hold a number that has no enumerator, so code that switches on the
    // value needs a branch for anything outside 1 to 9.
    enum EMessageType : int32_t {
      mtSessionStart = 1,
      mtSessionStartResponse = 2,
      mtSessionStop = 3,
      mtASideDialing = 4,
      mtASideRinging = 5,
      mtASideConnected = 6,
      mtBSideDialing = 7,
      mtBSideRinging = 8,
      mtBSideConnected = 9,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "MessageType", &GetMessageTypeText};
  };

  class CTotalChargeForCall : public CIE {
   public:
    explicit CTotalChargeForCall(CIEParent parent) : CIE(parent, "TotalChargeForCall") {}
    // Signed, unlike the setup charge and tariff of one side, so a total below zero can be
    // represented.
    CInt64Field i64Charge{*this, "i64Charge"};
    CUnsignedIntField uiCallDuration{*this, "_uiCallDuration"};
  };

  // The charge of one side; "ChargeInfoA" and "ChargeInfoB" differ only in
  // their wire names.
  class CChargeInfo : public CIE {
   public:
    // The name comes from the derived class because the identifier is hashed from it. Both sides
    // are members of the same message, and one shared name would give two IEs the same identifier,
    // which stops the process at the message's first use.
    CChargeInfo(CIEParent parent, const char* wireName) : CIE(parent, wireName) {}
    CUnsignedInt64Field ui64SetupCharge{*this, "ui64SetupCharge"};
    CUnsignedInt64Field ui64Tariff{*this, "ui64Tariff"};
    CUnsignedIntField uiTariffInterval{*this, "uiTariffInterval"};
  };
  // The fields are inherited, so a field added to CChargeInfo appears in the IEs of both sides, at
  // the same position in each.
  class CChargeInfoA : public CChargeInfo {
   public:
    explicit CChargeInfoA(CIEParent parent) : CChargeInfo(parent, "ChargeInfoA") {}
  };
  class CChargeInfoB : public CChargeInfo {
   public:
    explicit CChargeInfoB(CIEParent parent) : CChargeInfo(parent, "ChargeInfoB") {}
  };

  class CANumber : public CIE {
   public:
    // The name has to be unique only within this message; the SMS and simple call-control messages
    // have an "ANumber" of their own.
    explicit CANumber(CIEParent parent) : CIE(parent, "ANumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CBNumber : public CIE {
   public:
    explicit CBNumber(CIEParent parent) : CIE(parent, "BNumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CEndCause : public CIE {
   public:
    enum EEndCause : int32_t {
      kNormal = 1,
      kBusy = 2,
      kNoAnswer = 3,
      kSystemFailure = 4,
      kExternalProtocolCause = 5,
      kNotFound = 6,
      kBalanceTooLow = 7,
      kInvalidNumber = 8,
      kServiceNotAllowedForThisLabel = 9,
    };
    static std::string GetEndCauseText(EEndCause value);

    explicit CEndCause(CIEParent parent) : CIE(parent, "EndCause") {}
    CEnumField<EEndCause> eValue{*this, "eValue", &GetEndCauseText};
  };

  class CCallerID : public CIE {
   public:
    explicit CCallerID(CIEParent parent) : CIE(parent, "CallerID") {}
    // Declared without a name, so a dump labels it with the type name, "String".
    CStringField sCallerID{*this};
  };

  // Has no fields: its presence is the whole information, given with SetPresent and read with
  // IsPresent.
  class CCallerIDPresentationRestricted : public CIE {
   public:
    explicit CCallerIDPresentationRestricted(CIEParent parent) : CIE(parent, "CallerIDPresentationRestricted") {}
  };

  // The wire names of this IE and of the end location keep their prefixes.
  class CCallId : public CIE {
   public:
    explicit CCallId(CIEParent parent) : CIE(parent, "IECallId") {}
    CUnsignedIntField uiId{*this, "Id"};
  };

  class CEndLocation : public CIE {
   public:
    enum EEndLocation : int32_t {
      kClient = 1,
      kRemoteNetwork = 2,
      kLocalNetworkSP = 3,
      kLocalClient = 4,
      kOtherClient = 5,
      kASideRemoteNetwork = 6,
      kBSideRemoteNetwork = 7,
      kInitiator = 8,
      kLocalNetworkCS = 9,
      kLocalNetworkUS = 10,
      kLocalNetworkSS = 11,
    };
    static std::string GetEndLocationText(EEndLocation value);

    // Dropping the leading C to match "EndCause" would change the hashed identifier, and a peer
    // that uses the present name would no longer recognise the IE.
    explicit CEndLocation(CIEParent parent) : CIE(parent, "CEndLocation") {}
    CEnumField<EEndLocation> eValue{*this, "eValue", &GetEndLocationText};
  };

  class CServiceProcessor : public CIE {
   public:
    explicit CServiceProcessor(CIEParent parent) : CIE(parent, "ServiceProcessor") {}
    CStringField sServiceProcessor{*this, "sServiceProcessor"};
  };

  class CNativeCellularNetworkType : public CIE {
   public:
    explicit CNativeCellularNetworkType(CIEParent parent) : CIE(parent, "NativeCellularNetworkType") {}
    CStringField sNativeCellularNetworkType{*this, "sNativeCellularNetworkType"};
  };

  // The wire order starts here and follows these declarations. A new IE goes after the last one,
  // because inserting it between others would move the members behind it.
  CMessageType m_cMessageType{*this};
  CTotalChargeForCall m_cTotalChargeForCall{*this};
  CChargeInfoA m_cChargeInfoA{*this};
  CChargeInfoB m_cChargeInfoB{*this};
  CANumber m_cANumber{*this};
  CBNumber m_cBNumber{*this};
  CEndCause m_cEndCause{*this};
  CCallerID m_cCallerID{*this};
  CCallerIDPresentationRestricted m_cCallerIDPresentationRestricted{*this};
  CCallId m_cCallId{*this};
  CEndLocation m_cEndLocation{*this};
  CServiceProcessor m_cServiceProcessor{*this};
  CNativeCellularNetworkType m_cNativeCellularNetworkType{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CPhone2PhoneMessage;
