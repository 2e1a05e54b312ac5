// CErrorServerMessage: the error report of the service's error server, with
// the texts that explain an error to the user and the error information of
// the service parts involved.
//
// It arrives as the bytes of the legacy element "NgErrorServerMessage",
// which the engine decodes into an instance of its own, and whole inside the
// user-server and user-account messages. The client only decodes and dumps
// it and reads the texts of "ErrorInfo". An instance is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/EnumTexts.h"
#include "messaging/Messaging.h"
#include "messaging/VoipCommonTypes.h"

namespace Zorv::Ng::Messaging {

class CErrorServerMessage : public CMessage {
 public:
  CErrorServerMessage();
  CErrorServerMessage& operator=(const CErrorServerMessage&) = default;

  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kGetErrorMessage = 0,
      kReportMessageUsage = 1,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eType{*this, "Type", &GetMessageTypeText};
  };

  class CStatisticsInfo : public CIE {
   public:
    explicit CStatisticsInfo(CIEParent parent) : CIE(parent, "StatisticsInfo") {}
    CIntField iPlatform{*this, "Platform"};
    CStringField sUsername{*this, "Username"};
  };

  class CErrorInfo : public CIE {
   public:
    enum EErrorType : int32_t {
      kSuccess = 0,
      kError = 1,
    };
    static std::string GetErrorTypeText(EErrorType value);

    // The medium and long texts are absent unless filled.
    class CMediumText : public CIE {
     public:
      explicit CMediumText(CIEParent parent) : CIE(parent, "MediumText") {}
      CStringField sMediumText{*this, "MediumText"};
    };
    class CLongText : public CIE {
     public:
      explicit CLongText(CIEParent parent) : CIE(parent, "LongText") {}
      CStringField sLongText{*this, "LongText"};
    };

    explicit CErrorInfo(CIEParent parent) : CIE(parent, "ErrorInfo") {}
    CEnumField<EErrorType> eErrorType{*this, "ErrorType    ", &GetErrorTypeText};
    CStringField sHeader{*this, "Header       "};
    CStringField sShortText{*this, "ShortText    "};
    CMediumText cMediumText{*this};
    CLongText cLongText{*this};
    CIntField iErrorId{*this, "ErrorId      "};
    CIntField iApplicationId{*this, "ApplicationId"};
    CIntField iMessageId{*this, "MessageId    "};
    CStringField sLanguage{*this, "Language     "};
  };

  // Which of the four texts of "ErrorInfo" the user was shown.
  class CUsedInfo : public CIE {
   public:
    explicit CUsedInfo(CIEParent parent) : CIE(parent, "UsedInfo") {}
    CBoolField bUsedHeader{*this, "UsedHeader    "};
    CBoolField bUsedShortText{*this, "UsedShortText "};
    CBoolField bUsedMediumText{*this, "UsedMediumText"};
    CBoolField bUsedLongText{*this, "UsedLongText  "};
  };

  class CLanguage : public CIE {
   public:
    // Not the user-account message's "Language": a wire name of its own.
    explicit CLanguage(CIEParent parent) : CIE(parent, "LanguageV2") {}
    // How the two language texts are written.
    CEnumField<CVoipCommonTypes::ELanguageType> eLanguageType{
        *this, "LanguageType  ", &EnumTextOf<CVoipCommonTypes::ELanguageType, &::GetLanguageTypeText>};
    CStringField sAppLanguage{*this, "AppLanguage   "};
    CStringField sDeviceLanguage{*this, "DeviceLanguage"};
  };

  class CServiceProcessorErrorInfo : public CIE {
   public:
    explicit CServiceProcessorErrorInfo(CIEParent parent) : CIE(parent, "ServiceProcessorErrorInfo") {}
    CIntField iEndCause{*this, "EndCause   "};
    CIntField iEndLocation{*this, "EndLocation"};
    CIntField iDeprecated{*this, "Deprecated "};
  };

  class CUserServerErrorInfo : public CIE {
   public:
    explicit CUserServerErrorInfo(CIEParent parent) : CIE(parent, "UserServerErrorInfo") {}
    CIntField iMessageType{*this, "MessageType"};
    CIntField iResult{*this, "Result     "};
    CIntField iErrorCode{*this, "ErrorCode  "};
  };

  class CAutoLoginServerErrorInfo : public CIE {
   public:
    explicit CAutoLoginServerErrorInfo(CIEParent parent) : CIE(parent, "AutoLoginServerErrorInfo") {}
    CIntField iMessageType{*this, "MessageType"};
    CIntField iEvent{*this, "Event      "};
  };

  class CRuleProcessorMessage : public CIE {
   public:
    explicit CRuleProcessorMessage(CIEParent parent) : CIE(parent, "RuleProcessorMessage") {}
    CBinaryField btMessage{*this, "btMessage"};
  };

  class CUsername : public CIE {
   public:
    explicit CUsername(CIEParent parent) : CIE(parent, "Username") {}
    CStringField sUsername{*this, "Username"};
  };

  class CServiceProcessorRuleID : public CIE {
   public:
    explicit CServiceProcessorRuleID(CIEParent parent) : CIE(parent, "ServiceProcessorRuleID") {}
    CIntField iSPRuleId{*this, "SPRuleId"};
  };

  class CQoxProductNumber : public CIE {
   public:
    explicit CQoxProductNumber(CIEParent parent) : CIE(parent, "QoxProductNumber") {}
    CIntField iQoxProductNumber{*this, "QoxProductNumber"};
  };

  class CDescription : public CIE {
   public:
    explicit CDescription(CIEParent parent) : CIE(parent, "Description") {}
    CStringField sDescription{*this, "Description"};
  };

  CMessageType m_cMessageType{*this};
  CStatisticsInfo m_cStatisticsInfo{*this};
  CErrorInfo m_cErrorInfo{*this};
  CUsedInfo m_cUsedInfo{*this};
  CLanguage m_cLanguage{*this};
  CServiceProcessorErrorInfo m_cServiceProcessorErrorInfo{*this};
  CUserServerErrorInfo m_cUserServerErrorInfo{*this};
  CAutoLoginServerErrorInfo m_cAutoLoginServerErrorInfo{*this};
  CRuleProcessorMessage m_cRuleProcessorMessage{*this};
  CUsername m_cUsername{*this};
  CServiceProcessorRuleID m_cServiceProcessorRuleID{*this};
  CQoxProductNumber m_cQoxProductNumber{*this};
  CDescription m_cDescription{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CErrorServerMessage;
