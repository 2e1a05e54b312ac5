// The local-agent packet: what a framework process and the local agent
// exchange over their link, one packet per message of the link. A packet
// is its type (one byte, 1..11) followed by tagged elements, each a tag
// (1 byte), its body's length (2 bytes) and the body; numbers big-endian.
//
// The status-message interface builds logon (type 1) and status packets
// (type 2, the status in elements 7 and 21) and reads the agent's status
// (3), action (4), message request (6), send-the-cache (9) and
// acknowledgement (11) packets:
//
//   CFcrMessage packet;
//   packet.type = CFcrMessage::kStatus;
//   packet.statusV5.present = true;
//   packet.statusV5.message.CopyFrom(status);
//   std::vector<uint8_t> buffer(CFcrMessage::kBufferSize);
//   uint32_t length = 0;
//   if (packet.Encode(buffer.data(), buffer.size(), length)) link.SendPacket(buffer.data(), length);
//
// Bodies hold unsigned numbers (1, 4 or 8 bytes), fixed texts of a width N
// (the text and a NUL when it is shorter) and counted texts of a maximum M
// (a 32-bit length, then that many bytes without NUL). Each element is read
// only in the packet types and with the body lengths its rule names; one
// that does not fit its rule is skipped. Decode reads bytes from outside: a
// body that reaches past the packet, a status that does not decode, a
// number list whose length is not its count's, or a counted text that is
// longer than its maximum or reaches past its body fails the packet.
//
// A plain value; not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/status/StatusMessage.h"

namespace Zorv::Ng::Fcr {

class CFcrMessage {
 public:
  // Packet types.
  static constexpr uint32_t kLogon = 1;
  static constexpr uint32_t kStatus = 2;
  static constexpr uint32_t kAgentStatus = 3;  // a clear request from the agent
  static constexpr uint32_t kAction = 4;
  static constexpr uint32_t kType5 = 5;
  static constexpr uint32_t kMessageRequest = 6;
  static constexpr uint32_t kType7 = 7;
  static constexpr uint32_t kType8 = 8;
  static constexpr uint32_t kSendCache = 9;
  static constexpr uint32_t kStatusV5Only = 10;
  static constexpr uint32_t kAcknowledge = 11;

  // Element tags.
  static constexpr uint8_t kTagLogon = 5;
  static constexpr uint8_t kTagStatusV4 = 7;
  static constexpr uint8_t kTagAction = 8;
  static constexpr uint8_t kTag9 = 9;
  static constexpr uint8_t kTag16 = 16;
  static constexpr uint8_t kTag17 = 17;
  static constexpr uint8_t kTag18 = 18;
  static constexpr uint8_t kTagMessageType = 19;
  static constexpr uint8_t kTag20 = 20;
  static constexpr uint8_t kTagStatusV5 = 21;
  static constexpr uint8_t kTag22 = 22;
  static constexpr uint8_t kTag23 = 23;
  static constexpr uint8_t kTag24 = 24;
  static constexpr uint8_t kTag25 = 25;
  static constexpr uint8_t kTag26 = 26;
  static constexpr uint8_t kTag27 = 27;
  static constexpr uint8_t kTag28 = 28;
  static constexpr uint8_t kTagIdentity = 29;
  static constexpr uint8_t kTagPosition = 30;

  // What the status-message interface encodes into.
  static constexpr uint32_t kBufferSize = 32768;
  // The fixed part of a status element before its status message.
  static constexpr uint32_t kStatusV4Fixed = 100;
  static constexpr uint32_t kStatusV5Fixed = 108;

