// CFieldArray<F>: a field holding a counted list of values of the field type
// F (CIntField, CStringField, CEnumField<E>, ...), on the wire as the count
// (4 bytes) and each value's encoding one after the other.
//
// Element objects are created on demand and kept for reuse; the first
// GetCount() of them are the filled ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"
#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {

template <class Element>
class CFieldArrayElement : public CEncodableField {
 public:
  uint32_t GetCount() const { return count_; }
  // A filled element (index below the count).
  const Element& GetElement(uint32_t index) const { return elements_[CheckedIndex(index)]; }
  Element& GetElement(uint32_t index) { return elements_[CheckedIndex(index)]; }
  // Appends a filled element at its default value, for the caller to set:
  // array.Add().Set(5).
  Element& Add() {
    if (count_ == elements_.size()) {
      AddElement();
    } else {
      elements_[count_].Reset();
    }
    return elements_[count_++];
  }

  bool IsEqual(const CEncodableField& other) const override {
    const auto& o = static_cast<const CFieldArrayElement&>(other);
    if (count_ != o.count_) return false;
    for (uint32_t i = 0; i < count_; ++i) {
      if (!elements_[i].IsEqual(o.elements_[i])) return false;
    }
    return true;
  }
  void Reset() override { count_ = 0; }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override {
    if (room < 4) return false;
    _Private::Put32(out, count_);
    uint32_t n = 4;
    for (uint32_t i = 0; i < count_; ++i) {
      uint32_t w;
      if (!elements_[i].Encode(out + n, room - n, w)) return false;
      n += w;
    }
    written = n;
    return true;
  }
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override {
    if (remaining <= 3) {
      GetCodecContext().SetError(
          "CFieldArray::CPrivate::Decode - Number of elements over IE boundary. uiRemainingBufferSize %u",
          remaining);
      return false;
    }
    const uint32_t count = _Private::Get32(in);
    // Every element takes at least one byte.
    if (count > remaining - 4) {
      GetCodecContext().SetError(
          "CFieldArray::CPrivate::Decode - Number of elements too high. m_uiNumberOfFilledElements %u,  "
          "remaining number of bytes %u",
          count, remaining - 4);
      return false;
    }
    uint32_t position = 4;
    count_ = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (i == elements_.size()) AddElement();
      uint32_t elementBytes;
      if (!elements_[i].Decode(in + position, remaining - position, elementBytes)) return false;
      position += elementBytes;
      count_ = i + 1;
    }
    consumed = position;
    return true;
  }
  void CopyFrom(const CEncodableField& other) override { *this = static_cast<const CFieldArrayElement&>(other); }
  void AppendTypeName(std::string& text) const override { prototype_.AppendTypeName(text); }
  // The element lines of the dump.
  void AppendValueText(uint32_t indentation, std::string& text) const override {
    AppendElementLines(indentation, false, text);
  }
  void AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                  std::string& text) const override {
    _Private::AppendIndent(indentation, text);
    text += namePart;
    _Private::AppendFormat(text, " (array[%u])", count_);
    if (count_ == 0) {
      text += '\n';
      return;
    }
    text += ":\n";
    AppendElementLines(indentation, secret, text);
  }
  bool NeedsClear() const override { return true; }
  void ClearContents() override { count_ = 0; }

  CFieldArrayElement() = default;
  CFieldArrayElement(const CFieldArrayElement& other) : CEncodableField(other) { *this = other; }
  // Takes the other's count and values, reusing the element objects held.
  CFieldArrayElement& operator=(const CFieldArrayElement& other) {
    if (this == &other) return *this;
    for (uint32_t i = 0; i < other.count_; ++i) {
      if (i < elements_.size()) {
        elements_[i] = other.elements_[i];
      } else {
        if (elements_.empty()) elements_.reserve(kFirstRoom);
        elements_.push_back(other.elements_[i]);
      }
    }
    count_ = other.count_;
    return *this;
  }

 private:
  // Arrays are short: the first element brings room for a few, not one at a
  // time.
  static constexpr size_t kFirstRoom = 4;
  Element& AddElement() {
    if (elements_.empty()) elements_.reserve(kFirstRoom);
    return elements_.emplace_back();
  }
  uint32_t CheckedIndex(uint32_t index) const {
    if (index >= count_) {
      _Private::FatalError("CFieldArray::GetElement - index %u beyond the %u filled elements", index, count_);
    }
    return index;
  }
  void AppendElementLines(uint32_t indentation, bool secret, std::string& text) const {
    for (uint32_t i = 0; i < count_; ++i) {
      _Private::AppendIndent(indentation + CCodecContext::kIndentationStep, text);
      _Private::AppendFormat(text, "[%u]:", i);
      if (secret) {
        text += "*****";
      } else {
        elements_[i].AppendValueText(indentation + CCodecContext::kIndentationStep, text);
      }
      text += '\n';
    }
  }

  Element prototype_;
  std::vector<Element> elements_;
  uint32_t count_ = 0;
};

template <class F>
using CFieldArray = CFieldOf<CFieldArrayElement<typename F::Element>>;

}  // namespace Zorv::Ng::Messaging
