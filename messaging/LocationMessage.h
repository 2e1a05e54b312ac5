// CLocationMessage: a device's location report (platform, result of the
// location query, connection protocol, position, user, device, client
// version, operator and SIM country codes, wireless network). It travels
// inside the envelope; the client only decodes, copies, dumps and
// re-encodes it with the envelope. An instance is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"
#include "messaging/VoipCommonTypes.h"

namespace Zorv::Ng::Messaging {

class CLocationMessage : public CMessage {
 public:
  CLocationMessage();
  CLocationMessage& operator=(const CLocationMessage&) = default;

  // The device platform texts, shared with the GSM-proxy message's
  // device information: -1 "Error", 1 "Windows" ... 10 "WindowsRT".
  static std::string GetDevicePlatformText(int32_t value);

  class CDetails : public CIE {
   public:
    enum EResult : int32_t {
      kLocationSuccess = 0,
      kLocationNoProvider = 1,
      kLocationProviderDisabled = 2,
      kLocationProviderTemporarilyUnavailable = 3,
      kLocationProviderOutOfService = 4,
      kLocationNotImplemented = 5,
    };
    enum EConnectionType : int32_t {
      kTCP = 0,
      kVTP = 1,
    };
    // The device platform texts above.
    static std::string GetPlatformText(CVoipCommonTypes::EPlatform value);
    static std::string GetResultText(EResult value);
    static std::string GetConnectionTypeText(EConnectionType value);

    explicit CDetails(CIEParent parent) : CIE(parent, "Details") {}
    // The names are padded to 18 characters; "Result" has one blank fewer.
    CEnumField<CVoipCommonTypes::EPlatform, CDetails> ePlatform{*this, "Platform          ", &GetPlatformText};
    CEnumField<EResult> eResult{*this, "Result           ", &GetResultText};
    CEnumField<EConnectionType> eConnectionProtocol{*this, "ConnectionProtocol", &GetConnectionTypeText};
    CDecimalField dLatitude{*this, "Latitude          "};
    CDecimalField dLongitude{*this, "Longitude         "};
    CStringField sUserName{*this, "UserName          "};
    CStringField sDeviceId{*this, "DeviceId          "};
    CStringField sClientVersion{*this, "ClientVersion     "};
    CIntField iOperatorCode{*this, "OperatorCode      "};
    CIntField iSimCountryCode{*this, "SimCountryCode    "};
    CStringField sSSID{*this, "SSID              "};
  };

  CDetails m_cDetails{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CLocationMessage;
