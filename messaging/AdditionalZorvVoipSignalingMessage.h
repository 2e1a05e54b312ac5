// CAdditionalZorvVoipSignalingMessage: the service's own additions to a
// call (DTMF, charges and tariffs, the detailed end cause, call and
// statistics references, voice-quality and UDP/VTP statistics, service
// processor, gateway, native cellular network type). It is the third part
// of the call-control message; the client only decodes, copies, dumps and
// re-encodes it with the envelope. An instance is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

// A flag whose default is true: it starts true and becomes true wherever a
// decode resets it (contents from a sender that does not know it).
class CTrueByDefaultBoolFieldElement : public CBoolFieldElement {
 public:
  // The base constructor has already run, so this replaces its starting value. It cannot be left
  // to Reset: a virtual call made by the base constructor would not reach the override below.
  CTrueByDefaultBoolFieldElement() { Set(uint8_t{1}); }
  // Without this override a reset would bring back the base class's value, and a reused message
  // would differ from a new one.
  void Reset() override { Set(uint8_t{1}); }
};
using CTrueByDefaultBoolField = CFieldOf<CTrueByDefaultBoolFieldElement>;

// Each nested class describes one element, and the members at the end of the class create them.
// Fields are encoded in the order they are declared, so inserting, removing or swapping one
// changes the wire format.
class CAdditionalZorvVoipSignalingMessage : public CMessage {
 public:
  CAdditionalZorvVoipSignalingMessage();
  // Assigns element by element. The target's own constructor has already built its elements with
  // the target as their parent.
  CAdditionalZorvVoipSignalingMessage& operator=(const CAdditionalZorvVoipSignalingMessage&) = default;

  class CMessageType : public CIE {
   public:
    // The numbers are what travels on the wire, and the text table in the source file repeats
    // them; 0 is not used.
    enum EMessageType : int32_t {
      kDTMF = 1,
      kTotalCharge = 2,
      kCharge = 3,
      kVoiceQualityStatistics = 4,
    };
    // Static, so that its address can be given to the enum field below as a plain function.
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CDtmf : public CIE {
   public:
    explicit CDtmf(CIEParent parent) : CIE(parent, "Dtmf") {}
    CStringField sDtmf{*this, "sDtmf"};
  };

  // Has no fields: its presence in the message is all it says.
  class CDtmfGenerationBSideOnly : public CIE {
   public:
    explicit CDtmfGenerationBSideOnly(CIEParent parent) : CIE(parent, "DtmfGenerationBSideOnly") {}
  };

  class CTotalChargeForCall : public CIE {
   public:
    explicit CTotalChargeForCall(CIEParent parent) : CIE(parent, "TotalChargeForCall") {}
    // Signed, unlike the charges in CChargeInfo, so a negative amount can be represented.
    CInt64Field i64Charge{*this, "i64Charge"};
    // The leading underscore belongs to the name shown in dumps, so removing it changes the dump
    // text.
    CUnsignedIntField uiCallDuration{*this, "_uiCallDuration"};
  };

  // Without fields, so it can say that the total is unknown without putting a made-up amount in
  // i64Charge.
  class CTotalChargeUnknown : public CIE {
   public:
    explicit CTotalChargeUnknown(CIEParent parent) : CIE(parent, "TotalChargeUnknown") {}
  };

  class CChargeInfo : public CIE {
   public:
    explicit CChargeInfo(CIEParent parent) : CIE(parent, "ChargeInfo") {}
    CUnsignedInt64Field ui64SetupCharge{*this, "ui64SetupCharge"};
    CUnsignedInt64Field ui64Tariff{*this, "ui64Tariff"};
    CUnsignedIntField uiTariffInterval{*this, "uiTariffInterval"};
  };

  class CEndCause : public CIE {
   public:
    // The SIP entries are dumped with underscores, for example kSipPaymentRequired as
    // "SIP_PaymentRequired (5)".
    enum EEndCause : int32_t {
      kNotFound = 1,
      kBalanceTooLow = 2,
      kInvalidNumber = 3,
      kSipUnauthorized = 4,
      kSipPaymentRequired = 5,
      kSipUnspecifiedError = 6,
    };
    static std::string GetEndCauseText(EEndCause value);

    explicit CEndCause(CIEParent parent) : CIE(parent, "EndCause") {}
    CEnumField<EEndCause> eValue{*this, "eValue", &GetEndCauseText};
  };

  class CReference : public CIE {
   public:
    explicit CReference(CIEParent parent) : CIE(parent, "Reference") {}
    // Both fields are created without a name, unlike the fields of the other elements here.
    CUnsignedIntField uiReference{*this};
    CBoolField bFlag{*this};
  };

