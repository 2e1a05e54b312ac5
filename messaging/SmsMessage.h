// CSmsMessage: an SMS request from an A number to a B number with its text,
// and the response with its result. It travels inside the envelope; the
// client only decodes, copies, dumps and re-encodes it with the envelope.
// An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

// A request and its response share this class: the message type tells them apart, and since only
// present IEs are sent, a request can simply leave the result IE out.
class CSmsMessage : public CMessage {
 public:
  CSmsMessage();
  // Copies values into a message that already exists; the IE members rule out copy construction.
  CSmsMessage& operator=(const CSmsMessage&) = default;

  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kSmsRequest = 1,
      kSmsResponse = 2,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CANumber : public CIE {
   public:
    // Nested in this message, so it is a different C++ type from the CANumber of the other
    // messages, although the wire name and the field are the same; one cannot be assigned to the
    // other.
    explicit CANumber(CIEParent parent) : CIE(parent, "ANumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CBNumber : public CIE {
   public:
    explicit CBNumber(CIEParent parent) : CIE(parent, "BNumber") {}
    CStringField sNumber{*this, "sNumber"};
  };

  class CText : public CIE {
   public:
    explicit CText(CIEParent parent) : CIE(parent, "Text") {}
    CStringField sText{*this, "sText"};
  };

  class CGuid : public CIE {
   public:
    explicit CGuid(CIEParent parent) : CIE(parent, "Guid") {}
    CStringField sGuid{*this, "sGuid"};
  };

  class CResult : public CIE {
   public:
    // Numbering begins at 1, so a 0 matches no enumerator and must not be read as success.
    enum ESmsResult : int32_t {
      kSuccess = 1,
      kConnectionFail = 2,
      kOperatorFail = 3,
      kUnsupportedOperator = 4,
      kExtractResultError = 5,
      kDatabaseError = 6,
      kNoRoute = 7,
      kMissingMandatoryParameter = 8,
      kSystemInMaintenance = 9,
      kInvalidTimezone = 10,
      kMaxScheduleTimeExceeded = 11,
      kCarrierNotSupported = 12,
      kOperatorDeliveryReportFail = 13,
      kServerError = 14,
      kBalanceTooLow = 15,
      kServiceNotAllowedForThisLabel = 16,
    };
    static std::string GetSmsResultText(ESmsResult value);

    explicit CResult(CIEParent parent) : CIE(parent, "Result") {}
    CEnumField<ESmsResult> eResult{*this, "eResult", &GetSmsResultText};
    // Second field of the result IE, so it follows eResult on the wire; swapping the two
    // declarations would swap their bytes as well.
    CStringField sOptionalError{*this, "sOptionalError"};
  };

  class CCharacterCount : public CIE {
   public:
    explicit CCharacterCount(CIEParent parent) : CIE(parent, "CharacterCount") {}
    // An IE of its own rather than a field of CText, so the count can be present in a message that
    // does not carry the text.
    CUnsignedIntField uiCharacterCount{*this, "uiCharacterCount"};
  };

  class CNativeCellularNetworkType : public CIE {
   public:
    explicit CNativeCellularNetworkType(CIEParent parent) : CIE(parent, "NativeCellularNetworkType") {}
    CStringField sNativeCellularNetworkType{*this, "sNativeCellularNetworkType"};
  };

  // The order of these members is the wire order, from the message type to the network type; later
  // additions belong after the last one.
  CMessageType m_cMessageType{*this};
  CANumber m_cANumber{*this};
  CBNumber m_cBNumber{*this};
  CText m_cText{*this};
  CGuid m_cGuid{*this};
  CResult m_cResult{*this};
  CCharacterCount m_cCharacterCount{*this};
  CNativeCellularNetworkType m_cNativeCellularNetworkType{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CSmsMessage;
