/*
 * Runs TLS client links over the TCP engine: owners start, send and close here, and the engine's
 * events come back through the nested client to OnConnect, OnData and OnEnd. Each link has a
 * context, found by link number in links_. Outgoing bytes are encrypted by the session and passed
 * on by Flush; incoming bytes go through the record assembler into the session and, decrypted, to
 * the owner. The framework lock guards the table and the contexts and stays held during owner
 * callbacks, which may call back in and free the link.
 */
#include "net/tls/AsyncTLS.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/tcp/Tcp.h"
#include "net/tls/TlsRecordAssembler.h"
#include "platform/TlsSession.h"

namespace Zorv::Ng::Connections {

namespace {

constexpr const char* kSendPrivate = "Zorv::Ng::Connections::CAsyncTLS::SendPrivate";

// Moves forward only. A link that fails keeps its state while it is being closed, and OnEnd
// chooses the owner's callback by it.
enum class ELinkState { Connecting, Handshaking, Established };

}  // namespace

// One TLS link: everything the owner gave, and the link's own TLS state.
class CAsyncTLS::CLinkContext {
 public:
  void* ownerContext = nullptr;
  IAsyncTcp64ClientOutbound* owner = nullptr;
  std::string serverName;
  std::string address;
  uint16_t port = 0;
  std::string certSubject;
  bool useClientCert = false;
  uint32_t linkId = 0;
  ELinkState state = ELinkState::Connecting;
  Platform::CTlsSession session;
  CTlsRecordAssembler assembler;
  // Overwritten by the next Read in Decrypt, so the owner must use or copy the bytes before its
  // data callback returns.
  uint8_t plain[Platform::CTlsSession::kMaxFragment];
};

CAsyncTLS& CAsyncTLS::GetInstance() {
  // Never destroyed: the engine's threads may still report while the
  // process ends.
  static CAsyncTLS* layer = new CAsyncTLS;
  return *layer;
}

CTlsService& CTlsService::GetInstance() {
  static CTlsService service;
  return service;
}

CAsyncTLS::CAsyncTLS(CAsyncTcp64* engine)
    : engine_(engine), context_(std::make_unique<Platform::CTlsClientContext>()) {}

CAsyncTcp64& CAsyncTLS::Engine() { return engine_ ? *engine_ : CTcp::GetInstance(); }

CAsyncTLS::~CAsyncTLS() {
  CFrameworkLock lock;
  uint32_t link = 0;
  CLinkContext* context = nullptr;
  for (bool ok = links_.GetFirst(link, context); ok; ok = links_.FindNext(link, context)) delete context;
  links_.RemoveAll();
  text_.clear();
}

bool CAsyncTLS::Init() { return LoadSecurityLibrary(); }

bool CAsyncTLS::LoadSecurityLibrary() {
  CFrameworkLock lock;
  if (context_->Init(settings_)) return true;
  ZORV_TRACE("CAsyncTLS::LoadSecurityLibrary - %s", context_->ErrorText().c_str());
  return false;
}

// The new context is built before the lock is taken and swapped in only once its Init succeeded,
// so refused settings leave the current ones in force.
bool CAsyncTLS::Configure(const Platform::STlsClientSettings& settings) {
  auto context = std::make_unique<Platform::CTlsClientContext>();
  if (!context->Init(settings)) {
    ZORV_TRACE("CAsyncTLS::Configure - %s", context->ErrorText().c_str());
    return false;
  }
  CFrameworkLock lock;
  // Links already running keep the context they started with.
  settings_ = settings;
  context_ = std::move(context);
  return true;
}

int CAsyncTLS::GetLinkCount() {
  CFrameworkLock lock;
  return links_.GetCount();
}

CAsyncTLS::CLinkContext* CAsyncTLS::Find(uint32_t link) {
  CLinkContext* context = nullptr;
  return links_.Find(link, context) ? context : nullptr;
}

// Takes the link out of the table and deletes its context; neither the engine nor the owner is
// told.
void CAsyncTLS::FreeLink(CLinkContext* context) {
  links_.Remove(context->linkId);
  delete context;
}

bool CAsyncTLS::StartConnectionV2(IAsyncTcp64ClientOutbound* owner, void* ownerContext, const std::string& address,
                                  uint16_t port, uint32_t* link, uint32_t connectionType,
                                  const std::string& certSubject, const std::string& serverName, bool useClientCert,
                                  bool checkServer, uint32_t enabledProtocols, bool flowControl,
                                  std::optional<uint32_t> localAddress, SConnectionError* error) {
  // Held across the engine's start and the table entry, so that no event of
  // the new link is handled before its context is found.
  CFrameworkLock lock;
  if (!checkServer || enabledProtocols != 0x800) {
    ZORV_TRACE("CAsyncTLS::StartConnectionV2 - server checked, TLS 1.2 at least (asked: check %d, protocols 0x%x)",
               checkServer ? 1 : 0, enabledProtocols);
  }
  // Belongs to this method until InsertAtTail, then to the table, until FreeLink or the destructor
  // deletes it.
  auto* context = new CLinkContext;
  context->ownerContext = ownerContext;
  context->owner = owner;
  context->serverName = serverName;
  context->address = address;
  context->port = port;
  context->certSubject = certSubject;
  context->useClientCert = useClientCert;
  uint32_t id = 0;
  if (error) *error = {};
  if (!Engine().Client().StartConnection(&client_, context, address, port, id, connectionType, flowControl,
                                         localAddress, error)) {
    delete context;
    return false;
  }
  context->linkId = id;
  links_.InsertAtTail(id, context);
  if (link) *link = id;
  return true;
}

bool CAsyncTLS::Send(uint32_t link, const void* data, uint32_t length, std::string* failureText,
                     uint32_t /*reserved*/) {
  CFrameworkLock lock;
  CLinkContext* context = Find(link);
  if (!context) {
    if (failureText) *failureText = std::string(kSendPrivate) + " Error unknown link";
    return false;
  }
  if (context->state != ELinkState::Established) {
    // Nothing is sent and nothing is reported as sent before the handshake.
    if (failureText) *failureText = std::string(kSendPrivate) + " Error link not established";
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Each piece is encrypted and flushed before the next, so two fragments' length plus one byte
  // goes out in three rounds. A failure in the second leaves the first already written. Length 0
  // succeeds without writing.
  while (length > 0) {
    const uint32_t piece = std::min<uint32_t>(length, Platform::CTlsSession::kMaxFragment);
    if (!context->session.Write(bytes, piece)) {
      if (failureText) *failureText = std::string(kSendPrivate) + " Error encrypting message";
      return false;
    }
    SConnectionError writeError;
    if (!Flush(*context, &writeError)) {
      if (failureText) *failureText = ConnectionErrorMessage(writeError);
      return false;
    }
    bytes += piece;
    length -= piece;
  }
  return true;
}

// Leaves the context in the table, so that the engine's end event still finds it and OnEnd can
// tell the owner.
bool CAsyncTLS::Close(uint32_t link, SConnectionError* error) {
  CFrameworkLock lock;
  if (error) *error = {};
  return Engine().Client().Close(link, error);
}

bool CAsyncTLS::Cancel(uint32_t link, SConnectionError* error) {
  CFrameworkLock lock;
  if (error) *error = {};
  const bool result = Engine().Client().Cancel(link, error);
  // Freed even when the engine's Cancel failed. Later events for this link find no context and are
  // dropped, so the owner hears no more of it.
  if (CLinkContext* context = Find(link)) FreeLink(context);
  return result;
}

bool CAsyncTLS::Flush(CLinkContext& context, SConnectionError* error) {
  const size_t length = context.session.OutputLength();
  if (length == 0) return true;
  const bool written = Engine().Client().Write(context.linkId, context.session.OutputData(),
                                               static_cast<uint32_t>(length), std::nullopt, error);
  // Dropped whether or not the write succeeded, so the next Flush does not send the output of a
  // failed write.
  context.session.ConsumeOutput();
  return written;
}

// --- events from the engine -------------------------------------------------

void CAsyncTLS::CClient::IAsyncTcp64ClientConnect(void*, uint32_t link) { owner_.OnConnect(link); }

// The context pointer given to the engine comes back as the first argument but is ignored: Cancel
// may have freed it while the event was on its way, whereas looking up the link number then gives
// null.
void CAsyncTLS::CClient::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) {
  owner_.OnData(link, data, length);
}

void CAsyncTLS::CClient::IAsyncTcp64ClientClose(void*, uint32_t link, const char* text, uint32_t textLength,
                                                const SConnectionError* error) {
  owner_.OnEnd(link, false, text, textLength, error);
}

void CAsyncTLS::CClient::IAsyncTcp64ClientConnectError(void*, uint32_t link, const char* text, uint32_t textLength,
                                                       const SConnectionError* error) {
  owner_.OnEnd(link, true, text, textLength, error);
}

void CAsyncTLS::OnConnect(uint32_t link) {
  CFrameworkLock lock;
  CLinkContext* context = Find(link);
  if (!context) return;
  // The state is still Connecting here, so OnEnd will report the end of this link as a connect
  // error.
  if (!StartHandshake(*context)) Engine().Client().Close(link);
}

bool CAsyncTLS::StartHandshake(CLinkContext& context) {
  if (context.useClientCert) {
    const std::string subject = context_->ClientCertificateSubject();
    // certSubject is looked for as a case-sensitive substring of the certificate's subject; an
    // empty one accepts whichever client certificate the context holds.
    if (!context_->HasClientCertificate() ||
        (!context.certSubject.empty() && subject.find(context.certSubject) == std::string::npos)) {
      ZORV_TRACE("CAsyncTLS::ClientCreateCredentials - no client certificate matches \"%s\"",
                 context.certSubject.c_str());
      return false;
    }
  }
  const std::string& peer = context.serverName.empty() ? context.address : context.serverName;
  if (!context.session.StartClient(*context_, peer, context.useClientCert)) {
    ZORV_TRACE("CAsyncTLS::ClientCreateCredentials - %s", context.session.ErrorText().c_str());
    return false;
  }
  // No server bytes have been fed yet, so this step only opens the handshake; ContinueHandshake
  // does the rest as records arrive.
  if (context.session.Handshake() == Platform::ETlsStep::Failed) {
    ZORV_TRACE("CAsyncTLS::ClientHandshake - %s", context.session.ErrorText().c_str());
    return false;
  }
  if (!Flush(context, nullptr)) {
    ZORV_TRACE("CAsyncTLS::ClientHandshake - handshake token not written");
    return false;
  }
  context.state = ELinkState::Handshaking;
  return true;
}

bool CAsyncTLS::ContinueHandshake(CLinkContext& context) {
  const Platform::ETlsStep step = context.session.Handshake();
  // An alert that ends a failed handshake goes out too.
  const bool written = Flush(context, nullptr);
  if (step == Platform::ETlsStep::Failed) {
    ZORV_TRACE("CAsyncTLS::ClientHandshakeLoop - %s", context.session.ErrorText().c_str());
    return false;
  }
  if (!written) {
    ZORV_TRACE("CAsyncTLS::ClientHandshakeLoop - handshake token not written");
    return false;
  }
  if (step == Platform::ETlsStep::Done) {
    // Set before OnData calls the owner's connect callback, because Send refuses until then and
    // the owner may send from inside it.
    context.state = ELinkState::Established;
    ZORV_TRACE("CAsyncTLS::ClientHandshakeLoop - link %u: %s with %s", context.linkId,
               context.session.Protocol().c_str(), context.session.Cipher().c_str());
  }
  return true;
}

void CAsyncTLS::OnData(uint32_t link, const uint8_t* data, uint32_t length) {
  CFrameworkLock lock;
  CLinkContext* context = Find(link);
  while (context && length > 0) {
    size_t used = 0;
    // Works record by record, so that the handshake advances and the owner hears of the connection
    // before the bytes of a following record are fed. Bytes of an unfinished record are fed as
    // well; the session is just not asked to act on them yet.
    const ERecordStep step = context->assembler.Take(data, length, used);
    if (step == ERecordStep::TooLong) {
      // The stream can no longer be read: no byte after this is TLS.
      ZORV_TRACE("CAsyncTLS::IAsyncTcp64ClientData - link %u: record longer than the protocol allows", link);
      Engine().Client().Close(link);
      return;
    }
    context->session.Feed(data, used);
    data += used;
    length -= static_cast<uint32_t>(used);
    if (step != ERecordStep::Record) continue;
    if (context->state == ELinkState::Handshaking) {
      if (!ContinueHandshake(*context)) {
        Engine().Client().Close(link);
        return;
      }
      if (context->state != ELinkState::Established) continue;
      context->owner->IAsyncTcp64ClientConnect(context->ownerContext, link);
      // The owner may have closed or cancelled the link meanwhile.
      context = Find(link);
      if (!context) return;
    }
    // The record that completed the handshake comes here too, so whatever the session can already
    // read reaches the owner now.
    if (context->state == ELinkState::Established && !Decrypt(*context)) return;
    context = Find(link);
  }
}

// Reads until the session has nothing more to give. True lets OnData go on with the rest of the
// chunk; after false the context may be gone, so the caller must not touch it.
bool CAsyncTLS::Decrypt(CLinkContext& context) {
  const uint32_t link = context.linkId;
  for (;;) {
    size_t length = 0;
    switch (context.session.Read(context.plain, sizeof context.plain, length)) {
      case Platform::ETlsRead::Data:
        // Leaves the switch, not the loop: an empty fragment is skipped and the next one read.
        if (length == 0) break;
        context.owner->IAsyncTcp64ClientData(context.ownerContext, link, context.plain, static_cast<uint32_t>(length));
        // Compares the address only, since a Cancel inside the callback may have deleted the
        // context; link was copied for the same reason.
        if (Find(link) != &context) return false;
        break;
      case Platform::ETlsRead::NeedMore:
        // Post-handshake messages may ask for an answer.
        if (!Flush(context, nullptr)) {
          Engine().Client().Close(link);
          return false;
        }
        return true;
      case Platform::ETlsRead::Closed:
        // The server's close notification: the TCP close that follows tells
        // the owner.
        return true;
      case Platform::ETlsRead::Failed:
        ZORV_TRACE("CAsyncTLS::Receive - link %u: %s", link, context.session.ErrorText().c_str());
        Engine().Client().Close(link);
        return false;
    }
  }
}

void CAsyncTLS::OnEnd(uint32_t link, bool connectError, const char* text, uint32_t textLength,
                      const SConnectionError* error) {
  CFrameworkLock lock;
  CLinkContext* context = Find(link);
  if (!context) return;
  IAsyncTcp64ClientOutbound* owner = context->owner;
  void* ownerContext = context->ownerContext;
  const bool established = context->state == ELinkState::Established;
  // Freed before the callback, hence the copies above: inside it the link is already unknown, and
  // Send on it fails.
  FreeLink(context);
  // A TCP close during the handshake counts as a connect error, so the owner gets a close only for
  // a link it was told is connected.
  if (!connectError && established) {
    owner->IAsyncTcp64ClientClose(ownerContext, link, text, textLength, error);
  } else {
    owner->IAsyncTcp64ClientConnectError(ownerContext, link, text, textLength, error);
  }
}

}  // namespace Zorv::Ng::Connections
