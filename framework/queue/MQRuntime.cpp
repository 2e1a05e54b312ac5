/*
 * Serves as the back end when none is set: one stateless object, shared by the callers of
 * UnavailableRuntime, refuses each open and send with kUnavailable, so the sender has a runtime to
 * call without null checks.
 */
#include "framework/queue/MQRuntime.h"

namespace Zorv::Ng::Connections::MQ {
namespace {

class CUnavailableRuntime final : public IMQRuntime {
 public:
  bool Load() override { return false; }
  void Unload() override {}
  uint32_t OpenQueue(const std::string&, const std::string&, void*& handle) override {
    handle = nullptr;
    return kUnavailable;
  }
  void CloseQueue(void*) override {}
  uint32_t SendMessage(void*, const CMQMessage&, ESendStep& failedStep) override {
    failedStep = ESendStep::kBegin;
    return kUnavailable;
  }
  int32_t QueueLength(void*) override { return -1; }
};

}  // namespace

IMQRuntime& UnavailableRuntime() {
  static CUnavailableRuntime runtime;
  return runtime;
}

}  // namespace Zorv::Ng::Connections::MQ
