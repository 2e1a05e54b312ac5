// The message-queue run time on an AMQP 0-9-1 broker (librabbitmq): a queue
// is a durable queue of that name on the broker at the address ("host" or
// "host:port", port 5672 by default), reached over a connection of its own.
// A message is published persistent to the default exchange with the queue
// as routing key, its label as message id, and counts as sent once the
// broker confirms it (publisher confirms, one message at a time, in place of
// a transaction per message).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/queue/MQRuntime.h"

namespace Zorv::Ng::Connections::MQ {

struct SAmqpSettings {
  std::string user = "guest";
  std::string password = "guest";
  std::string virtualHost = "/";
  uint32_t timeoutMs = 10000;  // connect, and each confirm
};

std::unique_ptr<IMQRuntime> CreateAmqpRuntime(const SAmqpSettings& settings = {});

}  // namespace Zorv::Ng::Connections::MQ
