/*
 * Stores, encodes, decodes and dumps a byte string that is either owned or borrowed. Copying,
 * assignment, decoding and taking a message's bytes all go through Set, which points data_ at the
 * owned storage or at the caller's bytes; the readers use only data_ and length_. Owned storage
 * outlives a shorter or empty value so that it can be reused.
 */
#include "messaging/BinaryField.h"

#include <cstring>

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"
#include "messaging/Message.h"

namespace Zorv::Ng::Messaging {

CBinaryFieldElement::CBinaryFieldElement(const CBinaryFieldElement& other) : CEncodableField(other) {
  Set(other.data_, other.length_, true);
}

CBinaryFieldElement& CBinaryFieldElement::operator=(const CBinaryFieldElement& other) {
  if (this != &other) Set(other.data_, other.length_, true);
  return *this;
}

void CBinaryFieldElement::Set(const void* bytes, uint32_t length, bool copy) {
  if (length != 0 && copy) {
    // Storage only grows: with 8 bytes owned, a value of 5 reuses them and one of 10 allocates
    // anew.
    if (ownedSize_ < length) {
      // Not in place: the bytes may be our own.
      std::unique_ptr<uint8_t[]> storage(new uint8_t[length]);
      std::memcpy(storage.get(), bytes, length);
      owned_ = std::move(storage);
      ownedSize_ = length;
    } else if (owned_.get() != bytes) {
      // The source may be a later part of our own storage, so the ranges can overlap and memcpy
      // would not do.
      std::memmove(owned_.get(), bytes, length);
    }
    data_ = owned_.get();
  } else if (length != 0) {
    // Referring to our own copy keeps it; referring elsewhere frees it.
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    // Compared as integers because ordering pointers into unrelated objects is not defined by the
    // language.
    const uintptr_t own = reinterpret_cast<uintptr_t>(owned_.get());
    if (!owned_ || at < own || at >= own + ownedSize_) {
      owned_.reset();
      ownedSize_ = 0;
    }
    data_ = static_cast<const uint8_t*>(bytes);
  }
  // A length of 0 comes straight here and leaves data_ as it was, so data_ must not be read while
  // length_ is 0.
  length_ = length;
}

void CBinaryFieldElement::SetFromMessage(CMessage& message) {
  message.Encode();
  Set(message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength(),
      message.GetEncodedLength(), true);
}

bool CBinaryFieldElement::IsEqual(const CEncodableField& other) const {
  const auto& o = static_cast<const CBinaryFieldElement&>(other);
  return length_ == o.length_ && (length_ == 0 || std::memcmp(data_, o.data_, length_) == 0);
}

bool CBinaryFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  // Added in 64 bits: in 32 bits a length of 0xFFFFFFFF plus 4 would wrap to 3 and pass.
  if (room < uint64_t(length_) + 4) return false;
  _Private::Put32(out, length_);
  if (length_) std::memcpy(out + 4, data_, length_);
  written = length_ + 4;
  return true;
}

bool CBinaryFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  CCodecContext& context = GetCodecContext();
  if (remaining < 4) {
    context.SetError(
        "CBinaryFieldElement::CPrivate::Decode - Length over IE boundary. uiRemainingBufferSize %u", remaining);
    return false;
  }
  const uint32_t length = _Private::Get32(in);
  // The subtraction cannot wrap after the check above. With 10 bytes remaining, a length of 6 fits
  // and 7 fails, leaving the old value in place.
  if (length > remaining - 4) {
    context.SetError(
        "CBinaryFieldElement::CPrivate::Decode - Data over IE boundary. uiDataLength %u, "
        "uiRemainingBufferSize for data  %u",
        length, remaining - 4);
    return false;
  }
  Set(in + 4, length, context.copyBinaryOnDecode);
  consumed = length + 4;
  return true;
}

void CBinaryFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CBinaryFieldElement&>(other);
}

void CBinaryFieldElement::AppendTypeName(std::string& text) const { text += "Binary"; }

void CBinaryFieldElement::AppendValueText(uint32_t, std::string& text) const {
  _Private::AppendFormat(text, "length  %u", length_);
}

void CBinaryFieldElement::AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                                     std::string& text) const {
  _Private::AppendIndent(indentation, text);
  text += namePart;
  text += ", ";
  if (secret) {
    text += "*****";
  } else {
    AppendValueText(indentation, text);
  }
  text += '\n';
}

}  // namespace Zorv::Ng::Messaging
