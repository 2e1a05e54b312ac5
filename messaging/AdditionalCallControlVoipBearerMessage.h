// CAdditionalCallControlVoipBearerMessage: the media bearer of a call over
// IP (offered payloads, media address, telephone events, T.38, HTTPS proxy,
// media encryption, ICE, DTLS, RTCP and RTP SSRC). It is the second part of
// the call-control message; the client only decodes, copies, dumps and
// re-encodes it with the envelope. An instance is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/CodecNames.h"
#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

class CAdditionalCallControlVoipBearerMessage : public CMessage {
 public:
  CAdditionalCallControlVoipBearerMessage();
  CAdditionalCallControlVoipBearerMessage& operator=(const CAdditionalCallControlVoipBearerMessage&) = default;

  // One codec offered for the call.
  class CPayLoadInfo : public CIEArrayElement {
   public:
    static std::string GetCodecText(Zorv::Codecs::ECodec codec);

    CPayLoadInfo() : CIEArrayElement("PayLoadInfo") {}
    CEnumField<Zorv::Codecs::ECodec> eCodec{*this, "eCodec       ", &GetCodecText};
    CByteField btPayloadType{*this, "btPayloadType"};
    // Unsigned, not an enumeration, whatever its name says.
    CUnsignedIntField eFrameSize{*this, "eFrameSize   "};
    CIntField iDataRate{*this, "iDataRate    "};
    CUnsignedIntField uiSampleRate{*this, "uiSampleRate "};
  };

  class CMediaAddress : public CIE {
   public:
    // A further address at which the party accepts media.
    class CMediaEndPoint : public CIEArrayElement {
     public:
      CMediaEndPoint() : CIEArrayElement("MediaEndPoint") {}
      CIPAddressField cIPAddress{*this, "cIPAddress"};
      CUnsignedIntField uiPort{*this, "uiPort    "};
    };

    explicit CMediaAddress(CIEParent parent) : CIE(parent, "MediaAddress") {}
    CIPAddressField cIPAddress{*this, "cIPAddress"};
    CUnsignedIntField uiPort{*this, "uiPort    "};
    CIEArray<CMediaEndPoint> aMediaEndPoints{*this};
  };

  class CRfc2833PayloadType : public CIE {
   public:
    explicit CRfc2833PayloadType(CIEParent parent) : CIE(parent, "Rfc2833PayloadType") {}
    CByteField btRfc2833PayloadType{*this, "btRfc2833PayloadType"};
  };

  class CRfc2833Disabled : public CIE {
   public:
    explicit CRfc2833Disabled(CIEParent parent) : CIE(parent, "Rfc2833Disabled") {}
  };

  class CT38 : public CIE {
   public:
    explicit CT38(CIEParent parent) : CIE(parent, "T38") {}
    CUnsignedIntField uiFaxMaxDatagram{*this, "uiFaxMaxDatagram"};
    CUnsignedIntField uiFaxSpeed{*this, "uiFaxSpeed"};
  };

  class CUseHttpsConnection : public CIE {
   public:
    explicit CUseHttpsConnection(CIEParent parent) : CIE(parent, "UseHttpsConnection") {}
  };

  class CHttpsProxyAddress : public CIE {
   public:
    explicit CHttpsProxyAddress(CIEParent parent) : CIE(parent, "HttpsProxyAddress") {}
    CIPAddressField cIPAddress{*this, "cIPAddress"};
    CUnsignedIntField uiPort{*this, "uiPort"};
  };

  class CEncryption : public CIE {
   public:
    enum EAuthenticationType : int32_t {
      kNone = 0,
      kHmacSha1_32 = 1,
      kHmacSha1_80 = 2,
    };
    static std::string GetAuthenticationTypeText(EAuthenticationType value);

