// The trace line and scope every CKernel operation opens on entry; only the
// engine's own sources include this.
#pragma once

#include "framework/trace/Trace.h"

#define KERNEL_ENTRY(name) \
  ZORV_TRACE("%s", name);  \
  ZORV_TRACE_SCOPE()
