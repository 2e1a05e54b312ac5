// CCalvanetAndConnectionServerMessage: the envelope of the traffic between
// the client and the connection server. It has no message type: each of its
// twenty IEs carries one other message (a nested typed message, opaque
// bytes or a small control item), and several may be present at once.
//
// The client fills and reads two of them:
//   - over a VTP link, every legacy signalling message travels as the bytes
//     of "VoipSignalingMessage" (SetVoipSignalingMessage);
//   - on the direct connection-server link, a message whose first byte has
//     bit 1 set is an envelope behind that marker byte; the connection
//     server delivers notifications in "UserNotificationClientMessage", and
//     the client answers each with the same envelope, its notification
//     marked delivered (SetNotificationDelivered, EncodeForDirectLink).
// Every other IE is decoded, copied, dumped and re-encoded like any IE, so
// an envelope sent back carries everything it arrived with.
//
// Decoded binary values are copies, never references into the received
// bytes: the peer-to-peer facade keeps one long-lived envelope for every
// VTP send and receive, and its values must not outlive the receive buffer.
// An envelope is used by one thread at a time (its owner serialises every
// clear, fill, encode and decode).
#pragma once

#include <cstdint>

#include "messaging/CallControlMessage.h"
#include "messaging/ChatMessage.h"
#include "messaging/GsmProxyMessage.h"
#include "messaging/LocationMessage.h"
#include "messaging/Messaging.h"
#include "messaging/Phone2PhoneMessage.h"
#include "messaging/RiraPortalMessage.h"
#include "messaging/SmsMessage.h"
#include "messaging/UserAccountMessage.h"
#include "messaging/UserNotificationClientMessage.h"

namespace Zorv::Ng::Messaging {

class CCalvanetAndConnectionServerMessage : public CMessage {
 public:
  // The legacy encoder's buffer begins with this many reserved bytes before
  // the message's flags byte.
  static constexpr uint32_t kLegacyReservedPrefix = 18;
  // Bit 1 of the first byte of a message on the direct link: an envelope
  // follows. A legacy message there begins with its flags byte, whose bit 1
  // is clear.
  static constexpr uint8_t kDirectLinkMarker = 0x02;
  // The description with which the client confirms a notification.
  static constexpr const char* kNotificationDeliveredText = "Response from calvanet, notification delivered";

  CCalvanetAndConnectionServerMessage();
  CCalvanetAndConnectionServerMessage& operator=(const CCalvanetAndConnectionServerMessage&) = default;

  // Clears the envelope and makes it carry one encoded legacy message: the
  // legacy encoder's buffer and encoded length, reserved prefix included.
  // The bytes are referred to, not copied: the caller keeps them unchanged
  // until the envelope has been encoded. False (and the envelope left
  // empty) when the length is shorter than the prefix.
  bool SetVoipSignalingMessage(const uint8_t* legacyBuffer, uint32_t encodedLength);

  // Whether a message received on the direct link is an envelope behind the
  // marker byte (else it is a legacy message).
  static bool IsDirectLinkEnvelope(const uint8_t* bytes, uint32_t length);
  // Decodes such a message from its second byte on.
  bool DecodeFromDirectLink(const uint8_t* bytes, uint32_t length);
  // Turns the carried notification into the client's answer: its "Result"
  // present, success, "notificationDelivered" and the delivered text.
  void SetNotificationDelivered();
  // Encodes the whole envelope behind the marker byte; the result (marker
  // and envelope, `length` bytes) is valid until the next encode on this
  // thread.
  const uint8_t* EncodeForDirectLink(uint32_t& length);

  class CVoipSignalingMessage : public CIE {
   public:
    explicit CVoipSignalingMessage(CIEParent parent) : CIE(parent, "VoipSignalingMessage") {}
    // One legacy message, from its flags byte to its end.
    CBinaryField cMessage{*this, "cMessage"};
  };

  class CUserNotificationClientMessage : public CIE {
   public:
    explicit CUserNotificationClientMessage(CIEParent parent) : CIE(parent, "UserNotificationClientMessage") {}
    CMessageField<Messaging::CUserNotificationClientMessage> cMessage{*this, "cMessage"};
  };

  class CUserAccountMessage : public CIE {
   public:
    explicit CUserAccountMessage(CIEParent parent) : CIE(parent, "UserAccountMessage") {}
    CMessageField<Messaging::CUserAccountMessage> cMessage{*this, "cMessage"};
  };

  class CCallControlMessage : public CIE {
   public:
    explicit CCallControlMessage(CIEParent parent) : CIE(parent, "CallControlMessage") {}
    CMessageField<Messaging::CCallControlMessage> cMessage{*this, "cMessage"};
  };

  class CP2PSessionMessage : public CIE {
   public:
    explicit CP2PSessionMessage(CIEParent parent) : CIE(parent, "P2PSessionMessage") {}
    CBinaryField cMessage{*this, "cMessage"};
  };

