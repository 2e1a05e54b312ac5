/*
 * Stores an enumeration value as a plain 32-bit integer and moves it to and from 4 big-endian
 * bytes, so one codec serves every enumeration type. The typed template on top only casts and
 * looks up the name.
 */
#include "messaging/EnumField.h"

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging::_Private {

// The cast is unchecked: other must be an enum field too, which pairing members of the same
// definition ensures.
bool CEnumFieldBase::IsEqual(const CEncodableField& other) const {
  return value_ == static_cast<const CEnumFieldBase&>(other).value_;
}

bool CEnumFieldBase::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < 4) return false;
  Put32(out, uint32_t(value_));
  written = 4;
  return true;
}

bool CEnumFieldBase::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  if (remaining < 4) {
    GetCodecContext().SetError(
        "CEnumFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u", remaining);
    return false;
  }
  // Any 32-bit pattern is accepted, including values without a name.
  value_ = int32_t(Get32(in));
  consumed = 4;
  return true;
}

void CEnumFieldBase::CopyFrom(const CEncodableField& other) {
  value_ = static_cast<const CEnumFieldBase&>(other).value_;
}

void CEnumFieldBase::AppendTypeName(std::string& text) const { text += "Enum"; }

void CEnumFieldBase::AppendValueTextWith(const std::string* name, std::string& text) const {
  if (name) {
    text += *name;
    AppendFormat(text, " (%d)", value_);
  } else {
    AppendFormat(text, "%d", value_);
  }
}

}  // namespace Zorv::Ng::Messaging::_Private