  // Element 5: who logs on.
  struct SLogon {
    bool present = false;
    std::string host;  // fixed 40
    std::array<uint32_t, 5> numbers{};
    std::array<uint8_t, 2> options{};
    uint32_t instance = 0;
  };
  // Elements 7 (V4) and 21 (V5, with the time): a status and its header.
  struct SStatus {
    bool present = false;
    uint32_t process = 0;
    uint32_t instance = 0;
    uint32_t repeatCount = 0;
    std::string host;        // fixed 40
    std::string concerning;  // fixed 40
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint64_t time = 0;  // V5 only: seconds since 1970-01-01 UTC
    CStatusMessage message;
  };
  // Element 8.
  struct SAction {
    bool present = false;
    uint8_t action = 0;
    uint32_t number = 0;
  };
  // Element 9.
  struct SElement9 {
    bool present = false;
    uint8_t byte = 0;
    std::string text15;     // fixed 15
    std::string counted;    // counted, at most 500
    std::string text19a;    // fixed 19
    std::string text19b;    // fixed 19
    std::string text40;     // fixed 40
  };
  // Elements 16 and 19 (19: the message type in `byte`).
  struct SElement53 {
    bool present = false;
    uint8_t byte = 0;
    uint32_t number = 0;
    std::string text;  // fixed 40
    uint32_t numberA = 0;
    uint32_t numberB = 0;
  };
  // Element 17.
  struct SElement17 {
    bool present = false;
    uint32_t numberA = 0;
    uint32_t numberB = 0;
  };
  // Elements 18 (number), 24 and 28 (byte).
  struct SNumber {
    bool present = false;
    uint32_t number = 0;
  };
  // Element 20: number-text pairs (texts counted, at most 40).
  struct SPairs {
    bool present = false;
    std::vector<std::pair<uint32_t, std::string>> entries;
  };
  // Element 22.
  struct SElement22 {
    bool present = false;
    uint32_t number = 0;
    std::string text;  // fixed 40
    uint32_t numberA = 0;
    uint32_t numberB = 0;
    std::string counted;  // counted, at most 1000
  };
  // Element 23.
  struct SText {
    bool present = false;
    std::string text;  // counted, at most 500
  };
  // Elements 25 and 26.
  struct SNumbers {
    bool present = false;
    std::vector<uint32_t> numbers;
  };
  // Element 27.
  struct SElement27 {
    bool present = false;
    uint32_t number = 0;
    std::string text20;      // fixed 20
    std::string counted40;   // counted, at most 40
    std::string counted100;  // counted, at most 100
    std::string text15;      // fixed 15
    std::string counted500;  // counted, at most 500
    std::string counted400;  // counted, at most 400
  };
  // Element 29.
  struct SIdentity {
    bool present = false;
    std::string text;  // fixed 80
  };
  // Element 30.
  struct SPosition {
    bool present = false;
    uint64_t position = 0;
  };

  CFcrMessage() = default;

  // No element present, the lists empty; the type stays.
  void Clear();

  // The packet type's present elements in the type's order; false when one
  // does not fit into `size` bytes (or its body not into 65535 bytes).
  bool Encode(uint8_t* buffer, uint32_t size, uint32_t& outLength);
  bool Decode(const uint8_t* bytes, uint32_t length);

  uint32_t type = 0;
  SLogon logon;
  SStatus statusV4;
  SStatus statusV5;
  SAction action;
  SElement9 element9;
  SElement53 element16;
  SElement17 element17;
  SNumber element18;
  SElement53 messageType;  // element 19
  SPairs element20;
  SElement22 element22;
  SText element23;
  SNumber element24;
  SNumbers element25;
  SNumbers element26;
  SElement27 element27;
  SNumber element28;
  SIdentity identity;
  SPosition position;

 private:
  class CWriter;
  class CReader;
  bool IsPresent(uint8_t tag) const;
  // Writes the element when it is present; false when it does not fit.
  bool EncodeElement(CWriter& writer, uint8_t tag);
  // False when the packet fails; an element outside its rule is skipped.
  bool DecodeElement(uint8_t tag, const uint8_t* body, uint32_t length);
};

}  // namespace Zorv::Ng::Fcr
