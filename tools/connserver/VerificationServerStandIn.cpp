/*
 * Answers the verification requests that logged-on clients relay through the service, from a
 * script and a list of verified numbers per user. Handle decodes the inner request, records it,
 * settles success or refusal under the lock, and packs the encoded reply into a relay message.
 * Attach hooks it into a service; the other methods change the script and the numbers or read the
 * records meanwhile, under the same mutex.
 */
#include "tools/connserver/VerificationServerStandIn.h"

#include <algorithm>
#include <mutex>

#include "messaging/VerificationServerV2Message.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceSessions.h"

namespace Zorv::ConnServer {

namespace {

using M = CVoipSignalingMessageV2;
using V = CVerificationServerV2Message;

constexpr uint16_t kRelayOk = 1;
constexpr uint16_t kRelayServerFailure = 7;
constexpr int32_t kValidateInvalidCode = 100000;

// Absent elements leave the record's defaults. The has flags tell an absent element from an empty
// or zero one; type and user have no flag, so a missing type reads as 0 and a missing user name as
// empty.
CVerificationServerStandIn::SRequest Record(const V& request) {
  CVerificationServerStandIn::SRequest r;
  if (request.m_cMessageType.IsPresent()) r.type = static_cast<int32_t>(request.m_cMessageType.eType.Get());
  if (request.m_cUserName.IsPresent()) r.user = request.m_cUserName.sUserName.Get();
  r.hasNumber = request.m_cPhoneNumber.IsPresent();
  if (r.hasNumber) r.number = request.m_cPhoneNumber.sNumber.Get();
  r.hasCode = request.m_cVerificationCode.IsPresent();
  if (r.hasCode) r.code = request.m_cVerificationCode.sCode.Get();
  r.hasLabel = request.m_cLabel.IsPresent();
  if (r.hasLabel) r.label = request.m_cLabel.iLabel.Get();
  r.hasQoxInfo = request.m_cQoxInfo.IsPresent();
  if (r.hasQoxInfo) {
    r.customerNumber = request.m_cQoxInfo.uiQoxCustomerNumber.Get();
    r.productNumber = request.m_cQoxInfo.uiQoxProductNumber.Get();
  }
  r.hasProcessVersion = request.m_cProcessVersion.IsPresent();
  if (r.hasProcessVersion) {
    r.process = static_cast<int32_t>(request.m_cProcessVersion.eProcess.Get());
    r.major = request.m_cProcessVersion.uiMajorVersion.Get();
    r.minor = request.m_cProcessVersion.uiMinorVersion.Get();
    r.build = request.m_cProcessVersion.uiBuildNumber.Get();
  }
  r.hasPlatform = request.m_cPlatform.IsPresent();
  if (r.hasPlatform) r.platform = static_cast<int32_t>(request.m_cPlatform.ePlatform.Get());
  return r;
}

}  // namespace

class CVerificationServerStandIn::CPrivate {
 public:
  void Handle(CServiceSessions::SContext& context) {
    const M& relay = *context.message;
    if (context.user.empty()) return;  // only logged-on clients reach the server
    V request;
    // Without a readable request there is no type to look up in the script, so the relay itself
    // reports failure and requests_ gets no entry.
    if (!relay.IsPresent(M::ieBinaryDataV1) ||
        !request.Decode(relay.m_tBinaryDataV1.Data.data(), static_cast<uint32_t>(relay.m_tBinaryDataV1.Data.size()))) {
      M answer;
      answer.m_tHeader.messagetype = M::mtVerificationRelayMessage;
      answer.SetPresent(M::ieResultV1);
      answer.m_tResultV1.result = kRelayServerFailure;
      context.reply(answer);
      return;
    }
    SRequest record = Record(request);
    record.relayUser = context.user;
    record.queryId = relay.IsPresent(M::ieQueryIdV1) ? relay.m_tQueryIdV1.queryid : 0;

    V reply;
    EAnswer how = EAnswer::kReply;
    {
      // Held while the reply is composed and released before context.reply, so the answer does not
      // go out under this lock.
      std::lock_guard lock(mutex_);
      requests_.push_back(record);
      if (auto a = script_.answers.find(record.type); a != script_.answers.end()) how = a->second;
      reply.m_cMessageType.SetPresent(true);
      reply.m_cMessageType.eType.Set(static_cast<V::IEMessageType::EMessageType>(record.type));
      int32_t refusal = 0;
      if (auto r = script_.refusals.find(record.type); r != script_.refusals.end()) refusal = r->second;
      // A refusal named in the script comes before the check of the code. With none named and the
      // script's code "4711", a validation carrying "1234" is refused with 100000.
      if (refusal == 0 && record.type == V::IEMessageType::kValidateVerification && record.code != script_.code)
        refusal = kValidateInvalidCode;
      if (refusal == 0 && record.type == V::IEMessageType::kValidateVerification) {
        // Filed under the UserName element of the request, not under the logged-on client in
        // relayUser. Validating a number twice lists it once.
        auto& numbers = verified_[record.user];
        if (std::find(numbers.begin(), numbers.end(), record.number) == numbers.end())
          numbers.push_back(record.number);
      }
      if (refusal == 0 && record.type == V::IEMessageType::kGetVerificationInfo) {
        const auto& numbers = verified_[record.user];
        for (uint32_t i = 0; i < numbers.size(); ++i) {
          auto& info = reply.m_aVerificationInfo.GetElement(i);
          info.sPhonenumber.Set(numbers[i]);
          info.eVerificationtype.Set(V::kSms);
        }
      }
      if (how != EAnswer::kNoResult) {
        reply.m_cResult.SetPresent(true);
        reply.m_cResult.bSuccess.Set(refusal == 0);
        reply.m_cResult.eResultCode.Set(
            static_cast<V::IEResult::EResultCode>(refusal == 0 ? int32_t{V::IEResult::kSuccess} : refusal));
      }
    }
    // Only now, so a request left unanswered is recorded all the same, and a number it validated
    // stays verified.
    if (how == EAnswer::kSilent) return;
    M answer;
    answer.m_tHeader.messagetype = M::mtVerificationRelayMessage;
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = how == EAnswer::kRelayFailure ? kRelayServerFailure : kRelayOk;
    // A relay failure carries the result alone, with no inner reply.
    if (how != EAnswer::kRelayFailure) {
      reply.Encode();
      answer.SetPresent(M::ieBinaryDataV1);
      answer.m_tBinaryDataV1.Set(reply.GetEncodedData(), reply.GetEncodedLength());
    }
    context.reply(answer);
  }

