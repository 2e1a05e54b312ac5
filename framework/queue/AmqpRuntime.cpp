/*
 * Sends messages to an AMQP broker through the RabbitMQ C client and returns only once the broker
 * has confirmed them. Each opened queue is a connection of its own, using channel 1, and its
 * SQueue travels through the interface as an opaque handle that the caller gives back to
 * CloseQueue. Opening connects, logs in, declares the queue and turns on confirms, and sending
 * relies on all of these. Nothing here locks, so a handle must not be used by two threads at once.
 */
#include "framework/queue/AmqpRuntime.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <sys/time.h>

#include <cstdlib>

namespace Zorv::Ng::Connections::MQ {
namespace {

// Codes of our own for what the broker refused (the queuing run time's
// codes have no equivalent).
constexpr uint32_t kConnectFailed = 0xC00E0001;
// Also returned when the channel cannot be opened after the login.
constexpr uint32_t kLoginFailed = 0xC00E0002;
// Also returned when the broker refuses confirm mode.
constexpr uint32_t kDeclareFailed = 0xC00E0003;
constexpr uint32_t kPublishFailed = 0xC00E0004;
// The outcome is open after a time-out: the broker may still have taken the message, so sending it
// again can duplicate it.
constexpr uint32_t kNotConfirmed = 0xC00E0005;

// The delivery tag mirrors the broker's own count of messages published on the channel, which
// starts at 1 once confirms are on.
struct SQueue {
  amqp_connection_state_t connection = nullptr;
  std::string name;
  uint64_t deliveryTag = 0;
};

// Reads the outcome of the latest synchronous call on the connection, so it must directly follow
// the call it checks.
bool Normal(amqp_connection_state_t connection) {
  return amqp_get_rpc_reply(connection).reply_type == AMQP_RESPONSE_NORMAL;
}

// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
timeval TimeOut(uint32_t ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

class CAmqpRuntime final : public IMQRuntime {
 public:
  explicit CAmqpRuntime(SAmqpSettings settings) : settings_(std::move(settings)) {}

  bool Load() override { return true; }
  void Unload() override {}

  // The handle stays null unless every step succeeds; a failure at any step releases what was
  // opened so far.
  uint32_t OpenQueue(const std::string& address, const std::string& queue, void*& handle) override {
    handle = nullptr;
    std::string host = address;
    int port = 5672;
    // "broker:5673" gives host "broker" and port 5673; without a colon the AMQP standard port 5672
    // stays.
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
      host = address.substr(0, colon);
      port = std::atoi(address.c_str() + colon + 1);
    }
    auto* opened = new SQueue;
    opened->name = queue;
    opened->connection = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(opened->connection);
    timeval timeout = TimeOut(settings_.timeoutMs);
    uint32_t result = kOk;
    if (socket == nullptr || amqp_socket_open_noblock(socket, host.c_str(), port, &timeout) != AMQP_STATUS_OK) {
      result = kConnectFailed;
    } else if (amqp_login(opened->connection, settings_.virtualHost.c_str(), 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                          settings_.user.c_str(), settings_.password.c_str())
                   .reply_type != AMQP_RESPONSE_NORMAL) {
      result = kLoginFailed;
    } else {
      amqp_channel_open(opened->connection, 1);
      if (!Normal(opened->connection)) {
        result = kLoginFailed;
      } else {
        // The flags ask for a durable queue, neither exclusive nor deleted automatically, created
        // if missing. An existing queue with other properties makes the broker refuse.
        amqp_queue_declare(opened->connection, 1, amqp_cstring_bytes(queue.c_str()), 0, 1, 0, 0, amqp_empty_table);
        if (!Normal(opened->connection)) {
          result = kDeclareFailed;
        } else {
          // Without confirm mode the broker sends no acks, and each SendMessage would run into its
          // time-out.
          amqp_confirm_select(opened->connection, 1);
          if (!Normal(opened->connection)) result = kDeclareFailed;
        }
      }
    }
    if (result != kOk) {
      Destroy(opened);
      return result;
    }
    handle = opened;
    return kOk;
  }

  void CloseQueue(void* handle) override { Destroy(static_cast<SQueue*>(handle)); }

  // The failed step tells how far the message got: kBegin without a handle, kSend when publishing
  // failed, kCommit when no confirm came.
  uint32_t SendMessage(void* handle, const CMQMessage& message, ESendStep& failedStep) override {
    failedStep = ESendStep::kNone;
    auto* queue = static_cast<SQueue*>(handle);
    if (queue == nullptr) {
      failedStep = ESendStep::kBegin;
      return kConnectFailed;
    }
    amqp_basic_properties_t properties{};
    // Only properties flagged here are sent; setting the field alone has no effect.
    properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_MESSAGE_ID_FLAG;
    properties.delivery_mode = 2;  // persistent
    properties.message_id = amqp_cstring_bytes(message.label.c_str());
    amqp_bytes_t body;
    // The body points into the caller's message without a copy; the cast only satisfies the C
    // type.
    body.len = message.body.size();
    body.bytes = const_cast<uint8_t*>(message.body.data());
    // The empty exchange name is the default exchange, which routes by queue name.
    if (amqp_basic_publish(queue->connection, 1, amqp_empty_bytes, amqp_cstring_bytes(queue->name.c_str()), 0, 0,
                           &properties, body) != AMQP_STATUS_OK) {
      failedStep = ESendStep::kSend;
      return kPublishFailed;
    }
    ++queue->deliveryTag;
    // The broker's confirm of this message: an ack settles it, a nack, a
    // closed channel or the time-out fail it.
    for (;;) {
      amqp_frame_t frame;
      // Set anew for each frame, so skipped acks extend the total wait.
      timeval timeout = TimeOut(settings_.timeoutMs);
      if (amqp_simple_wait_frame_noblock(queue->connection, &frame, &timeout) != AMQP_STATUS_OK ||
          frame.frame_type != AMQP_FRAME_METHOD) {
        failedStep = ESendStep::kCommit;
        return kNotConfirmed;
      }
      if (frame.payload.method.id == AMQP_BASIC_ACK_METHOD) {
        const auto* ack = static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded);
        // An ack may cover several messages, hence the comparison by order. While waiting for tag
        // 3, a late ack for 2 is skipped, and an ack for 3 or more settles it.
        if (ack->delivery_tag >= queue->deliveryTag) return kOk;
        continue;
      }
      failedStep = ESendStep::kCommit;
      return kNotConfirmed;
    }
  }

  // Declares passively, which only queries the queue and never creates it. The count covers
  // messages ready for delivery, not those awaiting a consumer's ack; -1 means unknown.
  int32_t QueueLength(void* handle) override {
    auto* queue = static_cast<SQueue*>(handle);
    if (queue == nullptr) return -1;
    amqp_queue_declare_ok_t* declared =
        amqp_queue_declare(queue->connection, 1, amqp_cstring_bytes(queue->name.c_str()), 1, 1, 0, 0, amqp_empty_table);
    if (declared == nullptr || !Normal(queue->connection)) return -1;
    return static_cast<int32_t>(declared->message_count);
  }

 private:
  static void Destroy(SQueue* queue) {
    if (queue == nullptr) return;
    amqp_connection_close(queue->connection, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(queue->connection);
    delete queue;
  }

  SAmqpSettings settings_;
};

}  // namespace

// Copies the settings and connects to nothing yet; that happens in OpenQueue.
std::unique_ptr<IMQRuntime> CreateAmqpRuntime(const SAmqpSettings& settings) {
  return std::make_unique<CAmqpRuntime>(settings);
}

}  // namespace Zorv::Ng::Connections::MQ
