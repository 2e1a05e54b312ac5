// For tests only: link-peer.py, a framed-link peer for the TCP engines
// written apart from them in Python, as a loopback peer.
//
//   CLinkPeer peer;
//   ASSERT_TRUE(peer.Listen(folder.Path(), /*connectionType=*/1)) << peer.Output();
//   ... connect to peer.Address():peer.Port(), write a message ...
//   EXPECT_TRUE(peer.WaitFor("msg 414243")) << peer.Output();
//
// The peer answers watchdog requests (unless told to stay quiet), echoes
// every message framed as it came, and can first send a prepared byte
// stream in small writes. Its output, one line each: "listening PORT",
// "connected", "msg HEX", "ctl N", "eof", "error TEXT".
#pragma once

#include <cstdint>
#include <string>

#include "support/testpeers/TestPeers.h"

namespace Zorv::TestPeers {

class CLinkPeer {
 public:
  // Listens on a fresh 127.x.y.z, port chosen by the system; true once it
  // listens. `sendHex` goes out first once a link is up.
  bool Listen(const std::string& folder, uint32_t connectionType, const std::string& sendHex = "",
              bool answerWatchdog = true);
  bool Connect(const std::string& folder, const std::string& address, uint16_t port, uint32_t connectionType,
               const std::string& sendHex = "", bool answerWatchdog = true);

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  // True once the whole line has appeared in the output.
  bool WaitFor(const std::string& line);
  std::string Output() const { return process_.Output(); }
  void Stop() { process_.Stop(); }

 private:
  bool Start(const std::string& folder, std::vector<std::string> arguments, const std::string& sendHex,
             bool answerWatchdog);

  CPeerProcess process_;
  std::string address_;
  uint16_t port_ = 0;
};

}  // namespace Zorv::TestPeers
