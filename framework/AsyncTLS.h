// The TLS layer of the framework's connections: one per process, held by the
// connections facade of the framework application, which initialises it
// with the other connection layers at the framework start.
//
// Its initialisation sets up the TLS client context that every TLS link
// starts from (platform/TlsContext.h: TLS 1.2 at least, the server's
// certificate chain verified). The links themselves, the handshake and the
// record handling belong to the networking layer, which builds on the
// members here.
//
// Init and Exit run on the thread of the framework start and exit; the
// networking layer guards the rest with the framework lock.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tables/MemDbs.h"
#include "platform/TlsContext.h"

namespace Zorv::Ng::Connections {

class CAsyncTLS {
 public:
  static CAsyncTLS& GetInstance();

  // No record bytes held, an empty text and an empty link table.
  CAsyncTLS();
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
  // Sets up the TLS client context; false (traced with the library's
  // reason) when it cannot be built.
  bool LoadSecurityLibrary();

  Platform::CTlsClientContext& GetContext() { return context_; }
  bool IsRecordHeld() const { return recordHeld_; }
  uint32_t GetHeldByteCount() const { return heldByteCount_; }
  const std::string& GetText() const { return text_; }
  int GetLinkCount() const { return links_.GetCount(); }

 private:
  // The layer's buffer holds the first bytes of an incomplete TLS record.
  bool recordHeld_ = false;
  uint32_t heldByteCount_ = 0;
  std::string text_;
  Platform::CTlsClientContext context_;
  // Link id -> the link's record, kept by the networking layer.
  CMemDbs<CMemDbsUInt, void*> links_{kMemDbsUniqueReplace, ""};
};

}  // namespace Zorv::Ng::Connections
