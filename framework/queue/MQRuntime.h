// The message-queue run time the sender (MQSender.h) sends through: a small
// interface chosen at run time. The default reports "unavailable" to every
// open (as a machine without a queuing run time does); the real back end
// speaks AMQP 0-9-1 to a message broker (AmqpRuntime.h).
//
//   IMQRuntime& runtime = UnavailableRuntime();
//   void* queue = nullptr;
//   runtime.OpenQueue("10.0.0.5", "orders", queue);   // kUnavailable
//
// A queue handle is used by one thread at a time; different handles may be
// used at once from different threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Connections::MQ {

// One message: its body and its label (its id at the receiver).
struct CMQMessage {
  std::vector<uint8_t> body;
  std::string label;
};

class IMQRuntime {
 public:
  static constexpr uint32_t kOk = 0;
  // The run time is not there (the code the queuing run time's loader gives).
  static constexpr uint32_t kUnavailable = 0xC00E000B;

  // Where a send failed.
  enum class ESendStep { kNone, kBegin, kSend, kCommit };

  virtual ~IMQRuntime() = default;
  virtual bool Load() = 0;
  virtual void Unload() = 0;
  // Opens the remote queue at the address ("host" or "host:port") for
  // sending; kOk and a handle, or an error code.
  virtual uint32_t OpenQueue(const std::string& address, const std::string& queue, void*& handle) = 0;
  virtual void CloseQueue(void* handle) = 0;
  // Sends one message and returns once the receiving side has taken it
  // (kOk) or failed (the step that failed and its code). The queue stays
  // usable only after kOk.
  virtual uint32_t SendMessage(void* handle, const CMQMessage& message, ESendStep& failedStep) = 0;
  // The number of messages waiting in the remote queue; -1 when unknown.
  virtual int32_t QueueLength(void* handle) = 0;
};

// The default: nothing loads, every open fails with kUnavailable.
IMQRuntime& UnavailableRuntime();

}  // namespace Zorv::Ng::Connections::MQ
