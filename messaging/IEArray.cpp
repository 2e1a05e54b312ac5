/*
 * Keeps, encodes and decodes a counted list of records. Record objects and the count are separate:
 * objects are created when an index is first reached and then reused, while the count says how
 * many from the front are filled, and presence follows it. Filling, assigning, appending and
 * decoding obtain their objects first and set the count afterwards. The byte work within a record
 * is left to that record's contents.
 */
#include "messaging/IEArray.h"

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging::_Private {

// The prototype acts as owner and supplies the name and the signature's member list, so it must
// outlive the core.
CIEArrayCore::CIEArrayCore(CIEParent parent, CIEArrayElement& prototype)
    : CIEMessageMethods(parent, prototype), prototype_(prototype) {}

CIEArrayCore::~CIEArrayCore() = default;

// Leaves the count alone. The vector holds pointers, so references to earlier records stay valid
// when it grows.
CIEArrayElement& CIEArrayCore::RecordObject(uint32_t index) {
  // Arrays are short: the first record brings room for a few pointers.
  if (records_.empty()) records_.reserve(4);
  while (records_.size() <= index) records_.push_back(NewRecord());
  return *records_[index];
}

// With 2 filled records, index 4 fills records 2 to 4 and makes the count 5; index 1 leaves the
// count at 2.
CIEArrayElement& CIEArrayCore::Record(uint32_t index) {
  CIEArrayElement& record = RecordObject(index);
  if (count_ < index + 1) SetCount(index + 1);
  return record;
}

const CIEArrayElement& CIEArrayCore::FilledRecord(uint32_t index) const {
  // The bound is the count, since objects left from earlier use may lie beyond it.
  if (index >= count_) {
    FatalError("CIEArray::GetElement - index %u beyond the %u filled records of %s", index, count_, GetName());
  }
  return *records_[index];
}

void CIEArrayCore::Assign(const CIEArrayCore& other) {
  if (this == &other) return;
  for (uint32_t i = 0; i < other.count_; ++i) AssignRecord(RecordObject(i), *other.records_[i]);
  SetCount(other.count_);
}

bool CIEArrayCore::IsEqual(const CIEMessageMethods& other) const {
  const auto& o = static_cast<const CIEArrayCore&>(other);
  if (count_ != o.count_) return false;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!records_[i]->GetContents().IsEqual(o.records_[i]->GetContents())) return false;
  }
  return true;
}

void CIEArrayCore::Clear() {
  // Covers objects beyond the count too, so a record reused after a Clear starts out empty.
  for (auto& record : records_) record->GetContents().Clear();
  SetCount(0);
  skipped_ = 0;
}

// Two records with contents of 5 and 2 bytes take 4 + (4 + 5) + (4 + 2) = 19 bytes. Each length is
// filled in after its contents, when it is known.
bool CIEArrayCore::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < 4) return false;
  Put32(out, count_);
  uint32_t n = 4;
  for (uint32_t i = 0; i < count_; ++i) {
    if (room - n < 4) return false;
    uint32_t w;
    if (!records_[i]->GetContents().Encode(out + n + 4, room - n - 4, w)) return false;
    Put32(out + n, w);
    n += 4 + w;
  }
  written = n;
  return true;
}

bool CIEArrayCore::Decode(const uint8_t* in, uint32_t length) {
  CCodecContext& context = GetCodecContext();
  if (length <= 3) {
    context.SetError("CIEArray::CPrivate::Decode - Number of elements over IE boundary. uiIELength %u", length);
    return false;
  }
  // The count is checked before any object is created: a length of 20 leaves 16 bytes, at most 4
  // records, so a count of 5 fails. Dividing avoids the overflow that count * 4 could have.
  const uint32_t count = Get32(in);
  // Every record takes at least its 4-byte length.
  if ((length - 4) / 4 < count) {
    context.SetError(
        "CIEArray::CPrivate::Decode - Number of elements too high. m_uiNumberOfFilledElements %u,  remaining "
        "number of bytes %u",
        count, length - 4);
    return false;
  }
  SetCount(0);
  skipped_ = 0;
  uint32_t position = 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - position < 4) {
      context.SetError(
          "CIEArray::CPrivate::Decode - Element length over IE boundary. uiIELength %u, uiBufferPosition %u",
          length, position);
      return false;
    }
    const uint32_t recordLength = Get32(in + position);
    // At least 4 bytes are left here, so the subtraction cannot wrap, whereas adding to
    // recordLength could.
    if (recordLength > length - position - 4) {
      context.SetError(
          "CIEArray::CPrivate::Decode - Element contents over IE boundary. uiIELength %u, uiBufferPosition of "
          "contents %u, uiCurrentArrayElementLength %u",
          length, position + 4, recordLength);
      return false;
    }
    if (i < decodeLimit_) {
      // The count rises after each decoded record, so a failure leaves the earlier ones filled and
      // the failing one uncounted.
      if (!RecordObject(i).GetContents().Decode(in + position + 4, recordLength)) return false;
      SetCount(i + 1);
    } else {
      ++skipped_;
    }
    position += 4 + recordLength;
  }
  return true;
}

void CIEArrayCore::CopyFrom(const CIEMessageMethods& other) {
  const auto& o = static_cast<const CIEArrayCore&>(other);
  // The count moves only after the loop, so an array of 2 records copied into itself ends with 4.
  const uint32_t start = count_;
  for (uint32_t i = 0; i < o.count_; ++i) AssignRecord(RecordObject(start + i), *o.records_[i]);
  SetCount(start + o.count_);
}

void CIEArrayCore::Dump(uint32_t indentation, std::string& text) const {
  AppendIndent(indentation, text);
  text += GetName();
  AppendFormat(text, " (array[%u])", count_);
  if (count_ == 0) {
    text += '\n';
    return;
  }
  text += ":\n";
  for (uint32_t i = 0; i < count_; ++i) {
    AppendIndent(indentation + CCodecContext::kIndentationStep, text);
    AppendFormat(text, "Element[%u]:\n", i);
    records_[i]->GetContents().Dump(indentation + 2 * CCodecContext::kIndentationStep, text);
  }
}

// Built from the prototype, so an empty array has the same signature as a filled one.
std::string CIEArrayCore::GetSignature() const {
  std::string signature = "A'";
  AppendSignatureName(GetName(), signature);
  AppendFormat(signature, "',%llu,", static_cast<unsigned long long>(GetId()));
  prototype_.GetContents().AppendSignature(signature);
  signature += '.';
  return signature;
}

}  // namespace Zorv::Ng::Messaging::_Private
