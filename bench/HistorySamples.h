// The benchmarks' history items: calls as a user's history holds them, each
// drawn from its index (numbers, names, kinds and times all differ).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/history/HistoryCall.h"

namespace Zorv::Bench {

// The `i`th call: ten minutes after the one before, of one of the four call
// kinds in turn, up to an hour long.
inline std::unique_ptr<CHistoryCall> SampleCall(int i) {
  auto call = std::make_unique<CHistoryCall>();
  call->number = "+3120" + std::to_string(1000000 + i);
  call->name = "Contact " + std::to_string(i);
  call->callType = 1 + i % 4;
  call->endCause = 1;
  call->endCauseString = "Normal";
  call->callStartTime = 1236416700 + int64_t{i} * 600;
  call->connectTime = call->callStartTime + 7;
  call->callEndTime = call->connectTime + i % 3600;
  call->duration = i % 3600;
  return call;
}

}  // namespace Zorv::Bench
