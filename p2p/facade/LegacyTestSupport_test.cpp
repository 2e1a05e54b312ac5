// The legacy-message helpers of the facade's tests (no tests of their own).
#include "p2p/facade/LegacyTestSupport.h"

#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace P2PTest {

// The copy runs from the front of the encoder's buffer, so the 18 bytes of room come first in the
// result. A failed encode gives an empty vector, which a caller must rule out before it skips the
// room.
std::vector<uint8_t> LegacyRequest(uint32_t queryId) {
  CVoipSignalingMessageV2 request;
  request.m_tHeader.messagetype = CVoipSignalingMessageV2::mtConnectionServerSessionStart;
  request.m_tQueryIdV1.queryid = queryId;
  request.SetPresent(CVoipSignalingMessageV2::ieQueryIdV1);
  if (!request.Encode(CVoipSignalingMessageV2::kCheckConnectionServerSession, 18, false)) return {};
  return {request.m_pucBuffer.get(), request.m_pucBuffer.get() + request.m_uiEncodedLength};
}

// Both outputs are written only after the decode succeeds; on false they keep what the caller had
// in them.
bool ReadLegacy(const uint8_t* bytes, uint32_t length, int32_t& type, uint32_t& queryId) {
  CVoipSignalingMessageV2 legacy;
  if (!legacy.Decode(bytes, length)) return false;
  type = static_cast<int32_t>(legacy.m_tHeader.messagetype);
  queryId = legacy.m_tQueryIdV1.queryid;
  return true;
}

bool ReadEnvelope(const uint8_t* bytes, uint32_t length, int32_t& type, uint32_t& queryId) {
  Zorv::Ng::Messaging::CCalvanetAndConnectionServerMessage envelope;
  // Decode has to run first, because it fills the presence flag tested after it. An envelope that
  // decodes but carries no signalling message also gives false.
  if (!envelope.Decode(bytes, length) || !envelope.m_cVoipSignalingMessage.IsPresent()) return false;
  const auto& carried = envelope.m_cVoipSignalingMessage.cMessage;
  return ReadLegacy(carried.GetData(), carried.GetLength(), type, queryId);
}

}  // namespace P2PTest
