// The framework's status report, in its first wire version: a status number
// (what happened), a message type (Ok, Error, Unattended, ...) and a set of
// typed fields kept in ascending id order, each marked whether it belongs to
// the status's key (the fields that tell one status of a number from
// another: host, process, link ...).
//
// A framework part builds one on the stack and hands it to the local-agent
// connection (FcrMessageConnection.h); the status-message interface copies,
// caches, compares (SameKey, Equals) and dumps it, and the local-agent
// packet carries its wire form (Encode, Decode):
//
//   CStatusMessage status(1779, CStatusMessage::kError);
//   status.AddFormattedStringField(1043, "Threshold of %u%% was reached", 50u);
//   status.AddUIntField(1306, usage);
//   CFcrMessageConnection::GetInstance().SendStatusMessage(status);
//
// The wire form, numbers big-endian: the status number (4 bytes), the type
// (1 byte), then per field a block: tag 2 (1), the length of the rest
// (4: 10 + value length), the kind (1; an enumeration travels as kind 4),
// the id (4), the key flag (1), the value length (4), the value (16-bit and
// 32-bit numbers big-endian, texts with their NUL, other kinds as stored).
//
// Decode reads bytes from outside: a block that reaches past the end, a
// number field whose value does not have its width, or a block shorter than
// its value fails the decode and leaves the message empty, with the reason
// in GetLastError.
//
// A plain value: copies are deep and share nothing; not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Fcr {

class CStatusMessage {
 public:
  // Message types.
  static constexpr int32_t kOk = 1;
  static constexpr int32_t kError = 2;
  static constexpr int32_t kUnattended = 3;
  static constexpr int32_t kInfo = 4;
  static constexpr int32_t kWatchDog = 5;
  static constexpr int32_t kClearAll = 6;
  static constexpr int32_t kMaintenance = 7;

  // Field kinds; 1 and kinds above 7 are unknown kinds, kept as raw bytes.
  static constexpr int32_t kKindByte = 0;
  static constexpr int32_t kKindUShort = 2;
  static constexpr int32_t kKindInt = 3;
  static constexpr int32_t kKindUInt = 4;
  static constexpr int32_t kKindString = 5;
  static constexpr int32_t kKindBinary = 6;
  static constexpr int32_t kKindEnum = 7;

  // A text field keeps at most this many characters (and its NUL).
  static constexpr size_t kMaxTextLength = 1749;
  // An enumeration field stores id * kEnumFactor + enumerator.
  static constexpr uint32_t kEnumFactor = 10000;
  static constexpr uint32_t kNoNumber = 0xFFFFFFFF;

  // One field: numbers in host byte order, texts with their NUL.
  struct TField {
    int32_t kind = 0;
    int32_t id = 0;
    std::vector<uint8_t> bytes;
    uint8_t keyFlag = 0;
  };

  struct SDumpOptions {
    std::string separator = " ";  // exactly "\n": one line per item, framed
    bool showKinds = false;
  };

  // Type Ok, no number; Clear resets both.
  CStatusMessage();
  // Clear keeps number and type.
  CStatusMessage(uint32_t number, int32_t type);
  // Number, type and a copy of every field; the texts and caller values
  // keep what Clear gives them.
  CStatusMessage(const CStatusMessage& other);
  CStatusMessage& operator=(const CStatusMessage& other);

  void Clear();
  void CopyFrom(const CStatusMessage& other);

  uint32_t GetNumber() const { return number_; }
  void SetNumber(uint32_t number) { number_ = number; }
  int32_t GetType() const { return type_; }
  void SetType(int32_t type) { type_ = type; }
  const std::string& GetConcerningText() const { return concerningText_; }
  void SetConcerningText(const std::string& text) { concerningText_ = text; }
  int32_t GetValueA() const { return valueA_; }
  void SetValueA(int32_t value) { valueA_ = value; }
  int32_t GetValueB() const { return valueB_; }
  void SetValueB(int32_t value) { valueB_ = value; }
  const std::string& GetLastError() const { return lastError_; }

  // Adding fields: a field whose id is present already is dropped (the
  // first stays); every adder answers true.
  bool AddField(int32_t kind, int32_t id, const void* bytes, uint32_t length, uint8_t keyFlag);
  bool AddUIntField(int32_t id, uint32_t value);
  bool AddIntField(int32_t id, int32_t value);
  bool AddStringField(int32_t id, const std::string& text);
  bool AddFormattedStringField(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool AddUShortFieldFlagged(int32_t id, uint16_t value);
  bool AddUIntFieldFlagged(int32_t id, uint32_t value);
  bool AddStringFieldFlagged(int32_t id, const std::string& text);
  bool AddFormattedStringFieldFlagged(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool AddEnumFieldFlagged(int32_t id, uint32_t enumerator);
  // Inserts in id order; false when the id is present.
  bool InsertField(TField field);
  // In ascending id order.
  const std::vector<TField>& Fields() const { return fields_; }

  // Writes the wire form into `buffer`; false when it does not fit.
  bool Encode(uint8_t* buffer, uint32_t size, uint32_t& outLength);
  bool Decode(const uint8_t* bytes, uint32_t length);

  // The same number and the same key fields (ids and values); types and
  // other fields do not count.
  bool SameKey(const CStatusMessage& other) const;
  // The same number, type and fields (key flags, ids and values).
  bool Equals(const CStatusMessage& other) const;

  // The key fields' values, each followed by "-".
  std::string GetKeyText() const;
  std::string Dump(const SDumpOptions& options) const;
  std::string DumpNumbers(const SDumpOptions& options) const;

  static std::string GetTypeName(int32_t type);
  static std::string GetStatusName(uint32_t number);
  static std::string GetFieldName(int32_t id);
  static std::string GetEnumValueName(uint32_t storedValue);

 private:
  bool AddText(int32_t id, const std::string& text, uint8_t keyFlag);

  int32_t type_ = kOk;
  std::string concerningText_;
  int32_t valueB_ = -1;
  int32_t valueA_ = 0;
  uint32_t number_ = kNoNumber;
  bool resetOnClear_ = true;
  std::string lastError_;
  std::vector<TField> fields_;
};

}  // namespace Zorv::Ng::Fcr