    explicit CEncryption(CIEParent parent) : CIE(parent, "Encryption") {}
    CEnumField<EAuthenticationType> eAuthenticationType{*this, "eAuthenticationType", &GetAuthenticationTypeText};
    // Two pairs of members with one name each: four distinct members on the
    // wire, in this order.
    CBinaryField cIngressMasterSalt1{*this, "IngressMasterSalt  "};
    CBinaryField cIngressMasterSalt2{*this, "IngressMasterSalt  "};
    CBinaryField cEgressMasterSalt1{*this, "EgressMasterSalt   "};
    CBinaryField cEgressMasterSalt2{*this, "EgressMasterSalt   "};
  };

  class CStunInfo : public CIE {
   public:
    explicit CStunInfo(CIEParent parent) : CIE(parent, "StunInfo") {}
    CStringField sLocalUFrag{*this, "sLocalUFrag    "};
    CStringField sRemoteUFrag{*this, "sRemoteUFrag   "};
    // The ICE passwords are masked in dumps; the bytes on the wire are
    // unchanged.
    CStringField sLocalPassword{*this, "sLocalPassword ", kSecret};
    CStringField sRemotePassword{*this, "sRemotePassword", kSecret};
  };

  class CIceCandidate : public CIEArrayElement {
   public:
    // Which stream the candidate serves.
    enum ECandidateType : int32_t {
      kRTP = 1,
      kRTCP = 2,
    };
    static std::string GetCandidateTypeText(ECandidateType value);

    CIceCandidate() : CIEArrayElement("IceCandidate") {}
    CIPAddressField cIPAddress{*this, "cIPAddress   "};
    CUnsignedIntField uiPort{*this, "uiPort       "};
    CUnsignedIntField uiPriority{*this, "uiPriority   "};
    CEnumField<ECandidateType> eCandidateType{*this, "eCandidateType", &GetCandidateTypeText};
  };

  class CIEDtls : public CIE {
   public:
    enum EMode : int32_t {
      eClient = 0,
      eServer = 1,
    };
    enum EHashFunction : int32_t {
      kNoHash = 0,
      kSHA1 = 1,
      kSHA224 = 2,
      kSHA256 = 3,
      kSHA384 = 4,
      kSHA512 = 5,
      kMD5 = 6,
      kMD2 = 7,
    };
    static std::string GetModeText(EMode value);
    static std::string GetHashFunctionText(EHashFunction value);

    explicit CIEDtls(CIEParent parent) : CIE(parent, "Dtls") {}
    CEnumField<EMode> eMode{*this, "Mode        ", &GetModeText};
    CEnumField<EHashFunction> eHashFunction{*this, "HashFunction", &GetHashFunctionText};
    CBinaryField cFingerprint{*this, "Fingerprint "};
  };

  class CRtcp : public CIE {
   public:
    class CEndPoint : public CIE {
     public:
      explicit CEndPoint(CIEParent parent) : CIE(parent, "EndPoint") {}
      CIPAddressField cIpAddress{*this, "IpAddress"};
      CUnsignedIntField uiPort{*this, "Port     "};
    };

    explicit CRtcp(CIEParent parent) : CIE(parent, "Rtcp") {}
    CBoolField bEnabled{*this, "Enabled    "};
    CEndPoint cEndPoint{*this};
  };

  class CRtpSsrc : public CIE {
   public:
    explicit CRtpSsrc(CIEParent parent) : CIE(parent, "RtpSsrc") {}
    CUnsignedIntField uiSsrc{*this, "Ssrc"};
  };

  CIEArray<CPayLoadInfo> m_aPayLoadInfo{*this};
  CMediaAddress m_cMediaAddress{*this};
  CRfc2833PayloadType m_cRfc2833PayloadType{*this};
  CRfc2833Disabled m_cRfc2833Disabled{*this};
  CT38 m_cT38{*this};
  CUseHttpsConnection m_cUseHttpsConnection{*this};
  CHttpsProxyAddress m_cHttpsProxyAddress{*this};
  CEncryption m_cEncryption{*this};
  CStunInfo m_cStunInfo{*this};
  CIEArray<CIceCandidate> m_aIceCandidate{*this};
  CIEDtls m_cDtls{*this};
  CRtcp m_cRtcp{*this};
  CRtpSsrc m_cRtpSsrc{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CAdditionalCallControlVoipBearerMessage;
