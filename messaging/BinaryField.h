// CBinaryField: a byte string, on the wire as its length (4 bytes) and the
// bytes. The value either owns a copy of its bytes or refers to bytes its
// user keeps alive: a decoded value refers into the decoded bytes (unless the
// message asks to copy them) and is valid only as long as they are.
#pragma once

#include <cstdint>
#include <memory>

#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {

class CMessage;

class CBinaryFieldElement : public CEncodableField {
 public:
  CBinaryFieldElement() = default;
  // Copies own a copy of the bytes.
  CBinaryFieldElement(const CBinaryFieldElement& other);
  CBinaryFieldElement& operator=(const CBinaryFieldElement& other);

  // copy: keep a copy (reusing the owned storage when it is large enough);
  // else refer to the caller's bytes. A length of 0 empties the value.
  void Set(const void* bytes, uint32_t length, bool copy);
  const uint8_t* GetData() const { return data_; }
  uint32_t GetLength() const { return length_; }
  // Encodes the message and keeps a copy of its bytes; the message reads
  // them back with CMessage::DecodeByteArray.
  void SetFromMessage(CMessage& message);

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { length_ = 0; }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;
  void AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                  std::string& text) const override;
  bool NeedsClear() const override { return true; }
  void ClearContents() override { length_ = 0; }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  std::unique_ptr<uint8_t[]> owned_;
  uint32_t ownedSize_ = 0;
};

using CBinaryField = CFieldOf<CBinaryFieldElement>;

}  // namespace Zorv::Ng::Messaging
