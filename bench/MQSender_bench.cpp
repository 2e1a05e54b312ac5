// The message-queue sender against librabbitmq publishing the same messages
// straight to the same broker: a RabbitMQ node of the benchmark's own
// (framework/queue/RabbitBrokerTestSupport.h), one durable queue per side.
//
// Both sides send 2,000 persistent messages of 200 bytes, one at a time,
// each confirmed by the broker before the next goes (the sender's run time
// works so: a confirm per message in place of a transaction per message).
// The sender's row posts all of them into its group's memory queue and
// waits until the group has sent every one (its store thread takes them one
// by one); the anchor's row publishes them on one connection in confirm
// mode and waits for each confirm. Each row's time is the real time of the
// batch; the queues are purged between batches. The figure is messages per
// second, the sender's over the anchor's.
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/queue/AmqpRuntime.h"
#include "framework/queue/MQSender.h"
#include "framework/queue/RabbitBrokerTestSupport.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"

namespace {

using namespace Zorv::Ng;
using Connections::MQ::CMQMessage;
using Connections::MQ::CMQSender;

constexpr int kMessages = 2000;
constexpr size_t kBodyBytes = 200;

// The broker, the sender on it and the anchor's connection, made once.
class CBench {
 public:
  static CBench& Get() {
    if (instance_ == nullptr) instance_ = new CBench;
    return *instance_;
  }
  // The broker is a process of its own: it is stopped before the program
  // ends (the rest is left to the end of the process).
  static void StopBroker() {
    if (instance_ != nullptr) instance_->broker_.Stop();
  }
  const std::string& Problem() const { return problem_; }

  void SenderBatch() {
    for (int i = 0; i < kMessages; ++i) sender_->Post("bench", message_);
    while (sender_->WaitingCount("bench") != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  bool AnchorBatch() {
    amqp_basic_properties_t properties{};
    properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_MESSAGE_ID_FLAG;
    properties.delivery_mode = 2;
    properties.message_id = amqp_cstring_bytes(message_.label.c_str());
    amqp_bytes_t body{message_.body.size(), message_.body.data()};
    for (int i = 0; i < kMessages; ++i) {
      if (amqp_basic_publish(anchor_, 1, amqp_empty_bytes, amqp_cstring_bytes("bench-anchor"), 0, 0, &properties,
                             body) != AMQP_STATUS_OK) {
        return false;
      }
      ++tag_;
      for (;;) {
        amqp_frame_t frame;
        timeval timeout{10, 0};
        if (amqp_simple_wait_frame_noblock(anchor_, &frame, &timeout) != AMQP_STATUS_OK ||
            frame.frame_type != AMQP_FRAME_METHOD || frame.payload.method.id != AMQP_BASIC_ACK_METHOD) {
          return false;
        }
        if (static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded)->delivery_tag >= tag_) break;
      }
    }
    return true;
  }

  void Purge() {
    amqp_queue_purge(anchor_, 1, amqp_cstring_bytes("bench-anchor"));
    amqp_queue_purge(anchor_, 1, amqp_cstring_bytes("bench-sender"));
  }

 private:
  CBench() {
    if (!broker_.Start(problem_)) return;
    CFrameworkThreadPool::GetInstance().Init();
    timers_.Init();
    message_.label = "bench";
    message_.body.assign(kBodyBytes, 'x');
    Configuration::PushValues(std::string(CMQSender::kKey) + "\\bench",
                              {{"name", Configuration::CConfigurationValue("bench")},
                               {"remoteaddress", Configuration::CConfigurationValue(broker_.Address())},
                               {"remotequeue", Configuration::CConfigurationValue("bench-sender")}},
                              false, store_, push_);
    runtime_ = Connections::MQ::CreateAmqpRuntime();
    sender_ = std::make_unique<CMQSender>(CMQSender::SServices{runtime_.get(), &timers_, nullptr, &store_, &push_});
    sender_->Start();

    anchor_ = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(anchor_);
    timeval timeout{10, 0};
    if (amqp_socket_open_noblock(socket, "127.0.0.1", broker_.Port(), &timeout) != AMQP_STATUS_OK ||
        amqp_login(anchor_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type !=
            AMQP_RESPONSE_NORMAL) {
      problem_ = "the anchor could not log in to the broker";
      return;
    }
    amqp_channel_open(anchor_, 1);
    amqp_queue_declare(anchor_, 1, amqp_cstring_bytes("bench-anchor"), 0, 1, 0, 0, amqp_empty_table);
    amqp_queue_declare(anchor_, 1, amqp_cstring_bytes("bench-sender"), 0, 1, 0, 0, amqp_empty_table);
    amqp_confirm_select(anchor_, 1);
    if (amqp_get_rpc_reply(anchor_).reply_type != AMQP_RESPONSE_NORMAL) problem_ = "the anchor's channel failed";
  }

  Connections::MQ::Testing::CRabbitBroker broker_;
  std::string problem_;
  Configuration::CConfigurationStore store_;
  Configuration::CPushService push_{&store_};
  TimersV2::_Private::TimersImplementation timers_;
  std::unique_ptr<Connections::MQ::IMQRuntime> runtime_;
  std::unique_ptr<CMQSender> sender_;
  CMQMessage message_;
  amqp_connection_state_t anchor_ = nullptr;
  uint64_t tag_ = 0;
  static CBench* instance_;
};

CBench* CBench::instance_ = nullptr;

void BM_SenderThroughBroker(benchmark::State& state) {
  CBench& bench = CBench::Get();
  if (!bench.Problem().empty()) return state.SkipWithError(bench.Problem().c_str());
  for (auto _ : state) {
    bench.SenderBatch();
    state.PauseTiming();
    bench.Purge();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SenderThroughBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LibrabbitmqStraight(benchmark::State& state) {
  CBench& bench = CBench::Get();
  if (!bench.Problem().empty()) return state.SkipWithError(bench.Problem().c_str());
  for (auto _ : state) {
    if (!bench.AnchorBatch()) return state.SkipWithError("publishing failed");
    state.PauseTiming();
    bench.Purge();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_LibrabbitmqStraight)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CBench::StopBroker();
  return 0;
}
