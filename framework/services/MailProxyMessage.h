// The mail proxy's message: a mail to send (its header and body) and the
// proxy's answer (whether it took the mail, and why not). An
// information-element message of the framework's codec
// (messaging/Messaging.h); every element is optional.
//
//   CMailProxyMessage mail;
//   mail.m_cMessageType.SetPresent(true);
//   mail.m_cMessageType.Type.Set(CMailProxyMessage::IEMessageType::SendMail);
//   mail.m_cMailHeader.SetPresent(true);
//   mail.m_cMailHeader.To.Set("someone@example.org");
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Mail::_Private {

class CMailProxyMessage : public Messaging::CMessage {
 public:
  // The product number a mail request carries.
  static constexpr int32_t kProductNumber = 193;

  CMailProxyMessage();

  class IEMessageType : public Messaging::CIE {
   public:
    enum EMessageType : int32_t { SendMail = 1 };
    static std::string Text(EMessageType value);
    explicit IEMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> Type{*this, "Type", &Text};
  };
  class IEResult : public Messaging::CIE {
   public:
    explicit IEResult(Messaging::CIEParent parent) : CIE(parent, "Result") {}
    Messaging::CBoolField bSuccess{*this, "bSuccess    "};
    Messaging::CStringField sDescription{*this, "sDescription"};
  };
  class IEQoxProductNumber : public Messaging::CIE {
   public:
    explicit IEQoxProductNumber(Messaging::CIEParent parent) : CIE(parent, "QoxProductNumber") {}
    Messaging::CIntField Value{*this};
  };
  class IEMailHeader : public Messaging::CIE {
   public:
    explicit IEMailHeader(Messaging::CIEParent parent) : CIE(parent, "MailHeader") {}
    Messaging::CStringField From{*this, "From   "};
    Messaging::CStringField To{*this, "To     "};
    Messaging::CStringField Cc{*this, "Cc     "};
    Messaging::CStringField Bcc{*this, "Bcc    "};
    Messaging::CStringField Subject{*this, "Subject"};
  };
  class IEMailBody : public Messaging::CIE {
   public:
    explicit IEMailBody(Messaging::CIEParent parent) : CIE(parent, "MailBody") {}
    Messaging::CBoolField Html{*this, "Html"};
    Messaging::CStringField Body{*this, "Body"};
  };

  IEMessageType m_cMessageType{*this};
  IEResult m_cResult{*this};
  IEQoxProductNumber m_cQoxProductNumber{*this};
  IEMailHeader m_cMailHeader{*this};
  IEMailBody m_cMailBody{*this};
};

}  // namespace Zorv::Ng::Mail::_Private
