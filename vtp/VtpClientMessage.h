// CVTPClientMessage: the message of the VTP control channel (channel 0):
// session requests and their answers, echo, preferred-WAN and shutdown
// notices, client identification. CVTPSessionMessage (VtpSessionMessage.h)
// is the message inside every TCP-kind session channel.
//
// Both are messages of the information-element codec (messaging/): the
// declaration order below is the wire order. The protocol
// (VtpClientProtocol.h) builds and reads them; the VTP proxy stand-in under
// tools/ speaks them from the other side. An instance is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Vtp {

class CVTPClientMessage : public Zorv::Ng::Messaging::CMessage {
 public:
  CVTPClientMessage();
  CVTPClientMessage& operator=(const CVTPClientMessage&) = default;

  template <class E>
  using CEnumField = Zorv::Ng::Messaging::CEnumField<E>;
  using CIE = Zorv::Ng::Messaging::CIE;
  using CIEParent = Zorv::Ng::Messaging::CIEParent;
  using CIntField = Zorv::Ng::Messaging::CIntField;
  using CStringField = Zorv::Ng::Messaging::CStringField;
  using CByteField = Zorv::Ng::Messaging::CByteField;
  using CBinaryField = Zorv::Ng::Messaging::CBinaryField;

  class CMessageType : public CIE {
   public:
    // Values 14 to 17 are defined but neither sent nor handled by the client.
    enum EMessageType : int32_t {
      kClientIdentification = 1,
      kUdpRtpSessionRequest = 2,
      kVtpTcpSessionRequest = 3,
      kEndSession = 4,
      kPasServerSessionRequest = 5,
      kEchoDataRequest = 6,
      kEchoDataResponse = 7,
      kPreferredWanUpdate = 8,
      kShutdownRequested = 9,
      kSessionRefused = 10,
      kStopRequest = 11,
      kVtpTcpConnectionEstablished = 12,
      kVtpTcpConnectionFailed = 13,
      kUdpRtpVarPayloadSessionRequest = 14,
      kUdpRtpSessionRequestV2 = 15,
      kUdpRtpSessionResponseV2 = 16,
      kProxyInformation = 17,
    };
    // "Unknown" for a value outside the table.
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CClientIdentification : public CIE {
   public:
    explicit CClientIdentification(CIEParent parent) : CIE(parent, "ClientIdentification") {}
    CIntField iMajorVersion{*this, "iMajorVersion"};
    CIntField iMinorVersion{*this, "iMinorVersion"};
    CIntField iBuild{*this, "iBuild       "};
    CStringField sDescription{*this, "sDescription "};
  };

  // The channel (1..254) that a request opens or a message concerns.
  class CSessionNumber : public CIE {
   public:
    explicit CSessionNumber(CIEParent parent) : CIE(parent, "SessionNumber") {}
    CIntField iSessionNumber{*this, "iSessionNumber"};
  };

  class CRtpSessionInfo : public CIE {
   public:
    explicit CRtpSessionInfo(CIEParent parent) : CIE(parent, "RtpSessionInfo") {}
    CByteField btPayloadType{*this, "btPayloadType"};
    CIntField iFrameSize{*this, "iFrameSize   "};
    CIntField iPayloadSize{*this, "iPayloadSize "};
  };

  class CDestinationAddress : public CIE {
   public:
    explicit CDestinationAddress(CIEParent parent) : CIE(parent, "DestinationAddress") {}
    CStringField sAddress{*this, "sAddress"};
    CIntField iPort{*this, "iPort   "};
  };

  class CEndSessionReason : public CIE {
   public:
    explicit CEndSessionReason(CIEParent parent) : CIE(parent, "EndSessionReason") {}
    CIntField iReasonCode{*this, "iReasonCode"};
    CStringField sReason{*this, "sReason    "};
  };

  // Opaque bytes the proxy returns unchanged.
  class CEchoData : public CIE {
   public:
    explicit CEchoData(CIEParent parent) : CIE(parent, "EchoData") {}
    CBinaryField btData{*this};
  };

  class CPreferredWan : public CIE {
   public:
    explicit CPreferredWan(CIEParent parent) : CIE(parent, "PreferredWan") {}
    CIntField iPreferredWan{*this, "iPreferredWan"};
  };

  class CRtpVarPayloadSessionInfo : public CIE {
   public:
    explicit CRtpVarPayloadSessionInfo(CIEParent parent) : CIE(parent, "RtpVarPayloadSessionInfo") {}
    CByteField btPayloadType{*this, "btPayloadType   "};
    CIntField iSamplesPerFrame{*this, "iSamplesPerFrame"};
  };

  class CUDPPort : public CIE {
   public:
    explicit CUDPPort(CIEParent parent) : CIE(parent, "UDPPort") {}
    CIntField iUDPPort{*this, "iUDPPort"};
  };

  // One element of the capability array (the array takes its wire name from
  // this class).
  class CCapability : public Zorv::Ng::Messaging::CIEArrayElement {
   public:
    enum ECapability : int32_t {
      kRtpDataOverUdp = 1,
    };
    static std::string GetCapabilityText(ECapability value);

    CCapability() : CIEArrayElement("CCapability") {}
    CEnumField<ECapability> eCapability{*this, "", &GetCapabilityText};
  };

  CMessageType m_cMessageType{*this};
  CClientIdentification m_cClientIdentification{*this};
  CSessionNumber m_cSessionNumber{*this};
  CRtpSessionInfo m_cRtpSessionInfo{*this};
  CDestinationAddress m_cDestinationAddress{*this};
  CEndSessionReason m_cEndSessionReason{*this};
  CEchoData m_cEchoData{*this};
  CPreferredWan m_cPreferredWan{*this};
  CRtpVarPayloadSessionInfo m_cRtpVarPayloadSessionInfo{*this};
  CUDPPort m_cUDPPort{*this};
  Zorv::Ng::Messaging::CIEArray<CCapability> m_aCapability{*this};
};

}  // namespace Vtp