  class CRiraPortalMessage : public CIE {
   public:
    explicit CRiraPortalMessage(CIEParent parent) : CIE(parent, "PortalMessage") {}
    CMessageField<Zorv::RIRA::Portal::_Private::CRiraPortalMessage> cMessage{*this, "Message"};
  };

  class CChatMessage : public CIE {
   public:
    explicit CChatMessage(CIEParent parent) : CIE(parent, "ChatMessage") {}
    CMessageField<Messaging::CChatMessage> cMessage{*this, "Message"};
  };

  class CChargeMessage : public CIE {
   public:
    explicit CChargeMessage(CIEParent parent) : CIE(parent, "ChargeMessage") {}
    CBinaryField cMessage{*this, "cMessage"};
  };

  class CAckRequest : public CIE {
   public:
    explicit CAckRequest(CIEParent parent) : CIE(parent, "AckRequest") {}
  };

  class CAckResponse : public CIE {
   public:
    explicit CAckResponse(CIEParent parent) : CIE(parent, "AckResponse") {}
  };

  class CVCCBVersion : public CIE {
   public:
    explicit CVCCBVersion(CIEParent parent) : CIE(parent, "RIRAVersion") {}
    CIntField cVersionMax{*this, "cVersionMax"};
    CIntField cVersionMin{*this, "cVersionMin"};
  };

  // The only wire name of the envelope that begins with a capital C.
  class CPhone2PhoneMessage : public CIE {
   public:
    explicit CPhone2PhoneMessage(CIEParent parent) : CIE(parent, "CPhone2PhoneMessage") {}
    CMessageField<Messaging::CPhone2PhoneMessage> cMessage{*this, "Message"};
  };

  class CLocationMessage : public CIE {
   public:
    explicit CLocationMessage(CIEParent parent) : CIE(parent, "LocationMessage") {}
    CMessageField<Messaging::CLocationMessage> cMessage{*this, "Message"};
  };

  class CSmsMessage : public CIE {
   public:
    explicit CSmsMessage(CIEParent parent) : CIE(parent, "SmsMessage") {}
    CMessageField<Messaging::CSmsMessage> cMessage{*this, "Message"};
  };

  // Carries a GSM-proxy message.
  class CLocalAccessMessage : public CIE {
   public:
    explicit CLocalAccessMessage(CIEParent parent) : CIE(parent, "LocalAccessMessage") {}
    CMessageField<Messaging::GsmProxyMessage> cMessage{*this, "Message"};
  };

  class IEResourceSessionID : public CIE {
   public:
    explicit IEResourceSessionID(CIEParent parent) : CIE(parent, "ResourceSessionID") {}
    CUnsignedIntField uiSessionID{*this, "sessionID"};
  };

  class CConnectionServerMessage : public CIE {
   public:
    explicit CConnectionServerMessage(CIEParent parent) : CIE(parent, "ConnectionServerMessage") {}
    CBinaryField cMessage{*this, "Message"};
  };

  class COverruleClientPublicIpAddress : public CIE {
   public:
    explicit COverruleClientPublicIpAddress(CIEParent parent) : CIE(parent, "OverruleClientPublicIpAddress") {}
    CIPAddressField cAddress{*this, "Address"};
  };

  // The error-server message as bytes, unlike the typed one of the
  // user-server and user-account messages.
  class CErrorServerMessage : public CIE {
   public:
    explicit CErrorServerMessage(CIEParent parent) : CIE(parent, "ErrorServerMessage") {}
    CBinaryField cMessage{*this, "Message"};
  };

  class CSwitchToVtp : public CIE {
   public:
    explicit CSwitchToVtp(CIEParent parent) : CIE(parent, "SwitchToVtp") {}
    CBoolField bFirst{*this};
    CBoolField bSecond{*this};
  };

  CVoipSignalingMessage m_cVoipSignalingMessage{*this};
  CUserNotificationClientMessage m_cUserNotificationClientMessage{*this};
  CUserAccountMessage m_cUserAccountMessage{*this};
  CCallControlMessage m_cCallControlMessage{*this};
  CP2PSessionMessage m_cP2PSessionMessage{*this};
  CRiraPortalMessage m_cRiraPortalMessage{*this};
  CChatMessage m_cChatMessage{*this};
  CChargeMessage m_cChargeMessage{*this};
  CAckRequest m_cAckRequest{*this};
  CAckResponse m_cAckResponse{*this};
  CVCCBVersion m_cVCCBVersion{*this};
  CPhone2PhoneMessage m_cPhone2PhoneMessage{*this};
  CLocationMessage m_cLocationMessage{*this};
  CSmsMessage m_cSmsMessage{*this};
  CLocalAccessMessage m_cLocalAccessMessage{*this};
  IEResourceSessionID m_cResourceSessionID{*this};
  CConnectionServerMessage m_cConnectionServerMessage{*this};
  COverruleClientPublicIpAddress m_cOverruleClientPublicIpAddress{*this};
  CErrorServerMessage m_cErrorServerMessage{*this};
  CSwitchToVtp m_cSwitchToVtp{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CCalvanetAndConnectionServerMessage;
