#include "tools/vtpproxy/PasResponder.h"

#include "vtp/PASClientMessage.h"
#include "vtp/PasAnswer.h"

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

std::vector<uint8_t> Encoded(const CPasResponder::SAnswer& answer) {
  ::Vtp::CPasAnswer reply;
  if (answer.mode == CPasResponder::EMode::kReject) {
    reply.Type(EType::PasReject);
    if (answer.withReason) reply.Reason(answer.reason);
    return reply.Encoded();
  }
  reply.Type(EType::PasInfoResponse);
  for (const auto& [address, service] : answer.proxies) reply.Proxy(address, service);
  for (const CPasResponder::SServer& server : answer.servers) {
    std::vector<::Vtp::SServerAddress> addresses;
    for (const auto& [address, port] : server.addresses) addresses.push_back({address, port});
    reply.Server(server.name, addresses);
  }
  for (const auto& [name, value] : answer.options) reply.Option(name, value);
  return reply.Encoded();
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
      // Copied out: the session message that carries it is encoded in the
      // same per-thread buffer.
      const std::vector<uint8_t> bytes = Encoded(answer);
      session.Send(bytes.data(), uint32_t(bytes.size()));
      return;
    }
  }
}

}  // namespace Zorv::VtpProxy
