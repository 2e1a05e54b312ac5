/*
 * Sets up the process's TLS client context and passes the outcome up to the framework start.
 */
#include "framework/AsyncTLS.h"

#include "framework/trace/Trace.h"

namespace Zorv::Ng::Connections {

CAsyncTLS& CAsyncTLS::GetInstance() {
  // Built once, on the first call, even when several threads race for it.
  static CAsyncTLS layer;
  return layer;
}

CAsyncTLS::CAsyncTLS() = default;

CAsyncTLS::~CAsyncTLS() {
  links_.RemoveAll();
  text_.clear();
}

bool CAsyncTLS::Init() { return LoadSecurityLibrary(); }

bool CAsyncTLS::LoadSecurityLibrary() {
  if (context_.Init()) return true;
  ZORV_TRACE("CAsyncTLS::LoadSecurityLibrary - %s", context_.ErrorText().c_str());
  return false;
}

}  // namespace Zorv::Ng::Connections
