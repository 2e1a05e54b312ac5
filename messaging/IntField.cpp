/*
 * Holds the out-of-line half of the integer and bool fields: the one shared instantiation of each
 * integer element, the value and failure texts its traits supply, and the bool codec. The integer
 * template calls the traits from its dump and, when the input is too short, from its decoder. A
 * failure text goes to the codec context, and the decoder then returns false with its value
 * unchanged.
 */
#include "messaging/IntField.h"

#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging {

// These lines match the extern template lines of the header; an element declared there without its
// line here would leave the linker without its code.
template class _Private::CIntegerFieldElement<_Private::SIntTraits>;
template class _Private::CIntegerFieldElement<_Private::SUnsignedIntTraits>;
template class _Private::CIntegerFieldElement<_Private::SInt64Traits>;
template class _Private::CIntegerFieldElement<_Private::SUnsignedInt64Traits>;
template class _Private::CIntegerFieldElement<_Private::SByteTraits>;

namespace _Private {

void SIntTraits::AppendValue(Value value, std::string& text) { AppendFormat(text, "%d", value); }
void SIntTraits::ReportShortValue(uint32_t remaining) {
  GetCodecContext().SetError(
      "CIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u", remaining);
}

void SUnsignedIntTraits::AppendValue(Value value, std::string& text) { AppendFormat(text, "%u", value); }
void SUnsignedIntTraits::ReportShortValue(uint32_t remaining) {
  GetCodecContext().SetError(
      "CUnsignedIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u",
      remaining);
}

void SInt64Traits::AppendValue(Value value, std::string& text) {
  AppendFormat(text, "%lld", static_cast<long long>(value));
}
void SInt64Traits::ReportShortValue(uint32_t remaining) {
  GetCodecContext().SetError(
      "CInt64FieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u", remaining);
}

void SUnsignedInt64Traits::AppendValue(Value value, std::string& text) {
  AppendFormat(text, "%llu", static_cast<unsigned long long>(value));
}
void SUnsignedInt64Traits::ReportShortValue(uint32_t remaining) {
  GetCodecContext().SetError(
      "CUnsignedInt64FieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u",
      remaining);
}

void SByteTraits::AppendValue(Value value, std::string& text) { AppendFormat(text, "%u", value); }
// A short byte value can only mean that no byte is left, so the text gives no remaining size.
void SByteTraits::ReportShortValue(uint32_t) {
  GetCodecContext().SetError("CByteFieldElement::CPrivate::Decode - Value over IE boundary");
}

}  // namespace _Private

// The cast is unchecked, so other must be a bool element. Held bytes are compared: 1 and 5 differ
// although both read as true.
bool CBoolFieldElement::IsEqual(const CEncodableField& other) const {
  return value_ == static_cast<const CBoolFieldElement&>(other).value_;
}

bool CBoolFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < 1) return false;
  // A held 5 goes out as 1, because the decoder takes no other byte for true.
  out[0] = value_ != 0 ? 1 : 0;
  written = 1;
  return true;
}

bool CBoolFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  if (remaining < 1) {
    GetCodecContext().SetError("CBoolFieldElement::CPrivate::Decode - Value over IE boundary");
    return false;
  }
  // Leaves 0 or 1 held whatever arrived: a byte of 2 becomes 0 and reads as false.
  value_ = in[0] == 1 ? 1 : 0;
  consumed = 1;
  return true;
}

void CBoolFieldElement::CopyFrom(const CEncodableField& other) {
  value_ = static_cast<const CBoolFieldElement&>(other).value_;
}

void CBoolFieldElement::AppendTypeName(std::string& text) const { text += "Bool"; }

void CBoolFieldElement::AppendValueText(uint32_t, std::string& text) const {
  text += value_ != 0 ? "true" : "false";
}

}  // namespace Zorv::Ng::Messaging
