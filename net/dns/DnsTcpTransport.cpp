/*
 * Sends one DNS query over TCP and reports one outcome, an answer or an error text, to its
 * requester. The constructor frames the query and starts the first connection; the connect
 * callback writes the query and starts the timer, and the data callback cuts the stream into
 * messages until one answers. A link that ends early leads through LinkEnded to the next server,
 * while a timeout ends the request. Each path to an outcome deletes the object, so the code copies
 * what it needs first and touches no member afterwards. All of it relies on the framework lock
 * being held.
 */
#include "net/dns/DnsTcpTransport.h"

#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsTransport.h"

namespace Zorv::Ng::Dns::_Private {

namespace {

constexpr size_t kLengthSize = 2;

// "Could not start connection to dns server[:server] [error name]".
std::string CouldNotConnect(const std::string& server, const std::string& errorName) {
  return "Could not start connection to dns server" + (server.empty() ? std::string() : ":" + server) + " [" +
         errorName + "]";
}

}  // namespace

CDnsTcpTransport::CDnsTcpTransport(const std::vector<std::string>& servers, const uint8_t* query,
                                   uint32_t queryLength, IDnsTransport* requester)
    : requester_(requester), servers_(servers) {
  // Sized once, then copied (a range insert sets off false warnings of GCC 12).
  framedQuery_.resize(kLengthSize + queryLength);
  // The length goes high byte first: a query of 300 bytes is led by 1 and 44. Two bytes hold at
  // most 65535, so the query must not be longer.
  framedQuery_[0] = static_cast<uint8_t>(queryLength >> 8);
  framedQuery_[1] = static_cast<uint8_t>(queryLength);
  // memcpy must not be given a null pointer even for 0 bytes, so an empty query skips it.
  if (queryLength > 0) std::memcpy(framedQuery_.data() + kLengthSize, query, queryLength);
  std::string server, errorName;
  if (servers_.empty()) {
    FailEarly(kTextNoServers);
  } else if (!ConnectNext(server, errorName)) {
    FailEarly(CouldNotConnect("", errorName));
  }
}

CDnsTcpTransport::~CDnsTcpTransport() {
  // Timer and link both hold a pointer to this object, so they are ended before its memory goes.
  StopTimer();
  CancelLink();
}

bool CDnsTcpTransport::ConnectNext(std::string& server, std::string& errorName) {
  // Leaves server empty, which is how LinkEnded tells "no server left" from a refusal.
  if (nextServer_ >= servers_.size()) return false;
  // The index moves on before the attempt, so a server is tried at most once per entry in the
  // list.
  server = servers_[nextServer_++];
  Connections::SConnectionError error;
  link_ = 0;
  if (!DnsTcpEngine().Client().StartConnection(this, nullptr, server, kDnsPort, link_,
                                               Connections::kConnectionTypeRaw, false, std::nullopt, &error)) {
    link_ = 0;
    errorName = Connections::ConnectionErrorName(error.code);
    return false;
  }
  state_ = kConnecting;
  return true;
}

void CDnsTcpTransport::FailEarly(const std::string& text) {
  failed_ = true;
  errorText_ = text;
  // The request is still being created: it hears of the failure from
  // another thread, once it has been.
  if (!DnsThreadPool().StartThread(&CDnsTcpTransport::FailThread, this, "%s", kFailThreadName)) {
    timerRunning_ = true;
    DnsTimers().StartTimer(this, this, 0, false);
  }
}

void CDnsTcpTransport::FailThread(void* self) {
  // Waits until the creating thread gives up the lock. Only then is requester_ read, so a Detach
  // made under that same lock is seen as null.
  CFrameworkLock lock;
  auto* transport = static_cast<CDnsTcpTransport*>(self);
  IDnsTransport* requester = transport->requester_;
  const std::string text = transport->errorText_;
  delete transport;
  if (requester) requester->IDnsTransport_Failed(text);
}

void CDnsTcpTransport::Detach() {
  // Cleared first, because the waiting failure may outlive the requester.
  requester_ = nullptr;
  if (failed_) return;  // the waiting failure frees the transport
  delete this;
}

void CDnsTcpTransport::IAsyncTcp64ClientConnect(void*, uint32_t link) {
  // An event for a link already given up no longer matches link_ and is dropped.
  if (link != link_) return;
  // Bytes of a message that an earlier server left unfinished would otherwise be read as the start
  // of this server's answer.
  received_.clear();
  state_ = kWaitingForAnswer;
  DnsTcpEngine().Client().Write(link_, framedQuery_.data(), static_cast<uint32_t>(framedQuery_.size()));
  timerRunning_ = true;
  DnsTimers().StartTimer(this, this, kServerTimeoutMs, false);
}

void CDnsTcpTransport::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) {
  if (link != link_ || state_ != kWaitingForAnswer) return;
  received_.insert(received_.end(), data, data + length);
  const uint8_t* query = framedQuery_.data() + kLengthSize;
  const size_t queryLength = framedQuery_.size() - kLengthSize;
  // Whole messages off the front; at most one message and a length are
  // held, so the buffer never passes 65537 bytes.
  while (received_.size() >= kLengthSize) {
    const size_t messageLength = static_cast<size_t>(received_[0]) << 8 | received_[1];
    // The rest is still to come; the bytes stay in the buffer and the next call resumes from the
    // same length.
    if (received_.size() < kLengthSize + messageLength) return;
    const uint8_t* message = received_.data() + kLengthSize;
    if (IsAnswerTo(query, queryLength, message, messageLength)) {
      StopTimer();
      CancelLink();
      IDnsTransport* requester = requester_;
      // The message points into received_, so the object must live until this call returns. Timer
      // and link are already stopped, so neither can bring a second outcome.
      requester->IDnsTransport_Received(message, static_cast<uint32_t>(messageLength));
      delete this;
      return;
    }
    ZORV_TRACE("CDnsTcpTransport::IAsyncTcp64ClientData - ignored a message of %zu bytes that does not answer our query",
               messageLength);
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(kLengthSize + messageLength));
  }
}

