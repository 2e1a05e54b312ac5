/*
 * Carries one DNS query from its creation to a single report to the requester. A request owns
 * itself: the constructor registers it, hands out a reference number and calls Start, which writes
 * the message and gives it to a UDP or TCP transport, or sets a timer when there is nothing to
 * send. The transport or the timer calls back, and Succeed or Fail reports and deletes the object.
 * CancelQuery deletes it without a report. The set of live requests is shared by all and relies on
 * the framework lock.
 */
#include "net/dns/DnsRequest.h"

#include <random>
#include <set>

#include "framework/threads/FrameworkThreadPool.h"
#include "framework/SystemReferences.h"
#include "framework/trace/Trace.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTcpTransport.h"
#include "net/dns/DnsUdpTransport.h"
#include "platform/SecureRandom.h"

namespace Zorv::Ng::Dns {

namespace _Private {

namespace {

// An outsider who cannot guess the id cannot forge an answer.
uint16_t RandomQueryId() {
  uint16_t id = 0;
  if (!Platform::SecureRandomBytes(&id, sizeof id)) id = static_cast<uint16_t>(std::random_device{}());
  return id;
}

bool IsLocalhost(const std::string& name) { return EqualNamesNoCase(name, "localhost"); }

// Every request between its creation and its end; guarded by the framework lock.
std::set<CDnsRequest*>& LiveRequests() {
  static std::set<CDnsRequest*> live;
  return live;
}

}  // namespace

CDnsRequest::CDnsRequest(uint32_t transport, uint32_t type, const std::string& name, IDns* requester,
                         uint32_t context, uint32_t* reference)
    : requester_(requester), context_(context), name_(name) {
  LiveRequests().insert(this);
  reference_ = AddSystemReference(this);
  queryId_ = RandomQueryId();
  // Filled before Start, so the caller's variable is set before any transport or timer exists that
  // could report.
  if (reference) *reference = reference_;
  // The address of localhost is answered without a server, so the system's list is not read for
  // it.
  if (!(IsLocalhost(name_) && type == kTypeAddress)) servers_ = ReadSystemDnsServers();
  Start(transport, type);
}

CDnsRequest::CDnsRequest(uint32_t transport, uint32_t type, const std::string& name, const std::string& server,
                         IDns* requester, uint32_t context, uint32_t* reference)
    : servers_{server}, requester_(requester), context_(context), name_(name) {
  LiveRequests().insert(this);
  reference_ = AddSystemReference(this);
  queryId_ = RandomQueryId();
  if (reference) *reference = reference_;
  Start(transport, type);
}

// Also the way a cancelled request ends: whatever timer or transport is still active is ended
// here. The callbacks clear timerRunning_ or the transport pointers first, so that nothing which
// has already finished is ended again.
CDnsRequest::~CDnsRequest() {
  LiveRequests().erase(this);
  ReleaseReference();
  if (timerRunning_) DnsTimers().StopTimer(this);
  delete udpTransport_;
  if (tcpTransport_) tcpTransport_->Detach();
}

// May be called twice, since Succeed and Fail release early and the destructor calls it again; the
// 0 marks the number as gone.
void CDnsRequest::ReleaseReference() {
  if (reference_ == 0) return;
  ReleaseSystemReference(reference_);
  reference_ = 0;
}

void CDnsRequest::Start(uint32_t transport, uint32_t type) {
  // Texts go over TCP whatever transport the caller asked for.
  if (type == kTypeText) transport = kTransportTcp;
  if (IsLocalhost(name_) && type == kTypeAddress) return ReportLater("");
  // A final dot makes the name absolute; it is asked for, and compared
  // with the answer's question, without it.
  if (type != kTypePointer && name_.size() > 1 && name_.back() == '.') name_.pop_back();
  // For a pointer request this replaces name_ by the reverse name, which is what the answer's
  // question is compared with later.
  if (!writer_.Write(queryId_, type, name_)) return ReportLater(kTextNameNotWritable);
  switch (transport) {
    case kTransportUdp:
      udpTransport_ = new CDnsUdpTransport(servers_, writer_.Data(), writer_.Length(), this);
      break;
    case kTransportTcp:
      usesTcp_ = true;
      tcpTransport_ = new CDnsTcpTransport(servers_, writer_.Data(), writer_.Length(), this);
      break;
    default:
      ReportLater(kTextUnknownTransport);
      break;
  }
}

// Reports from a timer because Start runs inside the constructor, and Succeed and Fail end in
// "delete this". An empty text stands for the localhost success.
void CDnsRequest::ReportLater(const std::string& failure) {
  laterFailure_ = failure;
  timerRunning_ = true;
  DnsTimers().StartTimer(this, this, kLocalhostDelayMs, false);
}

void CDnsRequest::ITimersExpiry(const void*) {
  timerRunning_ = false;
  if (laterFailure_.empty()) return Succeed({kLocalhostAddress});
  Fail(laterFailure_);
}

void CDnsRequest::IDnsTransport_Received(const uint8_t* data, uint32_t length) {
  // The transport ends itself after this call.
  udpTransport_ = nullptr;
  tcpTransport_ = nullptr;
  SDnsAnswer answer;
  ReadDnsAnswer(data, length, answer);
  if (!EqualNamesNoCase(answer.question, name_)) {
    ZORV_TRACE("CDnsRequest::IDnsTransport_Received - the answer is for %s, not %s", answer.question.c_str(),
               name_.c_str());
    // The answer belongs to another question; the text depends on the transport, which is why
    // Start notes usesTcp_.
    return Fail(usesTcp_ ? kTextQueriesDoNotMatch : kTextUdpNotOurAnswer);
  }
  if (answer.results.empty()) return Fail(kTextNotDecoded);
  Succeed(answer.results);
}

void CDnsRequest::IDnsTransport_Failed(const std::string& text) {
  udpTransport_ = nullptr;
  tcpTransport_ = nullptr;
  Fail(text);
}

void CDnsRequest::Succeed(const std::vector<std::string>& results) {
  // Copied first because ReleaseReference sets the member to 0, while the requester is still to be
  // told which request this was.
  const uint32_t reference = reference_;
  ReleaseReference();
  if (requester_) requester_->IDns_Success(reference, context_, results);
  // Nothing may touch a member after this, here or in the functions that called Succeed.
  delete this;
}

void CDnsRequest::Fail(const std::string& text) {
  ZORV_TRACE("CDnsRequest::Fail - %s: %s", name_.c_str(), text.c_str());
  const uint32_t reference = reference_;
  ReleaseReference();
  if (requester_) requester_->IDns_Failed(reference, context_, text, kFailureCode);
  delete this;
}

}  // namespace _Private

void StartQuery(uint32_t transport, uint32_t type, const std::string& name, IDns* requester, uint32_t context,
                uint32_t* reference) {
  new _Private::CDnsRequest(transport, type, name, requester, context, reference);
}

void StartQuery(uint32_t transport, uint32_t type, const std::string& name, const std::string& server,
                IDns* requester, uint32_t context, uint32_t* reference) {
  StartQueryAtServer(transport, type, name, server, requester, context, reference);
}

// The returned pointer is valid only until the request reports or is cancelled. When memory for it
// runs out the result is null, the constructor has not run, and neither reference nor requester is
// touched.
_Private::CDnsRequest* StartQueryAtServer(uint32_t transport, uint32_t type, std::string name, std::string server,
                                          IDns* requester, uint32_t context, uint32_t* reference) {
  return new (std::nothrow) _Private::CDnsRequest(transport, type, name, server, requester, context, reference);
}

void StopAllQueries() {
  // A requester may cancel another request from its callback (or start one,
  // which then runs its course): each of those pending now is ended once.
  const std::set<_Private::CDnsRequest*> pending = _Private::LiveRequests();
  for (_Private::CDnsRequest* request : pending) {
    // Looks each one up again, because an earlier callback may have deleted it: with A and B
    // pending, A's requester can cancel B, and the copy then holds a dead pointer.
    if (_Private::LiveRequests().count(request) != 0) request->Stop(kTextStopped);
  }
}

// A request still counts while its requester's callback runs, as only the destructor takes it out.
size_t PendingQueryCount() { return _Private::LiveRequests().size(); }

// Ends the request without calling the requester. The variable is set to 0 afterwards, so
// cancelling twice through it does nothing the second time.
void CancelQuery(uint32_t* reference) {
  if (!reference) return;
  if (*reference != 0) {
    delete static_cast<_Private::CDnsRequest*>(FetchSystemReference(*reference));
  }
  *reference = 0;
}

}  // namespace Zorv::Ng::Dns
