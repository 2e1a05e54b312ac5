#include "tools/vtpproxy/PasResponder.h"

#include "vtp/PASClientMessage.h"

namespace Zorv::VtpProxy {
namespace {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;
using EType = CPASClientMessage::CMessageType::EMessageType;

CPasResponder::SRequest Summary(uint32_t connection, const CPASClientMessage& request) {
  CPasResponder::SRequest summary;
  summary.connection = connection;
  if (request.m_cMessageType.IsPresent()) summary.messageType = request.m_cMessageType.MessageType.Get();
  summary.uniqueKey = request.m_cClientInfo.UniqueKey.Get();
  summary.build = request.m_cClientIdentification.Build.Get();
  summary.applicationName = request.m_cApplicationInfo.Name.Get();
  for (uint32_t i = 0; i < request.m_aProxyFailedInfo.GetCount(); ++i) {
    summary.failedProxies.push_back(request.m_aProxyFailedInfo.GetElement(i).Address.Get());
  }
  if (request.m_cProxyStatistics.IsPresent()) {
    summary.proxyRecords = int(request.m_cProxyStatistics.Records.GetCount());
  }
  if (request.m_cAddressRetrieverStatistics.IsPresent()) {
    summary.retrieverRecords = int(request.m_cAddressRetrieverStatistics.Records.GetCount());
  }
  summary.dump = request.Dump();
  return summary;
}

void Fill(CPASClientMessage& message, const CPasResponder::SAnswer& answer) {
  message.m_cMessageType.SetPresent(true);
  if (answer.mode == CPasResponder::EMode::kReject) {
    message.m_cMessageType.MessageType.Set(EType::PasReject);
    if (answer.withReason) {
      message.m_cRejectReason.SetPresent(true);
      message.m_cRejectReason.Reason.Set(answer.reason);
    }
    return;
  }
  message.m_cMessageType.MessageType.Set(EType::PasInfoResponse);
  for (const auto& [address, service] : answer.proxies) {
    auto& element = message.m_aProxyConnectInfo.GetElement(message.m_aProxyConnectInfo.GetCount());
    element.Address.Set(address);
    element.ServiceName.Set(service);
  }
  for (const CPasResponder::SServer& server : answer.servers) {
    auto& element = message.m_aDnsResponse.GetElement(message.m_aDnsResponse.GetCount());
    element.Name.Set(server.name);
    for (const auto& [address, port] : server.addresses) {
      auto& entry = element.Addresses.GetElement(element.Addresses.GetCount());
      entry.IpAddress.Set(address);
      entry.Port.Set(port);
    }
  }
  for (const auto& [name, value] : answer.options) {
    auto& element = message.m_aOptions.GetElement(message.m_aOptions.GetCount());
    element.Name.Set(name);
    element.Value.Set(value);
  }
}

}  // namespace

void CPasResponder::SetAnswer(SAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void CPasResponder::Queue(SAnswer answer) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(answer));
}

void CPasResponder::SetRefuseSessions(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

std::vector<CPasResponder::SRequest> CPasResponder::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

int CPasResponder::SessionsOpened() {
  std::lock_guard lock(mutex_);
  return opened_;
}

bool CPasResponder::IVtpProxyService_Open(CVtpProxySession&, int32_t& code, std::string& reason) {
  std::lock_guard lock(mutex_);
  if (refuse_) {
    code = 1;
    reason = "PAS sessions are refused";
    return false;
  }
  ++opened_;
  return true;
}

void CPasResponder::IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) {
  CPASClientMessage request;
  if (!request.Decode(bytes, length)) return;  // recorded by the stand-in as data; no answer
  SAnswer answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(Summary(session.Connection(), request));
    if (queued_.empty()) {
      answer = answer_;
    } else {
      answer = std::move(queued_.front());
      queued_.pop_front();
    }
  }
  switch (answer.mode) {
    case EMode::kSilent:
      return;
    case EMode::kEnd:
      session.End(0, "PAS session ended by the stand-in");
      return;
    default: {
      CPASClientMessage reply;
      Fill(reply, answer);
      reply.SetEncodeOffset(0);
      reply.Encode();
      // Copied out: the session message that carries it is encoded in the
      // same per-thread buffer.
      const std::vector<uint8_t> bytes(reply.GetEncodedData(), reply.GetEncodedData() + reply.GetEncodedLength());
      session.Send(bytes.data(), uint32_t(bytes.size()));
      return;
    }
  }
}

}  // namespace Zorv::VtpProxy
