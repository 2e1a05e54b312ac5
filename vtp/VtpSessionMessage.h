// CVTPSessionMessage: the message inside every TCP-kind session channel of
// the VTP stream (a TCP session through the proxy, or the PAS server
// session): payload data, the client's acknowledgement of each data frame,
// and the server's stop request. VtpClientMessage.h has the control
// channel's message. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Connections::Vtp::_Private {

class CVTPSessionMessage : public Messaging::CMessage {
 public:
  CVTPSessionMessage();
  CVTPSessionMessage& operator=(const CVTPSessionMessage&) = default;

  class CMessageType : public Messaging::CIE {
   public:
    enum EMessageType : int32_t {
      kEndPointData = 1,
      // Client to proxy: acknowledges one data frame by its whole size.
      kEndPointDataAck = 2,
      kStopRequest = 3,
      // Sent instead of EndPointData when the sender asks for encryption;
      // ignored when received.
      kEndPointDataEncryptionRequired = 4,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  // The session's payload bytes.
  class CEndPointData : public Messaging::CIE {
   public:
    explicit CEndPointData(Messaging::CIEParent parent) : CIE(parent, "EndPointData") {}
    Messaging::CBinaryField btData{*this};
  };

  // The total length of the acknowledged data frame, its 5-byte header
  // included.
  class CEndPointAckSize : public Messaging::CIE {
   public:
    explicit CEndPointAckSize(Messaging::CIEParent parent) : CIE(parent, "EndPointAckSize") {}
    Messaging::CUnsignedIntField uiSize{*this, "uiSize"};
  };

  CMessageType m_cMessageType{*this};
  CEndPointData m_cEndPointData{*this};
  CEndPointAckSize m_cEndPointAckSize{*this};
};

}  // namespace Zorv::Ng::Connections::Vtp::_Private
