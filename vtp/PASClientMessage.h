// CPASClientMessage: the message of the proxy-information (PAS) session.
// The client sends one PasInfoRequest (who it is, which proxies failed
// before the one in use, what it saw of proxies and emergency retrievers);
// the proxy answers with a PasInfoResponse (a fresh proxy list, addresses of
// well-known servers, options) or a PasReject with a reason.
//
// A message of the information-element codec (messaging/): declaration
// order is wire order, field names are padded so that dumps line up.
// Connection control keeps one instance for requests and one for what it
// receives; an instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Connections::Vtp {

class CPASClientMessage : public Zorv::Ng::Messaging::CMessage {
 public:
  CPASClientMessage();

  template <class E>
  using CEnumField = Zorv::Ng::Messaging::CEnumField<E>;
  template <class E>
  using CIEArray = Zorv::Ng::Messaging::CIEArray<E>;
  using CIE = Zorv::Ng::Messaging::CIE;
  using CIEParent = Zorv::Ng::Messaging::CIEParent;
  using CIEArrayElement = Zorv::Ng::Messaging::CIEArrayElement;
  using CIntField = Zorv::Ng::Messaging::CIntField;
  using CUnsignedIntField = Zorv::Ng::Messaging::CUnsignedIntField;
  using CStringField = Zorv::Ng::Messaging::CStringField;
  using CBoolField = Zorv::Ng::Messaging::CBoolField;
  using CDecimalField = Zorv::Ng::Messaging::CDecimalField;
  using CDateTimeField = Zorv::Ng::Messaging::CDateTimeField;

  class CMessageType : public CIE {
   public:
    enum EMessageType : int32_t { PasInfoRequest = 1, PasInfoResponse = 2, PasReject = 3 };
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> MessageType{*this, "MessageType", &GetMessageTypeText};
  };

  class CClientInfo : public CIE {
   public:
    explicit CClientInfo(CIEParent parent) : CIE(parent, "ClientInfo") {}
    CStringField UniqueKey{*this, "UniqueKey"};
  };

  class CClientIdentification : public CIE {
   public:
    explicit CClientIdentification(CIEParent parent) : CIE(parent, "ClientIdentification") {}
    CIntField MajorVersion{*this, "MajorVersion "};
    CIntField MinorVersion{*this, "MinorVersion "};
    CIntField Build{*this, "Build        "};
    CStringField Description{*this, "Description  "};
    CStringField DeviceModel{*this, "DeviceModel  "};
    CStringField DeviceVersion{*this, "DeviceVersion"};
    CStringField AppType{*this, "AppType      "};
    CIntField Platform{*this, "Platform     "};
  };

  class CProxyConnectInfo : public CIEArrayElement {
   public:
    CProxyConnectInfo() : CIEArrayElement("ProxyConnectInfo") {}
    CStringField Address{*this, "Address    "};
    CStringField ServiceName{*this, "ServiceName"};
  };

  class CProxyFailedInfo : public CIEArrayElement {
   public:
    CProxyFailedInfo() : CIEArrayElement("CProxyFailedInfo") {}
    CStringField Address{*this, "Address    "};
    CStringField ServiceName{*this, "ServiceName"};
  };

  enum EUdpPortTestResult : int32_t { NotTested = -2, UdpTestFailed = 1, UdpTestSucceeded = 2 };
  static std::string GetUdpPortTestResultText(EUdpPortTestResult value);

