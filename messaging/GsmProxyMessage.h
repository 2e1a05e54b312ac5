// GsmProxyMessage: a geographic-call request, in which a caller asks for a
// local access number to dial for a destination, and the response with the
// number or an error. It travels inside the envelope's "LocalAccessMessage";
// the client only decodes, copies, dumps and re-encodes it with the
// envelope. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"
#include "messaging/VoipCommonTypes.h"

namespace Zorv::Ng::Messaging {

class GsmProxyMessage : public CMessage {
 public:
  GsmProxyMessage();
  GsmProxyMessage& operator=(const GsmProxyMessage&) = default;

  // Values without a name show the lower-case "unknown".
  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kGeoCallRequest = 1,
      kGeoCallResponse = 2,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  // Values without a name show the lower-case "unknown".
  class CResponseError : public CIE {
   public:
    enum EResponseError : int32_t {
      kDecodeError = 1,
      kUnsupportedMessageType = 2,
      kMissingMessageType = 3,
      kMissingIE = 4,
      kNoQueryServerAvailable = 5,
      kEncodeErrorToQs = 6,
      kDecodeErrorFromQs = 7,
      kLowBalance = 20,
      kNotFree = 21,
      kBlocked = 22,
      kInvalidNumber = 23,
      kConditionRed = 24,
      kMaxFreeCallsReached = 25,
      kDestinationNotSupported = 26,
      kLoginFailed = 27,
      kMaxTariffReached = 28,
      kQueryServerTimeout = 29,
      kGeoCallServerNotAvailable = 31,
      kNoGeoNumberForThisArea = 32,
      kGeoCallServerRespTimeout = 33,
      kGeoNumberNotRecognized = 34,
      kServiceNotAllowedForThisLabel = 35,
      kAllGeoNumbersInUseForThisCaller = 36,
      kUnspecified = 50,
    };
    static std::string GetResponseErrorText(EResponseError value);

    explicit CResponseError(CIEParent parent) : CIE(parent, "ResponseError") {}
    CEnumField<EResponseError> eResponseResult{*this, "eResponseResult", &GetResponseErrorText};
  };

  class CUserInformation : public CIE {
   public:
    explicit CUserInformation(CIEParent parent) : CIE(parent, "UserInformation") {}
    CStringField sUserName{*this, "UserName"};
    // Masked in dumps; the bytes on the wire are unchanged.
    CStringField sPassword{*this, "Password", kSecret};
  };

  class CGeoRequestInformation : public CIE {
   public:
    explicit CGeoRequestInformation(CIEParent parent) : CIE(parent, "GeoRequestInformation") {}
    CStringField sOriginatingNumber{*this, "OriginatingNumber"};
    CStringField sTargetDestinationNumber{*this, "TargetDestinationNumber"};
    CIntField iImsiCountryCode{*this, "ImsiCountryCode"};
    CIPAddressField cOriginatingIpAddress{*this, "OriginatingIpAddress"};
  };

  class CGeoRequestIsoCountryInformation : public CIE {
   public:
    explicit CGeoRequestIsoCountryInformation(CIEParent parent) : CIE(parent, "GeoRequestIsoCountryInformation") {}
    CIntField iIsoCountryCode{*this, "IsoCountryCode"};
  };

  class CGeoRequestCurrentProviderInfo : public CIE {
   public:
    explicit CGeoRequestCurrentProviderInfo(CIEParent parent) : CIE(parent, "GeoRequestCurrentProviderInfo") {}
    CIntField iImsiCountryCode{*this, "ImsiCountryCode"};
    CIntField iOperatorNumber{*this, "OperatorNumber"};
  };

  class CGeoResponseInformation : public CIE {
   public:
    explicit CGeoResponseInformation(CIEParent parent) : CIE(parent, "GeoResponseInformation") {}
    CStringField sGeoNumberToUse{*this, "GeoNumberToUse"};
  };

  class CDeviceAndAppInfo : public CIE {
   public:
    // The location message's platform texts.
    static std::string GetPlatformText(CVoipCommonTypes::EPlatform value);

    explicit CDeviceAndAppInfo(CIEParent parent) : CIE(parent, "DeviceAndAppInfo") {}
    CEnumField<CVoipCommonTypes::EPlatform, CDeviceAndAppInfo> ePlatform{*this, "Platform", &GetPlatformText};
    CStringField sManufacturer{*this, "Manufacturer"};
    CStringField sDeviceDescription{*this, "DeviceDescription"};
    CStringField sApplicationName{*this, "ApplicationName"};
    CStringField sApplicationVersion{*this, "ApplicationVersion"};
  };

  CMessageType m_cMessageType{*this};
  CResponseError m_cResponseError{*this};
  CUserInformation m_cUserInformation{*this};
  CGeoRequestInformation m_cGeoRequestInformation{*this};
  CGeoRequestIsoCountryInformation m_cGeoRequestIsoCountryInformation{*this};
  CGeoRequestCurrentProviderInfo m_cGeoRequestCurrentProviderInfo{*this};
  CGeoResponseInformation m_cGeoResponseInformation{*this};
  CDeviceAndAppInfo m_cDeviceAndAppInfo{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::GsmProxyMessage;