void CDnsTcpTransport::IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                                              const Connections::SConnectionError*) {
  if (link != link_) return;
  // The timer belongs to the server that closed; left running, it could cut short the next one's
  // time.
  StopTimer();
  LinkEnded();
}

void CDnsTcpTransport::IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t,
                                                     const Connections::SConnectionError*) {
  if (link != link_) return;
  LinkEnded();
}

void CDnsTcpTransport::IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) {}

void CDnsTcpTransport::LinkEnded() {
  link_ = 0;
  state_ = kNoLink;
  std::string server, errorName;
  // On success the callbacks of the new link carry on. A refusal at once ends the request, with
  // that server's name in the text.
  if (ConnectNext(server, errorName)) return;
  if (server.empty()) return Fail(kTextNoResponse);
  Fail(CouldNotConnect(server, errorName));
}

void CDnsTcpTransport::ITimersExpiry(const void*) {
  // Set before any delete, so the destructor does not stop a timer that has already fired.
  timerRunning_ = false;
  if (failed_) {
    // The pool could not take the early failure: it is handed over here.
    IDnsTransport* requester = requester_;
    const std::string text = errorText_;
    delete this;
    if (requester) requester->IDnsTransport_Failed(text);
    return;
  }
  CancelLink();
  Fail(kTextDnsTimeout);
}

void CDnsTcpTransport::Fail(const std::string& text) {
  IDnsTransport* requester = requester_;
  delete this;
  if (requester) requester->IDnsTransport_Failed(text);
}

void CDnsTcpTransport::CancelLink() {
  // 0 stands for no link, which makes a repeated call harmless.
  if (link_ != 0) DnsTcpEngine().Client().Cancel(link_);
  link_ = 0;
  state_ = kNoLink;
}

void CDnsTcpTransport::StopTimer() {
  if (!timerRunning_) return;
  DnsTimers().StopTimer(this);
  timerRunning_ = false;
}

}  // namespace Zorv::Ng::Dns::_Private