  // Guards script_, verified_ and requests_, which the service's handler and the public methods
  // both use.
  mutable std::mutex mutex_;
  SScript script_;
  std::map<std::string, std::vector<std::string>> verified_;
  std::vector<SRequest> requests_;
};

CVerificationServerStandIn::CVerificationServerStandIn() : p_(std::make_shared<CPrivate>()) {}
CVerificationServerStandIn::~CVerificationServerStandIn() = default;

void CVerificationServerStandIn::Attach(CServiceSessions& service) {
  // The handler holds its own share of the state, so what it works on does not depend on this
  // object's p_.
  std::shared_ptr<CPrivate> p = p_;
  service.AddHandler(M::mtVerificationRelayMessage, [p](CServiceSessions::SContext& c) { p->Handle(c); });
}

void CVerificationServerStandIn::SetScript(const SScript& script) {
  std::lock_guard lock(p_->mutex_);
  p_->script_ = script;
}

void CVerificationServerStandIn::AddVerified(const std::string& user, const std::string& number) {
  std::lock_guard lock(p_->mutex_);
  // No search for the number first: adding it twice lists it twice.
  p_->verified_[user].push_back(number);
}

std::vector<std::string> CVerificationServerStandIn::Verified(const std::string& user) const {
  std::lock_guard lock(p_->mutex_);
  auto found = p_->verified_.find(user);
  return found == p_->verified_.end() ? std::vector<std::string>() : found->second;
}

std::vector<CVerificationServerStandIn::SRequest> CVerificationServerStandIn::Requests() const {
  std::lock_guard lock(p_->mutex_);
  return p_->requests_;
}

}  // namespace Zorv::ConnServer
