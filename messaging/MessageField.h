// CMessageField<M>: a field holding a whole nested message of the class M,
// on the wire as the nested message's length (4 bytes) and its records. The
// field owns its message, created with the field; a Clear of the enclosing
// element clears it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "messaging/FieldIEMethods.h"
#include "messaging/Message.h"

namespace Zorv::Ng::Messaging {
namespace _Private {

class CMessageFieldBase : public CEncodableField {
 public:
  // Messages have no content comparison: equal only to itself.
  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { message_->Clear(); }
  // Writes the nested message in place, right after its length, in the
  // buffer of the encode in progress.
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;
  void AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                  std::string& text) const override;
  bool NeedsClear() const override { return true; }
  void ClearContents() override { message_->Clear(); }

 protected:
  explicit CMessageFieldBase(std::unique_ptr<CMessage> message) : message_(std::move(message)) {}
  CMessageFieldBase(const CMessageFieldBase&) = delete;
  CMessageFieldBase& operator=(const CMessageFieldBase&) { return *this; }

  std::unique_ptr<CMessage> message_;
};

}  // namespace _Private

template <class M>
class CMessageFieldElement : public _Private::CMessageFieldBase {
  static_assert(std::is_base_of_v<CMessage, M>, "a message field holds a message derived from CMessage");

 public:
  CMessageFieldElement() : CMessageFieldBase(std::make_unique<M>()) {}
  // Assigns the other's nested message (the message class's assignment).
  CMessageFieldElement& operator=(const CMessageFieldElement& other) {
    if (this != &other) Get() = other.Get();
    return *this;
  }

  M& Get() { return static_cast<M&>(*message_); }
  const M& Get() const { return static_cast<const M&>(*message_); }
  M* operator->() { return &Get(); }
  const M* operator->() const { return &Get(); }

  void CopyFrom(const CEncodableField& other) override { *this = static_cast<const CMessageFieldElement&>(other); }
};

template <class M>
using CMessageField = CFieldOf<CMessageFieldElement<M>>;

}  // namespace Zorv::Ng::Messaging
