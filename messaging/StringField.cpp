/*
 * Implements the string field's encoding, decoding, comparison, copying and dump text over a
 * single std::string. Decode checks the length and the terminator before it assigns, so a failed
 * decode leaves the previous text in place and puts the reason into the codec context.
 */
#include "messaging/StringField.h"

#include <cstring>

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging {

// The cast is unchecked, here and in CopyFrom: the caller must pass another string field.
bool CStringFieldElement::IsEqual(const CEncodableField& other) const {
  return value_ == static_cast<const CStringFieldElement&>(other).value_;
}

bool CStringFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  return _Private::EncodeString(value_, out, room, written);
}

bool CStringFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  CCodecContext& context = GetCodecContext();
  // The length takes 4 bytes, and this check also keeps remaining - 4 below from wrapping around.
  if (remaining <= 3) {
    context.SetError(
        "CStringFieldElement::CPrivate::Decode - Number of encoded string bytes over IE boundary. "
        "uiRemainingBufferSize %u",
        remaining);
    return false;
  }
  const uint32_t count = _Private::Get32(in);
  // Even an empty text has a count of 1, for its zero byte. A 0 would also make count - 1 below
  // wrap.
  if (count == 0) {
    context.SetError("CStringFieldElement::CPrivate::Decode - Number of encoded string bytes=0");
    return false;
  }
  // Written as a subtraction because count + 4 could wrap for a very large count and pass the
  // check.
  if (count > remaining - 4) {
    context.SetError(
        "CStringFieldElement::CPrivate::Decode - String over IE boundary. uiEncodedStringBytes %u, "
        "uiRemainingBufferSize for string %u",
        count, remaining - 4);
    return false;
  }
  const uint8_t* text = in + 4;
  if (text[count - 1] != 0) {
    context.SetError("CStringFieldElement::CPrivate::Decode - String is not zero terminated");
    return false;
  }
  // The last byte is known to be zero, so the search finds one. With count 5 and the bytes a, b,
  // 0, c, 0 the value becomes "ab".
  const void* zero = std::memchr(text, 0, count);
  value_.assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(zero) - text);
  // Counts the bytes after the first zero too: the example above consumes 9, so the next field
  // starts at the right place.
  consumed = count + 4;
  return true;
}

void CStringFieldElement::CopyFrom(const CEncodableField& other) {
  value_ = static_cast<const CStringFieldElement&>(other).value_;
}

void CStringFieldElement::AppendTypeName(std::string& text) const { text += "String"; }

void CStringFieldElement::AppendValueText(uint32_t, std::string& text) const {
  text += '"';
  text += value_;
  text += '"';
}

}  // namespace Zorv::Ng::Messaging