  // The fields a failed-proxy detail and a statistics record share. The UDP
  // test fields start at -2 ("not tested") in a new record; the codec's
  // clear sets them to 0.
#define ZORV_PAS_PROXY_RECORD_FIELDS                                                           \
  CStringField Address{*this, "Address                   "};                                 \
  CStringField ServiceName{*this, "ServiceName               "};                             \
  CEnumField<EConnectStatus> ConnectStatus{*this, "ConnectStatus             ",                \
                                           &GetConnectStatusText};                            \
  CStringField AdditionalInfo{*this, "AdditionalInfo            "};                          \
  CIntField SocketError{*this, "SocketError               "};                                \
  CIntField MaxRoundtrip{*this, "MaxRoundtrip              "};                               \
  CIntField MaxDelay{*this, "MaxDelay                  "};                                   \
  CIntField NrOfPackets{*this, "NrOfPackets               "};                                \
  CIntField PayloadSize{*this, "PayloadSize               "};                                \
  CIntField MeasuredRoundtrip{*this, "MeasuredRoundtrip         "};                          \
  CIntField MeasuredDelay{*this, "MeasuredDelay             "};                              \
  CEnumField<EUdpPortTestResult> UdpPortTestResult{*this, "UdpPortTestResult         ",       \
                                                   &GetUdpPortTestResultText};                \
  CIntField UdpPortUsed{*this, "UdpPortUsed               "};                                \
  CIntField UdpRateTestPacketsSent{*this, "UdpRateTestPacketsSent    "};                     \
  CIntField UdpRateTestPacketsLost{*this, "UdpRateTestPacketsLost    "};                     \
  CIntField UdpRateTestPacketsOutOfSeq{*this, "UdpRateTestPacketsOutOfSeq"};                 \
  CIntField UdpRateTestAvgRttMs{*this, "UdpRateTestAvgRttMs       "};                        \
  CDecimalField AverageDelay{*this, "AverageDelay              "};                           \
  CDecimalField StandardDeviation{*this, "StandardDeviation         "};

  class CProxyFailedInfoDetails : public CIEArrayElement {
   public:
    enum EConnectStatus : int32_t {
      NeverUsed = 0,
      ProbedAndConnected = 1,
      ProbeFailed = 2,
      DisconnectedWhileProbing = 3,
      DisconnectedInPasSession = 4,
      DisconnectedByClient = 5,
      CouldNotConnect = 6,
      PasSessionFailedRepeatedly = 7,
      EmergencyConnect = 8,
    };
    static std::string GetConnectStatusText(EConnectStatus value);

    CProxyFailedInfoDetails();
    ZORV_PAS_PROXY_RECORD_FIELDS
  };

  class CProxyStatisticsRecord : public CIEArrayElement {
   public:
    enum EConnectStatus : int32_t {
      NeverUsed = 0,
      ProbedAndConnected = 1,
      ProbeFailed = 2,
      DisconnectedWhileProbing = 3,
      DisconnectedInPasSession = 4,
      DisconnectedByClient = 5,
      ConnectError = 6,
      PasSessionFailedRepeatedly = 7,
      EmergencyConnect = 8,
      CannotConnect = 9,
      Connected = 10,
      PasResponseTimeout = 11,
    };
    static std::string GetConnectStatusText(EConnectStatus value);

    CProxyStatisticsRecord();
    ZORV_PAS_PROXY_RECORD_FIELDS
    CDateTimeField Timestamp{*this, "Timestamp                 "};
  };
#undef ZORV_PAS_PROXY_RECORD_FIELDS

  class CProxyStatistics : public CIE {
   public:
    explicit CProxyStatistics(CIEParent parent) : CIE(parent, "ProxyStatistics") {}
    CBoolField Truncated{*this, "Truncated      "};
    CIEArray<CProxyStatisticsRecord> Records{*this};
    CUnsignedIntField UntruncatedSize{*this, "UntruncatedSize"};
    CDateTimeField Timestamp{*this, "Timestamp      "};
  };

  class CAddressRetrieverStatisticsRecord : public CIEArrayElement {
   public:
    enum EType : int32_t { Unknown = 0, Unspecified = 1, Fixed = 2, Dns = 3, Google = 4, Dropbox = 5 };
    enum EStatus : int32_t { StatusUnspecified = 0, Success = 1, Failed = 2 };
    static std::string GetTypeText(EType value);
    static std::string GetStatusText(EStatus value);

