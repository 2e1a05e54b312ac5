/*
 * Runs the Python link peer as a child process and turns its printed lines into results. Both
 * public starters pass their mode and its arguments to Start, which adds the interpreter, the
 * script and the options. Listen then waits for the peer to print its port, while Connect returns
 * as soon as the process start has succeeded or failed.
 */
#include "support/testpeers/LinkPeer.h"

#include <cstdlib>

#include "support/testpaths/TestPaths.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::TestPeers {

bool CLinkPeer::Start(const std::string& folder, std::vector<std::string> arguments, const std::string& sendHex,
                      bool answerWatchdog) {
  const std::string python = DebianPython();
  if (python.empty()) return false;
  arguments.insert(arguments.begin(), {python, ZORV_SOURCE_DIR + "/support/testpeers/link-peer.py"});
  if (!sendHex.empty()) arguments.insert(arguments.end(), {"--send", sendHex});
  if (!answerWatchdog) arguments.push_back("--quiet-watchdog");
  return process_.Start(arguments, folder);
}

bool CLinkPeer::Listen(const std::string& folder, uint32_t connectionType, const std::string& sendHex,
                       bool answerWatchdog) {
  address_ = PickLoopbackAddress();
  if (!Start(folder, {"listen", address_, std::to_string(connectionType)}, sendHex, answerWatchdog)) return false;
  if (!process_.WaitForOutput("listening ")) return false;
  const std::string output = Output();
  // The port follows the 10 characters of "listening ", so "listening 40123" yields 40123. Without
  // a digit there atoi gives 0, which the next line reports as failure.
  port_ = static_cast<uint16_t>(std::atoi(output.c_str() + output.find("listening ") + 10));
  return port_ != 0;
}

bool CLinkPeer::Connect(const std::string& folder, const std::string& address, uint16_t port,
                        uint32_t connectionType, const std::string& sendHex, bool answerWatchdog) {
  address_ = address;
  port_ = port;
  return Start(folder, {"connect", address, std::to_string(port), std::to_string(connectionType)}, sendHex,
               answerWatchdog);
}

bool CLinkPeer::WaitFor(const std::string& line) {
  return process_.WaitForLine(line);
}

}  // namespace Zorv::TestPeers
