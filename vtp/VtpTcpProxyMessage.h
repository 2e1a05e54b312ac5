// CVtpTcpProxyMessage: the message of a TCP tunnel session. The client asks
// the tunnel server to open a TCP connection to a target, to write to it and
// to close it; the server reports the connection, the bytes that arrive from
// the target, written data and the connection's end. Each message travels as
// one data block of a VTP TCP server session (sessions/TcpSession.h).
//
// A message of the information-element codec (messaging/): declaration
// order is wire order. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Vtp {

class CVtpTcpProxyMessage : public Zorv::Ng::Messaging::CMessage {
 public:
  CVtpTcpProxyMessage();

  using CIE = Zorv::Ng::Messaging::CIE;
  using CIEParent = Zorv::Ng::Messaging::CIEParent;

  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      Cmd_CreateConnection = 1,
      Cmd_CloseConnection = 2,
      Cmd_WriteData = 3,
      Notify_ReceivedData = 10,
      Notify_Connected = 11,
      Notify_ConnectError = 12,
      Notify_Closed = 13,
      Notify_DataWritten = 14,
    };
    // "Unknown" for a value outside the table.
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    Zorv::Ng::Messaging::CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CCreateConnection : public CIE {
   public:
    // The client always asks for a raw socket.
    enum EConnectionType : int32_t { ZorvAsyncSocket = 1, SyncSocket = 2, RawSocket = 3 };
    static std::string GetConnectionTypeText(EConnectionType value);

    explicit CCreateConnection(CIEParent parent) : CIE(parent, "CreateConnection") {}
    Zorv::Ng::Messaging::CEnumField<EConnectionType> eConnectType{*this, "eConnectType", &GetConnectionTypeText};
    Zorv::Ng::Messaging::CStringField sHost{*this};  // a name or a dotted address
    Zorv::Ng::Messaging::CIntField iPort{*this, "iPort"};
  };

  class CData : public CIE {
   public:
    explicit CData(CIEParent parent) : CIE(parent, "Data") {}
    Zorv::Ng::Messaging::CBinaryField binMessage{*this, "binMessage"};
  };

  class CWriteId : public CIE {
   public:
    explicit CWriteId(CIEParent parent) : CIE(parent, "WriteId") {}
    Zorv::Ng::Messaging::CUnsignedIntField Id{*this, "Id"};
  };

  // A framework connection error code (net/tcp/ConnectionError.h) and its detail.
  class CErrorInfo : public CIE {
   public:
    explicit CErrorInfo(CIEParent parent) : CIE(parent, "ErrorInfo") {}
    Zorv::Ng::Messaging::CUnsignedIntField eError{*this, "eError"};
    Zorv::Ng::Messaging::CIntField iError{*this, "iError"};
  };

  CMessageType m_cMessageType{*this};
  CCreateConnection m_cCreateConnection{*this};
  CData m_cData{*this};
  CWriteId m_cWriteId{*this};
  CErrorInfo m_cErrorInfo{*this};
};

}  // namespace Vtp
