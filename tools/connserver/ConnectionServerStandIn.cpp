/*
 * Plays the server's side of the request and answer exchange without any transport. An incoming
 * message is decoded and recorded, and a session start is unpacked into a request, passed to the
 * responder or the default answer, and encoded as a reply. Once the sessions are enabled, messages
 * with a client number go through them first, and come back to the plain Receive by way of a
 * fallback. One mutex guards the records, the responder and the enabled flag; it is not recursive,
 * which decides where it may be held.
 */
#include "tools/connserver/ConnectionServerStandIn.h"

#include "messaging/UserServerMessageNG.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "vtp/requests/ConnectionServerMessage.h"

namespace Zorv::ConnServer {

// A null payload leaves the element out, while a pointer to an empty vector still marks it present
// with length 0. The result is always present, even with an empty description.
std::vector<uint8_t> CConnectionServerStandIn::MakeEnvelope(bool success, const std::string& description,
                                                            const std::vector<uint8_t>* payload) {
  CConnectionServerMessage envelope;
  envelope.m_cResult.bSuccess.Set(success);
  envelope.m_cResult.sDescription.Set(description);
  envelope.m_cResult.SetPresent(true);
  if (payload != nullptr) {
    envelope.m_cPayload.bData.Set(payload->data(), static_cast<uint32_t>(payload->size()), true);
    envelope.m_cPayload.SetPresent(true);
  }
  envelope.SetEncodeOffset(0);
  envelope.Encode();
  return {envelope.GetEncodedData(), envelope.GetEncodedData() + envelope.GetEncodedLength()};
}

CConnectionServerStandIn::SReply CConnectionServerStandIn::DefaultReply(const SRequest& request) {
  SReply reply;
  if (request.relayType != CConnectionServerMessage::IEMessageType::kRelayToUserServer) {
    reply.envelope = MakeEnvelope(true, "", nullptr);
    return reply;
  }
  CUserServerMessageNG inner;
  CUserServerMessageNG answer;
  // If the inner message does not decode or has no type, the answer still reports success, just
  // without a message type.
  if (inner.Decode(request.payload.data(), static_cast<uint32_t>(request.payload.size())) &&
      inner.m_cMessageType.IsPresent()) {
    answer.m_cMessageType = inner.m_cMessageType;
  }
  answer.m_cResult.bSuccess.Set(true);
  answer.m_cResult.SetPresent(true);
  answer.SetEncodeOffset(0);
  answer.Encode();
  const std::vector<uint8_t> payload(answer.GetEncodedData(), answer.GetEncodedData() + answer.GetEncodedLength());
  reply.envelope = MakeEnvelope(true, "", &payload);
  return reply;
}

void CConnectionServerStandIn::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_ = std::move(responder);
}

// The message is decoded before the lock is taken, and it is recorded even when it cannot be
// decoded, with decoded left false.
std::vector<std::vector<uint8_t>> CConnectionServerStandIn::Receive(const uint8_t* bytes, uint32_t length) {
  CVoipSignalingMessageV2 message;
  SLegacyRecord record;
  record.bytes.assign(bytes, bytes + length);
  record.decoded = message.Decode(bytes, length);
  if (record.decoded) {
    record.messageType = static_cast<int32_t>(message.m_tHeader.messagetype);
    record.hasQueryId = message.IsPresent(CVoipSignalingMessageV2::ieQueryIdV1);
    record.queryId = message.m_tQueryIdV1.queryid;
    if (message.IsPresent(CVoipSignalingMessageV2::ieBinaryDataV1)) record.binaryData = message.m_tBinaryDataV1.Data;
  }

  std::lock_guard<std::mutex> guard(lock_);
  messages_.push_back(record);
  if (!record.decoded || record.messageType != LegacyEnums::mtConnectionServerSessionStart) return {};

  SRequest request;
  request.queryId = record.queryId;
  request.envelope = record.binaryData;
  CConnectionServerMessage envelope;
  // An envelope that does not decode is no reason to stay silent: the request goes on with
  // relayType 0 and an empty payload, and its raw bytes remain in envelope.
  if (envelope.Decode(record.binaryData.data(), static_cast<uint32_t>(record.binaryData.size()))) {
    if (envelope.m_cMessageType.IsPresent()) request.relayType = envelope.m_cMessageType.eValue.GetValue();
    if (envelope.m_cPayload.IsPresent()) {
      const auto& data = envelope.m_cPayload.bData;
      request.payload.assign(data.GetData(), data.GetData() + data.GetLength());
    }
  }
  requests_.push_back(request);
  // The responder runs with lock_ held, so it must not call SetResponder, Messages, Requests or
  // another method that takes this lock, or it would block on itself.
  const SReply reply = responder_ ? responder_(request) : DefaultReply(request);
  if (reply.kind == SReply::EKind::kSilent) return {};
  return {EncodeReply(request, reply)};
}

