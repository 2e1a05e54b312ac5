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

// One member of an element (a field, a nested IE or an IE array) as the
// element sees it. The node lives inside the member itself and the element
// links its members through it, so that constructing a message takes
// nothing from the heap for its structure.
struct SElementMember {
  SElementMember* next = nullptr;         // the element's next member
  SElementMember* nextToClear = nullptr;  // the next member that Clear empties
  CEncodableField* codec = nullptr;       // fields
  const CFieldIEMethods* field = nullptr; // fields
  CIEMessageMethods* ie = nullptr;        // nested IEs and IE arrays
  const void* value = nullptr;            // fields written in line: where the value is
  uint8_t inlineEncoding = 0;             // CEncodableField::EInlineEncoding
};

class CEncodableInformationElement {
 public:
  CEncodableInformationElement() = default;
  CEncodableInformationElement(const CEncodableInformationElement&) = delete;
  CEncodableInformationElement& operator=(const CEncodableInformationElement&) = delete;

  // Registration, in declaration order: `node` is the member's own, and
  // lives as long as the member.
  void AddFieldMember(SElementMember& node, bool needsClear);
  void AddIEMember(CIEMessageMethods& ie, SElementMember& node);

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
  using SMember = SElementMember;
  // A list through the members' own nodes, linked by LINK.
  template <SElementMember* SElementMember::*LINK>
  class CMemberList {
   public:
    class CIterator {
     public:
      explicit CIterator(const SMember* node) : node_(node) {}
      const SMember& operator*() const { return *node_; }
      CIterator& operator++() {
        node_ = node_->*LINK;
        return *this;
      }
      bool operator==(const CIterator& other) const = default;

     private:
      const SMember* node_;
    };
    void Append(SMember& node) {
      *last_ = &node;
      last_ = &(node.*LINK);
      ++size_;
    }
    size_t size() const { return size_; }
    CIterator begin() const { return CIterator(first_); }
    CIterator end() const { return CIterator(nullptr); }

   private:
    SMember* first_ = nullptr;
    SMember** last_ = &first_;
    size_t size_ = 0;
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

  CMemberList<&SElementMember::next> members_;
  CMemberList<&SElementMember::nextToClear> clearList_;
  uint32_t version_ = 1;
  uint32_t deletedMembers_ = 0;
  std::vector<uint8_t> kept_;
};

}  // namespace Zorv::Ng::Messaging
