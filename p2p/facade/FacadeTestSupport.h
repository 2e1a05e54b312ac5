// For tests of the peer-to-peer facade: a link that records what the facade
// asks of it, and an engine that records every callback. Both are used under
// the framework lock, as the facade uses them.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "p2p/facade/P2PInterface.h"

namespace P2PTest {

using Bytes = std::vector<uint8_t>;

// Takes the port in host order and stores it in network order: 20000 is 0x4E20, kept as the bytes
// 4E 20.
inline sockaddr_in Address(const char* dotted, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &address.sin_addr);
  address.sin_port = htons(port);
  return address;
}

inline uint32_t HostAddress(const char* dotted) { return ntohl(Address(dotted, 0).sin_addr.s_addr); }

// A NAT detection's result: the NAT's type and the public address found.
inline P2PResult NatFound(uint32_t natType, const char* address = "198.51.100.7", uint16_t port = 20000,
                          int16_t prophecy = 2) {
  // Tests hand this to the facade's CBResultHandler, as if a detection had just finished.
  P2PResult nat;
  nat.type = RT_NAT;
  nat.code = P2P_OK;
  nat.publicAddress = Address(address, port);
  nat.natType = natType;
  nat.prophecy = prophecy;
  return nat;
}

// Tests steer it through the public flags and read what happened from three lists. Order is kept
// within a list but not between them, so a test cannot tell whether a send came before an entry in
// calls. Changes of type or server address are not recorded.
class CRecordingLink final : public IP2PLink {
 public:
  // The bytes are a copy, so they can be checked after the facade's buffer is gone.
  struct SSend {
    int callId;
    sockaddr_in to;
    Bytes bytes;
    bool forcedUdp;
    bool segmented;
    int receiver;
  };
  struct SReassembly {
    int callId;
    int receiver;
    Bytes bytes;
  };

  // The owner is kept even when initOk makes this fail.
  bool Init(const std::string&, IP2PLinkOwner* owner, IP2PLinkSlots*, uint32_t type) override {
    owner_ = owner;
    type_ = type;
    return initOk;
  }
  void Shutdown() override { calls.push_back("Shutdown"); }
  uint32_t GetConnectionType() override { return type_; }
  void SetConnectionType(uint32_t type) override { type_ = type; }
  bool SetConnectionServerAddress(const sockaddr_in&, const std::string&, const char*, const char*) override {
    return true;
  }
  bool SendTo(int callId, const sockaddr_in& to, const uint8_t* bytes, uint32_t length, bool forcedUdp, bool segmented,
              int receiver, std::string*) override {
    // Recorded before the outcome is given, so a send refused through sendOk is in the list too.
    // The error text is left untouched.
    sends.push_back({callId, to, Bytes(bytes, bytes + length), forcedUdp, segmented, receiver});
    return sendOk;
  }
  // Gives the piece back as a whole message at once: one piece, one message.
  void ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                      int callId, int receiver) override {
    // Recorded first, because the owner's P2PLink_Data runs inside this call and may itself use
    // the link. With reassembleBack off, or before Init, the piece is only recorded.
    reassemblies.push_back({callId, receiver, Bytes(bytes, bytes + length)});
    if (owner_ && reassembleBack) owner_->P2PLink_Data(link, tag, from, bytes, length, 1, transportOfLast);
  }
  // Tests compare these strings, such as "CloseConnection 3", so their wording matters. The flag
  // is not kept.
  void CloseConnection(int callId, bool) override { calls.push_back("CloseConnection " + std::to_string(callId)); }
  bool DelListenSocket(uint64_t socket, bool) override {
    calls.push_back("DelListenSocket " + std::to_string(socket));
    return true;
  }
  void ClaimPSTNCommunicationPath(int id) override { calls.push_back("ClaimPath " + std::to_string(id)); }
  void ClearPSTNCommunicationPath(int id) override { calls.push_back("ClearPath " + std::to_string(id)); }
  void ClosePSTNCommunicationPath(int id) override { calls.push_back("ClosePath " + std::to_string(id)); }
  uint64_t GetTcpLinkHandle() override { return serverLink; }
  bool GetLocalListeningPort(uint16_t& port) override {
    port = 5000;
    return true;
  }
  void SetPreferredPort(int port) override { calls.push_back("SetPreferredPort " + std::to_string(port)); }
  // Refuses and leaves the outputs as they were, so a test with this link gets no internal source
  // port.
  bool ClaimInternalSourcePort(uint64_t&, uint16_t&, std::string&) override { return false; }
  CP2PDetection* Detection() override { return detection; }

  // The defaults let everything succeed; a test changes one before the call it should affect.
  bool initOk = true;
  bool sendOk = true;
  bool reassembleBack = true;
  uint32_t transportOfLast = 0;
  uint64_t serverLink = 0;
  // Null unless a test sets it; the link does not own it.
  CP2PDetection* detection = nullptr;
  std::vector<SSend> sends;
  std::vector<SReassembly> reassemblies;
  std::vector<std::string> calls;

 private:
  IP2PLinkOwner* owner_ = nullptr;
  uint32_t type_ = kUdp;
};

