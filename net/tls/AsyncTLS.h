// The TLS client over the framework TCP engine's links: it opens an
// outbound link of the engine, runs the TLS handshake over it, encrypts what
// its owner sends and hands the decrypted data to its owner through the
// engine's own callback interface. An owner handles a TLS link exactly like
// a plain one; it only opens it here.
//
//   CAsyncTLS& tls = CAsyncTLS::GetInstance();            // Init at the framework start
//   uint32_t link = 0;
//   SConnectionError error;
//   tls.StartConnectionV2(this, context, "192.0.2.10", 443, &link, kConnectionTypeRaw, "", "", false, false,
//                         0x20, false, std::nullopt, &error);
//   ... IAsyncTcp64ClientConnect(context, link)  -> tls.Send(link, data, size, &failure);
//   ... IAsyncTcp64ClientData / IAsyncTcp64ClientClose / IAsyncTcp64ClientConnectError
//
// The server's certificate chain is always verified (the configured CA file
// or the system store, revocation lists when configured) and must name the
// server: the given server name, or the address connected to when that is
// empty. TLS 1.2 at least, whatever protocol mask the caller gives. A link
// whose handshake or certificate check fails is closed and its owner hears
// IAsyncTcp64ClientConnectError; a record that does not decrypt ends the
// link. Each link has its own TLS state.
//
// One per process (GetInstance), initialised by the framework's connection
// start-up through CTlsService. Every operation takes the framework lock;
// the engine calls with it held, and the owner is called with it held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/FrameworkServices.h"
#include "framework/tables/MemDbs.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/TlsContext.h"

namespace Zorv::Ng::Connections {

class CAsyncTLS {
 public:
  // The engine's callbacks for every TLS link.
  class CClient final : public IAsyncTcp64ClientOutbound {
   public:
    explicit CClient(CAsyncTLS& owner) : owner_(owner) {}
    void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                                const SConnectionError* error) override;
    void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
    void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
    void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
    void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                       const SConnectionError* error) override;

   private:
    CAsyncTLS& owner_;
  };
  class CLinkContext;

  static CAsyncTLS& GetInstance();

  // No record bytes held, an empty text and an empty link table. Tests
  // build their own on their engine (nullptr: the framework's, CTcp).
  explicit CAsyncTLS(CAsyncTcp64* engine = nullptr);
  // Destroys the link table, then the text; the TLS context goes with the
  // object.
  ~CAsyncTLS();
  CAsyncTLS(const CAsyncTLS&) = delete;
  CAsyncTLS& operator=(const CAsyncTLS&) = delete;

  // LoadSecurityLibrary's result, unchanged: false makes the connections
  // facade's initialisation, and with it the framework start, fail.
  bool Init();
  // Does nothing: the context lives as long as links may use it.
  void Exit() {}
  // Sets up the TLS client context (the settings given to Configure, or
  // the system store); false (traced with the library's reason) when it
  // cannot be built.
  bool LoadSecurityLibrary();
  // Trust, revocation lists and the client certificate for links opened
  // from now on; false (traced, the earlier context kept) when they cannot
  // be loaded.
  bool Configure(const Platform::STlsClientSettings& settings);

  // Opens a TLS link. `certSubject`: with `useClientCert`, text the
  // configured client certificate's subject must contain (empty: any).
  // `serverName`: the name the server's certificate must carry (empty: the
  // address connected to). `checkServer` 0 and every protocol mask still
  // mean a checked server and TLS 1.2 at least. The last three values go to
  // the engine unchanged. False when the engine refused (its error record
  // says why).
  bool StartConnectionV2(IAsyncTcp64ClientOutbound* owner, void* ownerContext, const std::string& address,
                         uint16_t port, uint32_t* link, uint32_t connectionType, const std::string& certSubject,
                         const std::string& serverName, bool useClientCert, bool checkServer,
                         uint32_t enabledProtocols, bool flowControl, std::optional<uint32_t> localAddress,
                         SConnectionError* error);
  // Encrypts and sends; false with a reason in `failureText` when the link
  // is unknown or not established yet (nothing is sent then), or when the
  // engine refused a write.
  bool Send(uint32_t link, const void* data, uint32_t length, std::string* failureText, uint32_t reserved = 0);
  // Closes through the engine; the owner hears the close (or the connect
  // error) when the engine reports it.
  bool Close(uint32_t link, SConnectionError* error = nullptr);
  // Cancels through the engine; the owner hears nothing more of the link.
  bool Cancel(uint32_t link, SConnectionError* error = nullptr);

  Platform::CTlsClientContext& GetContext() { return *context_; }
  bool IsRecordHeld() const { return recordHeld_; }
  uint32_t GetHeldByteCount() const { return heldByteCount_; }
  const std::string& GetText() const { return text_; }
  int GetLinkCount();

 private:
  CAsyncTcp64& Engine();
  CLinkContext* Find(uint32_t link);
  void FreeLink(CLinkContext* context);
  void OnConnect(uint32_t link);
  void OnData(uint32_t link, const uint8_t* data, uint32_t length);
  void OnEnd(uint32_t link, bool connectError, const char* text, uint32_t textLength, const SConnectionError* error);
  // The handshake steps; false when the link must be closed.
  bool StartHandshake(CLinkContext& context);
  bool ContinueHandshake(CLinkContext& context);
  // Decrypts what the session holds; false when the link has ended or
  // must be closed.
  bool Decrypt(CLinkContext& context);
  // Writes what the session has to send; false when the engine refused.
  bool Flush(CLinkContext& context, SConnectionError* error);

  CClient client_{*this};
  // Kept for the layout the framework start knows; records are handled per
  // link.
  bool recordHeld_ = false;
  uint32_t heldByteCount_ = 0;
  std::string text_;
  CAsyncTcp64* engine_;  // nullptr: the framework's, looked up on first use
  Platform::STlsClientSettings settings_;
  std::unique_ptr<Platform::CTlsClientContext> context_;
  // Link id -> the link's context; guarded by the framework lock.
  CMemDbs<CMemDbsUInt, CLinkContext*> links_{kMemDbsUniqueReplace, ""};
};

// The TLS client's slot in the framework start sequence: the program plugs
// it in before the start,
//   CFrameworkApplication::GetInstance().Services().tls = &Connections::CTlsService::GetInstance();
class CTlsService final : public IFrameworkService {
 public:
  static CTlsService& GetInstance();
  bool Init() override { return CAsyncTLS::GetInstance().Init(); }
  bool Start() override { return true; }
  void Exit() override { CAsyncTLS::GetInstance().Exit(); }
};

}  // namespace Zorv::Ng::Connections
