// CPasAnswer: a PasInfoResponse or PasReject, built as the proxy's
// information service would answer. For the VTP proxy stand-in's PAS
// responder and for tests of connection control, which feed it directly.
//
//   using EType = CPASClientMessage::CMessageType::EMessageType;
//   std::vector<uint8_t> bytes =
//       CPasAnswer().Type(EType::PasInfoResponse).Proxy("127.0.0.2:443", "Vtp").Encoded();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtp/OsAdaptors.h"
#include "vtp/PASClientMessage.h"

namespace Vtp {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;

class CPasAnswer {
 public:
  // A later call replaces the type set earlier. Nothing ties it to the other parts: Reason alone
  // does not make the answer a reject.
  CPasAnswer& Type(int32_t type) {
    message_.m_cMessageType.SetPresent(true);
    message_.m_cMessageType.MessageType.Set(static_cast<CPASClientMessage::CMessageType::EMessageType>(type));
    return *this;
  }
  // Index GetCount() is one past the last element, so asking for it appends: the first call fills
  // element 0, the second element 1.
  CPasAnswer& Proxy(const std::string& address, const std::string& serviceName) {
    auto& element = message_.m_aProxyConnectInfo.GetElement(message_.m_aProxyConnectInfo.GetCount());
    element.Address.Set(address);
    element.ServiceName.Set(serviceName);
    return *this;
  }
  // Adds a new entry even for a name already given; an empty address list leaves an entry with a
  // name only.
  CPasAnswer& Server(const std::string& name, const std::vector<SServerAddress>& addresses) {
    auto& server = message_.m_aDnsResponse.GetElement(message_.m_aDnsResponse.GetCount());
    server.Name.Set(name);
    for (const SServerAddress& address : addresses) {
      auto& element = server.Addresses.GetElement(server.Addresses.GetCount());
      element.IpAddress.Set(address.address);
      element.Port.Set(address.port);
    }
    return *this;
  }
  CPasAnswer& Option(const std::string& name, const std::string& value) {
    auto& element = message_.m_aOptions.GetElement(message_.m_aOptions.GetCount());
    element.Name.Set(name);
    element.Value.Set(value);
    return *this;
  }
  CPasAnswer& Reason(const std::string& reason) {
    message_.m_cRejectReason.SetPresent(true);
    message_.m_cRejectReason.Reason.Set(reason);
    return *this;
  }
  // Returns a copy, so the bytes outlive a builder that was only a temporary in the calling
  // expression. Going back to offset 0 lets the same builder be encoded again after more calls.
  std::vector<uint8_t> Encoded() {
    message_.SetEncodeOffset(0);
    message_.Encode();
    return std::vector<uint8_t>(message_.GetEncodedData(), message_.GetEncodedData() + message_.GetEncodedLength());
  }
  // The reference points into this builder, so it must not be kept once a temporary builder is
  // gone.
  CPASClientMessage& Message() { return message_; }

 private:
  CPASClientMessage message_;
};

}  // namespace Vtp
