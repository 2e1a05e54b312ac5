// The enumerations that several client-server messages share, and their
// texts. The texts also serve the dumps of the legacy signalling message and
// the views that show a country or a language by name.
#pragma once

#include <cstdint>
#include <string>

class CVoipCommonTypes {
 public:
  // An ISO 3166-1 numeric country code; 0 is no country.
  enum ECountry : int32_t {
    kNoCountry = 0,
  };

  // The client's platform; this client is kWindowsDesktop, the value the
  // service knows desktop clients by. The user-account, location and
  // GSM-proxy messages carry the same values but name them otherwise in
  // dumps (1 "Windows", 6 "WindowsPhone7", -1 "Error"): their fields name
  // them by the IE (CEnumField<CVoipCommonTypes::EPlatform, IE>).
  enum EPlatform : int32_t {
    kError = -1,  // the device could not tell
    kWindowsDesktop = 1,
    kIOS = 2,
    kAndroid = 3,
    kSymbian = 4,
    kBlackBerry = 5,
    kWP7 = 6,
    kCalvanetMac = 7,
    kWindowsMobile = 8,
    kWindowsPhone8 = 9,
    kWindowsRT = 10,
    kBrowser = 11,
    kMobileBrowser = 12,
    kChromePlugin = 13,
    kSymbianJava = 14,
    kAsha = 15,
  };

  enum EConnectionProtocol : int32_t {
    kUDP = 1,
    kTCP = 2,
    kSIP = 3,
    kH323 = 4,
    kVTP = 5,
    kSSL = 6,
    kTunnel = 7,
  };

  // How a message writes a language: an ISO 639 two-letter or three-letter
  // (bibliographic or terminologic) code, or a Windows locale identifier.
  enum ELanguageType : int32_t {
    kIso639Alpha2 = 0,
    kIso639Alpha3Bibliographic = 1,
    kIso639Alpha3Terminologic = 2,
    kMsLocaleID = 3,
  };

  // A two-letter ISO 639 code packed as first letter × 256 + second letter,
  // lower-case ASCII ("en" is 0x656E).
  enum ELanguage : int32_t {
    kNoLanguage = 0,
  };

  static constexpr int32_t PackLanguageCode(char first, char second) {
    return int32_t(uint8_t(first)) * 256 + int32_t(uint8_t(second));
  }
};

// The country's English name (GetCountryName), "Unknown" for a code without
// one.
std::string GetCountryText(int32_t country);
// 1 "WindowsDesktop" ... 15 "Asha"; "Unknown" for 0 and every other value.
std::string GetPlatformText(int32_t platform);
// The platform names of the messages a device describes itself in: -1
// "Error", 1 "Windows", 2 "iOS" ... 6 "WindowsPhone7" ... 15 "Asha" up to
// `highest`; "Unknown" for 0 and every other value.
std::string GetDevicePlatformText(int32_t platform, int32_t highest = CVoipCommonTypes::kAsha);
// 0 "Iso639Alpha2", 1 "Iso639Alpha3Bibliographic", 2 "Iso639Alpha3Terminologic",
// 3 "MsLocaleID"; "Unknown" otherwise.
std::string GetLanguageTypeText(int32_t type);
// 1 "UDP", 2 "TCP", 3 "SIP", 4 "H323", 5 "VTP", 6 "SSL", 7 "Tunnel";
// "Unknown" otherwise.
std::string GetConnectionProtocolText(int32_t protocol);
// The language's English name, "Unknown" for a code without one.
std::string GetLanguageText(int32_t language);

// The English name of the language whose packed two-letter ISO 639 code is
// given (0x656E "English"), or `defaultText` for a code without one. The
// codes are those of the older ISO 639 list (in Indonesian, iw Hebrew, ji
// Yiddish, jw Javanese, mo Moldavian, sh Serbo-Croatian); only lower-case
// codes have names.
std::string GetLanguageNameFromIso639Code(int32_t code, const char* defaultText);
