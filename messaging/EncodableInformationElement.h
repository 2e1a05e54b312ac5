// The encodable contents of an information element or of an IE-array record:
// its members (fields and nested IEs) in declaration order, its definition
// version and deleted members, and the bytes kept from a newer sender.
//
// Wire format of the contents:
//   version (1 byte)
//   when the version is 2 or more: lowest deleted version (1), number D of
//     deleted members (1), the 1-based position of each deleted field (D)
//   every member that is not a deleted field, in declaration order; a nested
//     IE as 1, its 4-byte big-endian length and its contents, or 0 alone when
//     absent
//   the kept trailing bytes
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Messaging {

class CEncodableField;
class CFieldIEMethods;
class CIEMessageMethods;

class CEncodableInformationElement {
 public:
  CEncodableInformationElement() = default;
  CEncodableInformationElement(const CEncodableInformationElement&) = delete;
  CEncodableInformationElement& operator=(const CEncodableInformationElement&) = delete;

  // Registration, in declaration order.
  void AddFieldMember(CFieldIEMethods& field);
  void AddIEMember(CIEMessageMethods& ie);

  // Definition version (1 to 255) and deleted members (counted by the fields
  // as they are marked deleted).
  void SetVersion(uint32_t version);
  uint32_t GetVersion() const { return version_; }
  void CountDeletedMember() { ++deletedMembers_; }
  uint32_t GetDeletedMembers() const { return deletedMembers_; }

  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const;
  bool Decode(const uint8_t* in, uint32_t length);
  // Nested IEs become absent and cleared, binary fields, arrays and message
  // fields empty; plain scalar and string fields keep their values.
  void Clear();
  // Member values of another element of the same definition; present nested
  // IEs are copied (arrays append), absent ones leave the target unchanged.
  void CopyFrom(const CEncodableInformationElement& other);
  // Version, deleted count and kept trailing bytes.
  void CopyState(const CEncodableInformationElement& other);
  // Member values and nested presence; kept bytes are not compared.
  bool IsEqual(const CEncodableInformationElement& other) const;

  void Dump(uint32_t indentation, std::string& text) const;
  void AppendSignature(std::string& text) const;

  const std::vector<uint8_t>& GetKeptTrailingBytes() const { return kept_; }

 private:
  struct SMember {
    CEncodableField* codec;          // fields
    const CFieldIEMethods* field;    // fields
    CIEMessageMethods* ie;           // nested IEs and IE arrays
    const void* value;               // fields written in line: where the value is
    uint8_t inlineEncoding;          // CEncodableField::EInlineEncoding
  };

  bool EncodeVersioned(uint8_t* out, uint32_t room, uint32_t& written) const;
  // Appends a nested IE's presence byte, length and contents at out + n.
  static bool EncodeNestedIE(const CIEMessageMethods& ie, uint8_t* out, uint32_t room, uint32_t& n);
  bool DecodeVersioned(const uint8_t* in, uint32_t length, uint32_t& position);
  static bool DecodeNestedIE(CIEMessageMethods& ie, const uint8_t* in, uint32_t remaining,
                             uint32_t& consumed);
  static bool DecodeMember(const SMember& member, const uint8_t* in, uint32_t length,
                           uint32_t& position);
  static void ResetMember(const SMember& member);

  std::vector<SMember> members_;
  std::vector<SMember> clearList_;
  uint32_t version_ = 1;
  uint32_t deletedMembers_ = 0;
  std::vector<uint8_t> kept_;
};

}  // namespace Zorv::Ng::Messaging