  class CUniqueCallReference : public CIE {
   public:
    explicit CUniqueCallReference(CIEParent parent) : CIE(parent, "UniqueCallReference") {}
    // 64 bits wide, while the field of the same name in CReference is a CUnsignedIntField; a value
    // must not be moved from here to there without a range check.
    CUnsignedInt64Field uiReference{*this, "uiReference"};
  };

  class CCurrencyDetails : public CIE {
   public:
    explicit CCurrencyDetails(CIEParent parent) : CIE(parent, "CurrencyDetails") {}
    CStringField sCurrency{*this, "sCurrency"};
    // Signed 64-bit integer, not floating point, so any scale has to be agreed between sender and
    // reader.
    CInt64Field i64CurrencyConversion{*this, "i64CurrencyConversion"};
  };

  class CVoipStatReference : public CIE {
   public:
    explicit CVoipStatReference(CIEParent parent) : CIE(parent, "VoipStatReference") {}
    CStringField sGenerationPoint{*this, "sGenerationPoint"};
    CUnsignedIntField uiTransactionNumber{*this, "uiTransactionNumber"};
    CUnsignedIntField uiUsrISOCountry{*this, "uiUsrISOCountry"};
    CUnsignedIntField uiASN{*this, "uiASN"};
    CIPAddressField ipGateway{*this, "ipGateway"};
  };

  class CVoiceQualityStatistics : public CIE {
   public:
    explicit CVoiceQualityStatistics(CIEParent parent) : CIE(parent, "VoiceQualityStatistics") {}
    // The counters are declared before bVTP, so contents that stop short of the flag still supply
    // them and leave only the flag at its default.
    CUnsignedIntField uiReceivedPackets{*this, "uiReceivedPackets"};
    CUnsignedIntField uiTransmittedPackets{*this, "uiTransmittedPackets"};
    // Senders that do not send it went over VTP.
    CTrueByDefaultBoolField bVTP{*this, "bVTP"};
  };

  class CUDPVTPStatistics : public CIE {
   public:
    explicit CUDPVTPStatistics(CIEParent parent) : CIE(parent, "UDPVTPStatistics") {}
    CUnsignedIntField uiTotalDurationSeconds{*this, "uiTotalDurationSeconds"};
    CUnsignedIntField uiUDPDurationSeconds{*this, "uiUDPDurationSeconds"};
    // An address field, which carries more than the four address bytes: an IPv4 address takes five
    // on the wire.
    CIPAddressField ipVtpProxy{*this, "ipVtpProxy"};
  };

  class CServiceProcessor : public CIE {
   public:
    explicit CServiceProcessor(CIEParent parent) : CIE(parent, "ServiceProcessor") {}
    CStringField sServiceProcessor{*this, "sServiceProcessor"};
  };

  class CGatewaySpecifier : public CIE {
   public:
    explicit CGatewaySpecifier(CIEParent parent) : CIE(parent, "GatewaySpecifier") {}
    CUnsignedIntField uiSpecifier{*this, "uiSpecifier"};
  };

  class CNativeCellularNetworkType : public CIE {
   public:
    explicit CNativeCellularNetworkType(CIEParent parent) : CIE(parent, "NativeCellularNetworkType") {}
    // Free text and not an enum, so no table of known values limits what a sender may put here.
    CStringField sNativeCellularNetworkType{*this, "sNativeCellularNetworkType"};
  };

  // A nested class takes part in the message only through its member here. The members are
  // constructed in this order and before the constructor body runs, which is what lets
  // BuildIETable work on finished elements.
  CMessageType m_cMessageType{*this};
  CDtmf m_cDtmf{*this};
  CDtmfGenerationBSideOnly m_cDtmfGenerationBSideOnly{*this};
  CTotalChargeForCall m_cTotalChargeForCall{*this};
  CTotalChargeUnknown m_cTotalChargeUnknown{*this};
  CChargeInfo m_cChargeInfo{*this};
  CEndCause m_cEndCause{*this};
  CReference m_cReference{*this};
  CUniqueCallReference m_cUniqueCallReference{*this};
  CCurrencyDetails m_cCurrencyDetails{*this};
  CVoipStatReference m_cVoipStatReference{*this};
  // Its bVTP reads true even in a message that has never been decoded, so the flag alone does not
  // show that statistics arrived.
  CVoiceQualityStatistics m_cVoiceQualityStatistics{*this};
  CUDPVTPStatistics m_cUDPVTPStatistics{*this};
  CServiceProcessor m_cServiceProcessor{*this};
  CGatewaySpecifier m_cGatewaySpecifier{*this};
  CNativeCellularNetworkType m_cNativeCellularNetworkType{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CAdditionalZorvVoipSignalingMessage;
