/*
 * Looks up the connected call and sends it the key under one framework lock.
 */
#include "ui/views/model/ViewsHost.h"

#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Views {

bool SendDtmfToConnectedCall(Engine::CKernel& kernel, char key) {
  Ng::CFrameworkLock lock;
  const int call = kernel.FindConnectedCall();
  // -1 means none: nothing is sent.
  if (call == -1) return false;
  kernel.SendCallDtmf(call, key);
  return true;
}

}  // namespace Zorv::Views
