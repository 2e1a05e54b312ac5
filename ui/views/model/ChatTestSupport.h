// For the chat's tests without a network: the engine's sessions as a
// recording stand-in (what went out, which sessions are connected, starting
// or ended), set by the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/ChatModel.h"

namespace Zorv::Views::Testing {

// The engine's sessions as far as the chat sees them: what went out, which
// sessions are connected, starting or ended.
class CRecordedSessions final : public IChatSessions {
 public:
  int Start(uint32_t type, const std::string& userName) override {
    log.push_back("start " + std::to_string(type) + " " + userName);
    if (!startWorks) return -1;
    const int slot = next++;
    peers[slot] = userName;
    starting[slot] = true;
    return slot;
  }
  bool Send(int slot, CVoipSignalingMessageV2& message) override {
    if (!connected[slot]) return false;
    if (message.IsPresent(CVoipSignalingMessageV2::ieChatTextV1)) log.push_back("text " + std::to_string(slot) + " " + message.m_tChatTextV1.Text);
    if (message.IsPresent(CVoipSignalingMessageV2::ieChatInfoV1)) log.push_back(std::string("writing ") + (message.m_tChatInfoV1.value ? "on" : "off"));
    return true;
  }
  void End(int slot) override { log.push_back("end " + std::to_string(slot)); }
  bool IsStarting(int slot) override { return starting[slot]; }
  bool OtherPartyName(int slot, std::string& userName) override {
    if (!peers.count(slot)) return false;
    userName = peers[slot];
    return true;
  }
  std::string DisplayName(int slot) override { return peers.count(slot) ? "Display " + peers[slot] : ""; }
  void Connect(int slot) {
    starting[slot] = false;
    connected[slot] = true;
  }

  std::vector<std::string> log;
  std::map<int, std::string> peers;
  std::map<int, bool> starting, connected;
  bool startWorks = true;
  int next = 10;
};

}  // namespace Zorv::Views::Testing