// An envelope is sent only for kEnd; one set on a failed reply is ignored. If encoding fails the
// result is empty, and Receive then returns a list holding one empty message.
std::vector<uint8_t> CConnectionServerStandIn::EncodeReply(const SRequest& request, const SReply& reply) {
  CVoipSignalingMessageV2 answer;
  answer.Clear();
  answer.m_tHeader.messagetype = reply.kind == SReply::EKind::kFailed ? LegacyEnums::mtConnectionServerSessionFailed
                                                                      : LegacyEnums::mtConnectionServerSessionEnd;
  answer.SetPresent(CVoipSignalingMessageV2::ieHeaderV2);
  if (reply.withQueryId) {
    answer.m_tQueryIdV1.queryid = request.queryId;
    answer.SetPresent(CVoipSignalingMessageV2::ieQueryIdV1);
  }
  if (reply.kind == SReply::EKind::kEnd && !reply.envelope.empty()) {
    answer.m_tBinaryDataV1.Set(reply.envelope.data(), reply.envelope.size());
    answer.SetPresent(CVoipSignalingMessageV2::ieBinaryDataV1);
  }
  if (!answer.Encode(CVoipSignalingMessageV2::kCheckConnectionServerSession, 0, false)) return {};
  return {answer.m_pucBuffer.get(), answer.m_pucBuffer.get() + answer.m_uiEncodedLength};
}

void CConnectionServerStandIn::EnableService(std::vector<SServiceAccount> accounts) {
  service_.SetAccounts(std::move(accounts));
  // The client number is dropped here: requests handed over by the sessions share the records and
  // the responder with those given to Receive directly.
  service_.SetFallback([this](uint64_t, const std::vector<uint8_t>& plain) {
    return Receive(plain.data(), static_cast<uint32_t>(plain.size()));
  });
  // The flag is set last, so a thread that sees it finds the accounts and the fallback already in
  // place.
  std::lock_guard<std::mutex> guard(lock_);
  serviceEnabled_ = true;
}

bool CConnectionServerStandIn::ServiceEnabled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return serviceEnabled_;
}

std::vector<std::vector<uint8_t>> CConnectionServerStandIn::Receive(uint64_t client, const uint8_t* bytes,
                                                                    uint32_t length) {
  // ServiceEnabled gives the lock back before returning. Holding it across either call would
  // deadlock, since the plain Receive, which the fallback also reaches, takes it again.
  if (!ServiceEnabled()) return Receive(bytes, length);
  return service_.Receive(client, bytes, length);
}

void CConnectionServerStandIn::ClientGone(uint64_t client) { service_.ClientGone(client); }

std::vector<CConnectionServerStandIn::SLegacyRecord> CConnectionServerStandIn::Messages() const {
  std::lock_guard<std::mutex> guard(lock_);
  return messages_;
}

std::vector<CConnectionServerStandIn::SRequest> CConnectionServerStandIn::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void CConnectionServerStandIn::ClearRecords() {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.clear();
  requests_.clear();
}

}  // namespace Zorv::ConnServer
