// CUserNotificationClientMessage: a notification for the logged-on user,
// delivered by the connection server inside the envelope, and the client's
// confirmation of it (the same message with "Result" added).
//
// One instance lives for the whole program; the notification-receiver
// sessions share it through state holders (CMessageBuffer), each finding its
// own copy in it. It is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

class CUserNotificationClientMessage : public CMessage {
 public:
  CUserNotificationClientMessage();
  CUserNotificationClientMessage& operator=(const CUserNotificationClientMessage&) = default;

  // Values without a name show the lower-case "unknown".
  class IEMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      kUserNotification = 1,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eType{*this, "type", &GetMessageTypeText};
  };

  class IEUserName : public CIE {
   public:
    explicit IEUserName(CIEParent parent) : CIE(parent, "UserName") {}
    CStringField sUserName{*this, "userName"};
  };

  class IESessionID : public CIE {
   public:
    explicit IESessionID(CIEParent parent) : CIE(parent, "SessionID") {}
    CUnsignedIntField uiSessionID{*this, "sessionID"};
  };

  class IENotificationID : public CIE {
   public:
    explicit IENotificationID(CIEParent parent) : CIE(parent, "NotificationID") {}
    CUnsignedInt64Field ui64NotificationID{*this, "notificationID"};
  };

  class IEResourceSessionID : public CIE {
   public:
    explicit IEResourceSessionID(CIEParent parent) : CIE(parent, "ResourceSessionID") {}
    CUnsignedIntField uiSessionID{*this, "sessionID"};
  };

  class IEResult : public CIE {
   public:
    enum EResult : int32_t {
      kNotificationDelivered = 1,
      kIncorrectClientVersion = 2,
      kClientNotFoundOnServer = 3,
      kServerError = 4,
      kRelayError = 6,
    };
    static std::string GetResultText(EResult value);

    explicit IEResult(CIEParent parent) : CIE(parent, "Result") {}
    CBoolField bSuccess{*this, "success"};
    CStringField sDescription{*this, "description"};
    CEnumField<EResult> eResult{*this, "result", &GetResultText};
  };

  IEMessageType m_cMessageType{*this};
  IEUserName m_cUserName{*this};
  IESessionID m_cSessionID{*this};
  IENotificationID m_cNotificationID{*this};
  IEResourceSessionID m_cResourceSessionID{*this};
  IEResult m_cResult{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CUserNotificationClientMessage;
