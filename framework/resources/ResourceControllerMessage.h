// One message of the resource controllers' protocol: a flat sequence of
// fields, each a tag (1 byte), the length of its contents (2 bytes,
// big-endian) and the contents; numbers big-endian. The message ends where
// the link's unit ends.
//
// A controller keeps one message for sending and one for receiving:
//
//   CResourceControllerMessage out;
//   out.EnableCheck(1);
//   out.Clear();
//   out.type = CResourceControllerMessage::mtHello;
//   out.hasType = true;
//   out.instance = "node-a";
//   out.hasInstance = true;
//   if (out.Encode() == CResourceControllerMessage::kOk) link.Write(out.Data(), out.Length());
//
// Encode writes the type's own fields, then the common fields that are
// present; `Items` go out twice (the newer form, tag 25, then the older, tag
// 15) and so does `Payload` (13, then 8). Decode reads fields in any order
// and keeps the last of a field that comes twice; it stops at the first bad
// field with its result code, leaving what it read before. With the check
// enabled, a message without the fields its type requires is neither
// encoded nor accepted.
//
// A decoded payload is not copied: it points into the decoded bytes, which
// the caller keeps while it uses it. A plain value; not shared between
// threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Resources {

class CResourceControllerMessage {
 public:
  // Message types.
  enum EType : uint32_t {
    mtHello = 0,
    mtGoodbye = 1,
    mtOffer = 4,
    mtShareUpdate = 5,
    mtWithdraw = 6,
    mtType7 = 7,
    mtType8 = 8,
    mtType9 = 9,
    mtRequest = 10,
    mtAnswer = 11,
    mtRelease = 12,
    mtType14 = 14,
    mtData = 15,
    mtType16 = 16,
    mtCancel = 17,
    mtType18 = 18,
    mtStatus = 19,
  };

  // Results of Encode and Decode.
  static constexpr int kOk = 0;
  static constexpr int kTypeNotEncodable = 2;
  static constexpr int kBadLength = 3;
  static constexpr int kMissingField = 4;
  static constexpr int kUnterminatedString = 5;
  static constexpr int kOtherProtocol = 6;
  static constexpr int kOtherVersion = 7;

  static constexpr const char* kProtocolName = "ResourceController";
  static constexpr uint8_t kProtocolVersion = 1;
  // The inner strings of NamePair and Identity keep at most this many bytes.
  static constexpr size_t kMaxInnerString = 49;

  struct SItem {
    std::string name;
    uint32_t count = 0;
    uint32_t second = 0;
    uint32_t third = 0;
  };

  CResourceControllerMessage();

  // Every field absent, the lists and the name empty, no payload.
  void Clear();
  // Turns the required-field check on, with check mode 1 or 3 (another mode
  // checks only the type, and a hello's protocol on receipt).
  void EnableCheck(int mode);

  int Encode();
  const uint8_t* Data() const { return buffer_.data(); }
  uint32_t Length() const { return length_; }
  int Decode(uint32_t length, const uint8_t* bytes);

  // The fields; each with its presence flag (the lists: not empty).
  bool hasType = false;
  uint32_t type = 0;
  bool hasProtocolId = false;  // written from the protocol name, checked on receipt
  bool hasPeerKind = false;
  uint32_t peerKind = 0;
  bool hasResourceKind = false;
  uint32_t resourceKind = 0;  // the low 8 bits travel
  bool hasOfferMode = false;
  uint32_t offerMode = 0;
  bool hasResourceName = false;
  std::string resourceName;
  bool hasQuantity = false;
  uint32_t quantity = 0;
  bool hasRequestRef = false;
  uint32_t requestId = 0;
  uint8_t direction = 0;
  bool hasResult = false;
  uint32_t result = 0;
  bool hasClientRequestId = false;
  uint32_t clientRequestId = 0;
  bool hasInUse = false;
  uint32_t inUse = 0;
  bool hasPayload = false;
  uint8_t payloadKind = 0;
  uint32_t payloadLength = 0;
  const uint8_t* payload = nullptr;
  bool hasInstance = false;
  std::string instance;
  std::vector<SItem> items;
  bool hasByteField16 = false;
  uint32_t byteField16 = 0;
  bool hasByteField17 = false;
  uint32_t byteField17 = 0;
  bool hasNamePair = false;
  uint8_t namePairByte = 0;
  std::string namePairFirst;
  std::string namePairSecond;
  bool hasResourceId = false;
  uint64_t resourceId = 0;
  bool hasOfferFlags = false;
  uint32_t offerFlags = 0;
  bool hasIdentity = false;
  std::string applicationName;
  std::string identityInstance;
  std::string computerName;
  bool hasMarker = false;
  bool hasPerPeerLimit = false;
  uint32_t perPeerLimit = 0;
  bool hasTotal = false;
  uint32_t total = 0;
  bool hasTimestamp = false;
  uint32_t timestamp = 0;
  std::vector<std::string> labels;  // distinct, in order

 private:
  bool RequiredFieldsPresent() const;
  // Appends, growing the buffer by doubling.
  void Put(const void* bytes, size_t count);
  void PutByte(uint32_t value);
  void PutBig(uint64_t value, uint32_t width);
  void PutHeader(uint8_t tag, size_t length);
  void PutString(uint8_t tag, const std::string& text);
  void PutCommonFields();

  std::vector<uint8_t> buffer_;
  uint32_t length_ = 0;
  bool checkOn_ = false;
  int checkMode_ = 0;
};

}  // namespace Zorv::Ng::Resources
