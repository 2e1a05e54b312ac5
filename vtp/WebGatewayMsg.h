// CWebGatewayMsg: the message between the client and the service's web
// gateway. The client sends one request (a URL and the kind of answer it
// wants: text lines, file data or the file's size) on a VTP TCP server
// session; the gateway streams the answer back as further messages of the
// same kind, one per session data block, and ends the session (code 0 on
// success).
//
// A message of the information-element codec (messaging/): declaration
// order is wire order. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Vtp {

class CWebGatewayMsg : public Zorv::Ng::Messaging::CMessage {
 public:
  CWebGatewayMsg();

  using CIE = Zorv::Ng::Messaging::CIE;
  using CIEParent = Zorv::Ng::Messaging::CIEParent;
  using CStringField = Zorv::Ng::Messaging::CStringField;

  class CIEMessageType : public CIE {
   public:
    enum EMessageType : int32_t { WebRequestText = 1, WebRequestData = 2, WebRequestSize = 3 };
    // "Unknown" for a value outside the table.
    static std::string GetMessageTypeText(EMessageType value);

    explicit CIEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    Zorv::Ng::Messaging::CEnumField<EMessageType> Value{*this, "Value", &GetMessageTypeText};
  };

  class CIEURL : public CIE {
   public:
    explicit CIEURL(CIEParent parent) : CIE(parent, "URL") {}
    CStringField Value{*this, "Value"};
  };

  class CIEHttpResultCode : public CIE {
   public:
    explicit CIEHttpResultCode(CIEParent parent) : CIE(parent, "HttpResultCode") {}
    Zorv::Ng::Messaging::CUnsignedIntField Value{*this};
  };

  class CIETextLine : public CIE {
   public:
    explicit CIETextLine(CIEParent parent) : CIE(parent, "TextLine") {}
    CStringField Line{*this, "Line"};
  };

  class CIEBinaryData : public CIE {
   public:
    explicit CIEBinaryData(CIEParent parent) : CIE(parent, "BinaryData") {}
    Zorv::Ng::Messaging::CBinaryField Value{*this, "Value"};
  };

  class CIESize : public CIE {
   public:
    explicit CIESize(CIEParent parent) : CIE(parent, "Size") {}
    Zorv::Ng::Messaging::CUnsignedIntField Value{*this, "Value"};
  };

  class CIEUsername : public CIE {
   public:
    explicit CIEUsername(CIEParent parent) : CIE(parent, "Username") {}
    CStringField Value{*this};
  };

  class CIELabel : public CIE {
   public:
    explicit CIELabel(CIEParent parent) : CIE(parent, "Label") {}
    CStringField Value{*this};
  };

  class CIEVersion : public CIE {
   public:
    explicit CIEVersion(CIEParent parent) : CIE(parent, "Version") {}
    CStringField Value{*this};
  };

  class CKeyValuePair : public Zorv::Ng::Messaging::CIEArrayElement {
   public:
    CKeyValuePair() : CIEArrayElement("KeyValuePair") {}
    CStringField sKey{*this, "sKey"};
    CStringField sValue{*this, "sValue"};
  };

  CIEMessageType m_cMessageType{*this};
  CIEURL m_cURL{*this};
  CIEHttpResultCode m_cHttpResultCode{*this};
  CIETextLine m_cTextLine{*this};
  CIEBinaryData m_cBinaryData{*this};
  CIESize m_cSize{*this};
  CIEUsername m_cUsername{*this};
  CIELabel m_cLabel{*this};
  CIEVersion m_cVersion{*this};
  Zorv::Ng::Messaging::CIEArray<CKeyValuePair> m_aKeyValuePairs{*this};
};

}  // namespace Vtp