    CAddressRetrieverStatisticsRecord() : CIEArrayElement("AddressRetrieverStatisticsRecord") {}
    CEnumField<EType> Type{*this, "Type       ", &GetTypeText};
    CEnumField<EStatus> Status{*this, "Status     ", &GetStatusText};
    CStringField Address{*this, "Address    "};
    CStringField Description{*this, "Description"};
    CDateTimeField Timestamp{*this, "Timestamp  "};
  };

  class CAddressRetrieverStatistics : public CIE {
   public:
    explicit CAddressRetrieverStatistics(CIEParent parent) : CIE(parent, "AddressRetrieverStatistics") {}
    CIEArray<CAddressRetrieverStatisticsRecord> Records{*this};
    CBoolField Truncated{*this, "Truncated      "};
    CUnsignedIntField UntruncatedSize{*this, "UntruncatedSize"};
    CDateTimeField Timestamp{*this, "Timestamp      "};
  };

  class COptions : public CIEArrayElement {
   public:
    COptions() : CIEArrayElement("COptions") {}
    CStringField Name{*this, "Name "};
    CStringField Value{*this, "Value"};
  };

  class CDnsResponse : public CIEArrayElement {
   public:
    class CAddress : public CIEArrayElement {
     public:
      CAddress() : CIEArrayElement("CAddress") {}
      CStringField IpAddress{*this, "IpAddress"};
      CIntField Port{*this, "Port     "};
    };
    CDnsResponse() : CIEArrayElement("CDnsResponse") { Addresses.SetDecodeLimit(AddressDecodeLimit()); }
    CStringField Name{*this, "Name"};
    CIEArray<CAddress> Addresses{*this};

    // The decode limit of the address arrays of records made from now on:
    // a receiver of outside answers sets it before its first decode (the
    // records are made during decoding, where nothing else can reach them).
    static void SetAddressDecodeLimit(uint32_t limit);
    static uint32_t AddressDecodeLimit();
  };

  class CRejectReason : public CIE {
   public:
    explicit CRejectReason(CIEParent parent) : CIE(parent, "CRejectReason") {}
    CStringField Reason{*this, "Reason"};
  };

  class CVTPReason : public CIE {
   public:
    explicit CVTPReason(CIEParent parent) : CIE(parent, "CVTPReason") {}
    CIntField ReasonCode{*this, "ReasonCode    "};
    CStringField ReasonInfo{*this, "ReasonInfo    "};
    CIntField ConnectionType{*this, "ConnectionType"};
  };

  class CApplicationInfo : public CIE {
   public:
    explicit CApplicationInfo(CIEParent parent) : CIE(parent, "ApplicationInfo") {}
    CStringField Name{*this, "Name   "};
    CStringField Version{*this, "Version"};
  };

  CMessageType m_cMessageType{*this};
  CClientInfo m_cClientInfo{*this};
  CClientIdentification m_cClientIdentification{*this};
  CIEArray<CProxyConnectInfo> m_aProxyConnectInfo{*this};
  CIEArray<CProxyFailedInfo> m_aProxyFailedInfo{*this};
  CIEArray<CProxyFailedInfoDetails> m_aProxyFailedInfoDetails{*this};
  CProxyStatistics m_cProxyStatistics{*this};
  CAddressRetrieverStatistics m_cAddressRetrieverStatistics{*this};
  CIEArray<COptions> m_aOptions{*this};
  CIEArray<CDnsResponse> m_aDnsResponse{*this};
  CRejectReason m_cRejectReason{*this};
  CVTPReason m_cVTPReason{*this};
  CApplicationInfo m_cApplicationInfo{*this};
};

// An IPv4 address in numbers-and-dots notation (one to four parts, each
// decimal, octal with a leading 0 or hexadecimal with 0x), in host order;
// false for anything else and for 255.255.255.255, which the service's
// parser cannot tell from its failure.
bool ParseIPv4Address(const std::string& text, uint32_t& address);

}  // namespace Zorv::Ng::Connections::Vtp
