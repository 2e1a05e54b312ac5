// For tests only: a RabbitMQ broker of the test's own, started from the
// Debian package's server script on 127.0.0.1 at a free port, with its node
// name, data, logs and Erlang cookie in a folder of its own (never the
// machine's broker), and a small AMQP client that drains a queue.
//
//   CRabbitBroker broker;
//   if (!broker.Start(reason)) GTEST_SKIP() << reason;
//   ... broker.Address()  ("127.0.0.1:<port>")
//   broker.Stop(); broker.Start(reason);   // the same node again, its durable queues kept
//   std::vector<CRabbitBroker::SMessage> got = broker.Drain("orders");
#pragma once

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections::MQ::Testing {

class CRabbitBroker {
 public:
  struct SMessage {
    std::string label;
    std::string body;
  };

  CRabbitBroker() = default;
  ~CRabbitBroker() { Stop(); }

  // Starts the broker (the same node and port on every call); false with
  // the reason when the server is not installed or does not come up.
  bool Start(std::string& reason) {
    const std::string server = "/usr/lib/rabbitmq/bin/rabbitmq-server";
    if (::access(server.c_str(), X_OK) != 0) {
      reason = "rabbitmq-server is not installed (scripts/setup installs it)";
      return false;
    }
    if (port_ == 0) {
      port_ = TestPeers::FreeTcpPort("127.0.0.1");
      std::ofstream(folder_.Path() + "/enabled_plugins") << "[].\n";
      std::ofstream(folder_.Path() + "/env");
    }
    const std::string f = folder_.Path();
    const std::vector<std::string> environment = {
        "HOME=" + f,
        "RABBITMQ_NODENAME=zorvtest" + std::to_string(::getpid()) + "@localhost",
        "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1",
        "RABBITMQ_NODE_PORT=" + std::to_string(port_),
        // The distribution port: one the system just gave, not port + 20000.
        "RABBITMQ_DIST_PORT=" + std::to_string(distPort_ == 0 ? (distPort_ = TestPeers::FreeTcpPort("127.0.0.1"))
                                                              : distPort_),
        "RABBITMQ_MNESIA_BASE=" + f + "/mnesia",
        "RABBITMQ_LOG_BASE=" + f + "/log",
        "RABBITMQ_LOGS=-",
        "RABBITMQ_ENABLED_PLUGINS_FILE=" + f + "/enabled_plugins",
        "RABBITMQ_CONF_ENV_FILE=" + f + "/env",
        "RABBITMQ_CONFIG_FILE=" + f + "/rabbitmq",
        "RABBITMQ_ADVANCED_CONFIG_FILE=" + f + "/advanced.config",
        "RABBITMQ_PID_FILE=" + f + "/pid",
    };
    if (!process_.Start({server}, f, environment)) {
      reason = "rabbitmq-server could not be started";
      return false;
    }
    // A loaded machine takes its time: the Erlang node starts in 10 to 60 s.
    if (!process_.WaitForOutput("Server startup complete", std::chrono::seconds(180)) ||
        !process_.WaitForTcp("127.0.0.1", port_, std::chrono::seconds(30))) {
      reason = "rabbitmq-server did not come up: " + process_.Output().substr(0, 4000);
      Stop();
      return false;
    }
    return true;
  }

  // Stops the node in order (its durable queues and persistent messages
  // stay in its folder) and waits for it to end.
  void Stop() {
    if (!process_.Running()) return;
    std::ifstream pidFile(folder_.Path() + "/pid");
    pid_t node = 0;
    pidFile >> node;
    if (node > 0) ::kill(node, SIGTERM);
    if (!process_.WaitForExit(std::chrono::seconds(60))) process_.Stop();
    process_.Stop();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  uint16_t Port() const { return port_; }

  // Takes every message waiting in the queue (acknowledged as taken); an
  // empty list when the queue does not exist or the broker does not answer.
  std::vector<SMessage> Drain(const std::string& queue) {
    std::vector<SMessage> messages;
    amqp_connection_state_t connection = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(connection);
    timeval timeout{10, 0};
    if (socket != nullptr && amqp_socket_open_noblock(socket, "127.0.0.1", port_, &timeout) == AMQP_STATUS_OK &&
        amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type ==
            AMQP_RESPONSE_NORMAL) {
      amqp_channel_open(connection, 1);
      while (amqp_get_rpc_reply(connection).reply_type == AMQP_RESPONSE_NORMAL) {
        amqp_rpc_reply_t reply = amqp_basic_get(connection, 1, amqp_cstring_bytes(queue.c_str()), 1);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL || reply.reply.id != AMQP_BASIC_GET_OK_METHOD) break;
        amqp_message_t message;
        if (amqp_read_message(connection, 1, &message, 0).reply_type != AMQP_RESPONSE_NORMAL) break;
        SMessage got;
        if (message.properties._flags & AMQP_BASIC_MESSAGE_ID_FLAG) {
          got.label.assign(static_cast<const char*>(message.properties.message_id.bytes),
                           message.properties.message_id.len);
        }
        got.body.assign(static_cast<const char*>(message.body.bytes), message.body.len);
        messages.push_back(got);
        amqp_destroy_message(&message);
      }
      amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(connection);
    return messages;
  }

 private:
  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess process_;
  uint16_t port_ = 0;
  uint16_t distPort_ = 0;
};

}  // namespace Zorv::Ng::Connections::MQ::Testing