// Results and data are kept whole, while the other callbacks become one line of text each in
// events, in the order they came.
class CRecordingEngine final : public IP2PEngine {
 public:
  struct SData {
    uint32_t kind;
    int callId;
    Bytes bytes;
    bool p2p;
    uint32_t vocoder;
    uint16_t sequence;
    bool isNg;
  };

  void P2PConnectionCallBack(const P2PResult& result) override { results.push_back(result); }
  void ClassP2PCallBack(uint32_t kind, int callId, const uint8_t* bytes, uint32_t length, bool p2p, uint32_t vocoder,
                        uint16_t sequence, bool isNg) override {
    // Copies the bytes, so a test can read them long after the callback has returned.
    data.push_back({kind, callId, Bytes(bytes, bytes + length), p2p, vocoder, sequence, isNg});
  }
  void P2PCallSetupCallback(uint32_t code, int callId, const IEMediaInfoV2*) override {
    // Gives, for example, "CallSetup 0 3" for code 0 and call 3. Tests search for the "CallSetup"
    // prefix, and the media info is dropped.
    events.push_back("CallSetup " + std::to_string(code) + " " + std::to_string(callId));
  }
  void P2PNatDetectionCallback(uint32_t code, const char* text, uint32_t length) override {
    // The text is taken by its length, so it needs no NUL at the end.
    events.push_back("Nat " + std::to_string(code) + " " + std::string(text, length));
  }
  void P2PHeartbeatDeterminationCallBack(uint32_t code, uint32_t ms) override {
    events.push_back("Heartbeat " + std::to_string(code) + " " + std::to_string(ms));
  }

  std::vector<P2PResult> results;
  std::vector<SData> data;
  std::vector<std::string> events;
};

// A slot owner of a given kind.
class COwner final : public CP2PReference {
 public:
  // A call by default; a test of a session passes kSession. Timers that reach this owner do
  // nothing.
  explicit COwner(uint32_t kind = kCall) : CP2PReference(kind) {}
  void TimerHandler(uint32_t*) override {}
  const char* GetTimerName(const uint32_t*) override { return "none"; }
};

// A signalling buffer: 18 bytes of room, the flags byte, then the elements.
inline Bytes SignalingBuffer(uint8_t flags, const std::string& elements) {
  // The flags byte lands at index 18 and the elements start at 19, so two bytes of elements make a
  // buffer of 21. The room is filled with 0xee, which shows up if it is ever taken for content.
  Bytes buffer(CP2PInterface::kRoom, 0xee);
  buffer.push_back(flags);
  buffer.insert(buffer.end(), elements.begin(), elements.end());
  return buffer;
}

}  // namespace P2PTest
