/*
 * Keeps a status as a number, a type and a list of fields, and turns it into wire bytes,
 * comparison results and readable text. Fields added by a caller and fields decoded from bytes
 * both pass through InsertField, which keeps them sorted by id with no id twice; the comparisons
 * and the encoded order rely on this. Number values are stored in the host's byte order and become
 * big-endian only in Encode, while Decode turns them back. A failed Encode or Decode leaves its
 * reason in lastError_.
 */
#include "framework/status/StatusMessage.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/Text.h"

namespace Zorv::Ng::Fcr {

using Platform::Format;

namespace {

// Decode steps over blocks with another tag by means of their length.
constexpr uint8_t kBlockTag = 2;
constexpr uint32_t kHeaderLength = 5;        // number and type
// The block's tag and 4-byte length, plus the 10 bytes counted by kFieldHeaderLength. A change to
// one constant must be matched in the other and in the offsets used by Encode and Decode.
constexpr uint32_t kBlockHeaderLength = 15;  // tag, length, kind, id, key flag, value length
constexpr uint32_t kFieldHeaderLength = 10;  // what the block's length counts besides the value

// Writes byte by byte, so neither the host's byte order nor the alignment of the target matters.
void PutBig32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

uint32_t GetBig32(const uint8_t* at) {
  // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign.
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// The width of a number kind as it travels; 0 for the kinds kept as bytes.
uint32_t WireWidth(int32_t kind) {
  // An enumeration yields 0 here although it is stored in 4 bytes: Encode sends it under another
  // kind, and one that is received is kept byte for byte.
  if (kind == CStatusMessage::kKindUShort) return 2;
  if (kind == CStatusMessage::kKindInt || kind == CStatusMessage::kKindUInt) return 4;
  return 0;
}

bool IsNumeric(int32_t kind) {
  return kind == CStatusMessage::kKindByte || kind == CStatusMessage::kKindUShort || kind == CStatusMessage::kKindInt ||
         kind == CStatusMessage::kKindUInt || kind == CStatusMessage::kKindEnum;
}

// A number field's value widened to 32 bits; false when its length is not
// its kind's width.
bool NumberOf(const CStatusMessage::TField& field, uint32_t& value) {
  // Kinds other than byte and unsigned short count as 4 wide, so callers have to pick out number
  // kinds first. When the width does not match, the value is left untouched.
  const size_t width = field.kind == CStatusMessage::kKindByte ? 1 : field.kind == CStatusMessage::kKindUShort ? 2 : 4;
  if (field.bytes.size() != width) return false;
  if (width == 1) {
    value = field.bytes[0];
  } else if (width == 2) {
    uint16_t number = 0;
    std::memcpy(&number, field.bytes.data(), 2);
    value = number;
  } else {
    std::memcpy(&value, field.bytes.data(), 4);
  }
  return true;
}

// A field whose length does not fit its kind reads as 0 here; callers that must notice the
// mismatch use NumberOf.
uint32_t Number(const CStatusMessage::TField& field) {
  uint32_t value = 0;
  NumberOf(field, value);
  return value;
}

bool SameValue(const CStatusMessage::TField& a, const CStatusMessage::TField& b) {
  // Equal kinds are settled by their bytes. Different number kinds are compared as 32-bit values,
  // so an unsigned short 7 equals an unsigned int 7, and an int -1 equals an unsigned int
  // 4294967295. Other mixtures, such as a text and a number, are never the same. An enumeration
  // takes part with its stored value, including the share made from its id.
  if (a.kind == b.kind && a.bytes == b.bytes) return true;
  if (a.kind == b.kind && a.bytes.size() == b.bytes.size()) return false;
  if (!IsNumeric(a.kind) || !IsNumeric(b.kind)) return false;
  uint32_t x = 0;
  uint32_t y = 0;
  return NumberOf(a, x) && NumberOf(b, y) && x == y;
}

std::string TextOf(const CStatusMessage::TField& field) {
  // The text ends at the first zero or, when a received value has none, at the end of its bytes.
  const auto end = std::find(field.bytes.begin(), field.bytes.end(), uint8_t(0));
  return std::string(field.bytes.begin(), end);
}

const CStatusMessage::TField* FindField(const std::vector<CStatusMessage::TField>& fields, int32_t id) {
  // Ids are unique in a list, so the first match is the only one. The pointer goes into the
  // caller's vector and holds until that vector changes.
  for (const auto& field : fields) {
    if (field.id == id) return &field;
  }
  return nullptr;
}

// Every key field of `from` has a key field of the same id and value in `in`.
bool KeyFieldsIn(const std::vector<CStatusMessage::TField>& from, const std::vector<CStatusMessage::TField>& in) {
  for (const auto& field : from) {
    // Looks one way only: further key fields in the other list go unnoticed, so SameKey calls this
    // in both directions.
    if (!field.keyFlag) continue;
    const CStatusMessage::TField* match = FindField(in, field.id);
    if (!match || !match->keyFlag || !SameValue(field, *match)) return false;
  }
  return true;
}

bool FieldsIn(const std::vector<CStatusMessage::TField>& from, const std::vector<CStatusMessage::TField>& in) {
  for (const auto& field : from) {
    const CStatusMessage::TField* match = FindField(in, field.id);
    // Flags can be compared directly because they are stored as 0 or 1, whatever value was passed
    // in or received.
    if (!match || match->keyFlag != field.keyFlag || !SameValue(field, *match)) return false;
  }
  return true;
}

// The limit counts bytes and leaves out the closing zero, which AddText adds afterwards.
std::string Cut(const std::string& text) { return text.substr(0, CStatusMessage::kMaxTextLength); }

const std::string kFrame(57, '=');
const std::string kNumbersRule(57, '-');

}  // namespace

// Clear reads resetOnClear_, so that member must have its value before this body runs.
CStatusMessage::CStatusMessage() { Clear(); }

// With resetOnClear_ false, later calls of Clear keep the number and type given here and empty the
// rest. This also holds for the Clear calls inside Decode, so a failed decode leaves them
// standing.
CStatusMessage::CStatusMessage(uint32_t number, int32_t type) : resetOnClear_(false) {
  Clear();
  number_ = number;
  type_ = type;
}

// A copy takes over the source's resetOnClear_, and it must do so before CopyFrom, whose Clear
// reads it. Assignment leaves the target's own flag as it is.
CStatusMessage::CStatusMessage(const CStatusMessage& other) : resetOnClear_(other.resetOnClear_) { CopyFrom(other); }

CStatusMessage& CStatusMessage::operator=(const CStatusMessage& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void CStatusMessage::Clear() {
  // Number and type go back to their defaults only for messages that allow it; everything below is
  // reset in either case.
  if (resetOnClear_) {
    type_ = kOk;
    number_ = kNoNumber;
  }
  concerningText_.clear();
  valueB_ = -1;
  valueA_ = 0;
  lastError_.clear();
  fields_.clear();
}

void CStatusMessage::CopyFrom(const CStatusMessage& other) {
  // Without this check Clear would empty the very fields that are about to be copied.
  if (this == &other) return;
  // The concerning text, the two values and the last error are not copied; they stay at the
  // starting values set here.
  Clear();
  number_ = other.number_;
  type_ = other.type_;
  fields_ = other.fields_;
}

// ---- fields ----

bool CStatusMessage::InsertField(TField field) {
  // Finds the first field whose id is not smaller. With 1003 and 1285 in the list, 1100 goes
  // between them.
  auto at = fields_.begin();
  while (at != fields_.end() && at->id < field.id) ++at;
  // The field already in the list wins; the new one is dropped and the list stays unchanged.
  if (at != fields_.end() && at->id == field.id) return false;
  fields_.insert(at, std::move(field));
  return true;
}

bool CStatusMessage::AddField(int32_t kind, int32_t id, const void* bytes, uint32_t length, uint8_t keyFlag) {
  lastError_.clear();
  TField field;
  field.kind = kind;
  field.id = id;
  // Any non-zero flag becomes 1, the form FieldsIn compares.
  field.keyFlag = keyFlag ? 1 : 0;
  // Numbers keep their kind's width; a shorter value is padded with zeros.
  const uint32_t width = WireWidth(kind) != 0 ? WireWidth(kind) : length;
  // The zeros cover whatever the copy below does not fill, so a null source gives a field of
  // zeros. The smaller of the two lengths keeps the copy inside both the source and the field.
  field.bytes.assign(width, 0);
  const auto* from = static_cast<const uint8_t*>(bytes);
  if (from != nullptr) std::memcpy(field.bytes.data(), from, std::min(width, length));
  // The result is not passed on: for an id already present the first field stays and the call
  // still returns true.
  InsertField(std::move(field));
  return true;
}

bool CStatusMessage::AddUIntField(int32_t id, uint32_t value) { return AddField(kKindUInt, id, &value, 4, 0); }

bool CStatusMessage::AddIntField(int32_t id, int32_t value) { return AddField(kKindInt, id, &value, 4, 0); }

bool CStatusMessage::AddText(int32_t id, const std::string& text, uint8_t keyFlag) {
  // The length includes the closing zero, so "abc" is stored and sent as 4 bytes and an empty text
  // as 1.
  const std::string cut = Cut(text);
  return AddField(kKindString, id, cut.c_str(), uint32_t(cut.size() + 1), keyFlag);
}

bool CStatusMessage::AddStringField(int32_t id, const std::string& text) { return AddText(id, text, 0); }

bool CStatusMessage::AddFormattedStringField(int32_t id, const char* format, ...) {
  va_list args;
  // The format has to remain a plain pointer, since va_start on a reference parameter is
  // undefined.
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  return AddText(id, text, 0);
}

bool CStatusMessage::AddUShortFieldFlagged(int32_t id, uint16_t value) {
  return AddField(kKindUShort, id, &value, 2, 1);
}

bool CStatusMessage::AddUIntFieldFlagged(int32_t id, uint32_t value) { return AddField(kKindUInt, id, &value, 4, 1); }

bool CStatusMessage::AddStringFieldFlagged(int32_t id, const std::string& text) { return AddText(id, text, 1); }

bool CStatusMessage::AddFormattedStringFieldFlagged(int32_t id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  return AddText(id, text, 1);
}

bool CStatusMessage::AddEnumFieldFlagged(int32_t id, uint32_t enumerator) {
  // The id is folded into the stored value. The arithmetic is unsigned and may wrap; subtracting
  // the same product, as Encode and GetKeyText do, still yields the enumerator.
  const uint32_t stored = uint32_t(id) * kEnumFactor + enumerator;
  return AddField(kKindEnum, id, &stored, 4, 1);
}

// ---- wire form ----

bool CStatusMessage::Encode(uint8_t* buffer, uint32_t size, uint32_t& outLength) {
  if (size < kHeaderLength) {
    lastError_ = Format("::Encode - Max length to small : %d", int(size));
    return false;
  }
  PutBig32(buffer, number_);
  buffer[4] = uint8_t(type_);
  // Kept in 64 bits so that the sum with a field's length cannot wrap before it is compared with
  // the size.
  uint64_t position = kHeaderLength;
  for (const TField& field : fields_) {
    const uint32_t length = uint32_t(field.bytes.size());
    // Checked before a byte of the block is written. A field "abc" after the header needs 5 + 4 +
    // 15 = 24 bytes: a size of 24 passes and 23 fails. Blocks written earlier stay in the buffer
    // and outLength is not set.
    if (position + length + kBlockHeaderLength > size) {
      lastError_ = Format("::Encode - Max length to small : %u {%u}", size, uint32_t(position + length + 10));
      return false;
    }
    uint8_t* block = buffer + position;
    block[0] = kBlockTag;
    PutBig32(block + 1, kFieldHeaderLength + length);
    // An enumeration travels as its enumerator, a plain number; a kind-7
    // field of another size (only ever received) goes back as it came.
    const bool enumerator = field.kind == kKindEnum && length == 4;
    block[5] = uint8_t(enumerator ? kKindUInt : field.kind);
    PutBig32(block + 6, uint32_t(field.id));
    block[10] = field.keyFlag ? 1 : 0;
    PutBig32(block + 11, length);
    uint8_t* value = block + kBlockHeaderLength;
    // Only values with their kind's exact width are turned to big-endian; anything else falls
    // through to the plain copy at the end.
    if (field.kind == kKindUShort && length == 2) {
      const uint32_t number = Number(field);
      value[0] = uint8_t(number >> 8);
      value[1] = uint8_t(number);
    } else if ((field.kind == kKindInt || field.kind == kKindUInt) && length == 4) {
      PutBig32(value, Number(field));
    } else if (enumerator) {
      // Takes the id's share off again, so the receiver sees the bare enumerator under the
      // unsigned int kind.
      PutBig32(value, Number(field) - uint32_t(field.id) * kEnumFactor);
    } else if (length > 0) {
      // An empty vector may return a null pointer, which memcpy must not be given even for zero
      // bytes.
      std::memcpy(value, field.bytes.data(), length);
    }
    position += kBlockHeaderLength + length;
  }
  outLength = uint32_t(position);
  return true;
}

bool CStatusMessage::Decode(const uint8_t* bytes, uint32_t length) {
  // Whatever the object held is gone even if decoding fails.
  Clear();
  if (length < kHeaderLength) {
    lastError_ = Format("::Decode - length to small : %u", length);
    return false;
  }
  // Number and type wait in locals until the blocks have been accepted, so a refused message does
  // not bring its own into the object.
  const uint32_t number = GetBig32(bytes);
  const int32_t type = bytes[4];
  auto fail = [&](std::string text) {
    // Clear also wipes lastError_, so the text has to be stored after it.
    Clear();
    lastError_ = std::move(text);
    return false;
  };
  uint64_t position = kHeaderLength;
  // Goes on only while more than a bare tag and length is left; five bytes or fewer at the end are
  // ignored.
  while (position + 5 < length) {
    const uint8_t tag = bytes[position];
    const uint32_t blockLength = GetBig32(bytes + position + 1);
    position += 5;
    // In 64 bits even a block length of 4294967295 cannot wrap back into the message; it moves
    // past the end and stops the loop.
    const uint64_t next = position + blockLength;
    if (tag == kBlockTag) {
      // The value length is read only if the whole field header lies inside the message. Otherwise
      // 0 stands in, and the end computed below is still past the message, so the block is
      // refused.
      const uint32_t valueLength =
          position + kFieldHeaderLength <= length ? GetBig32(bytes + position + 6) : 0;
      const uint64_t end = position + kFieldHeaderLength + valueLength;
      if (end > length) {
        return fail(Format("::Decode - decoding beyond message limit : %llu{%u,%llu} , %u",
                           static_cast<unsigned long long>(end), valueLength,
                           static_cast<unsigned long long>(position), length));
      }
      // A block may be longer than its value needs, and the surplus is skipped through next. A
      // shorter one would place the next block inside this value.
      if (blockLength < kFieldHeaderLength + uint64_t(valueLength)) {
        return fail(Format("::Decode - block length %u below its value length %u", blockLength, valueLength));
      }
      TField field;
      field.kind = bytes[position];
      field.id = int32_t(GetBig32(bytes + position + 1));
      field.keyFlag = bytes[position + 5] != 0 ? 1 : 0;
      const uint8_t* value = bytes + position + kFieldHeaderLength;
      const uint32_t width = WireWidth(field.kind);
      // The conversions below read 2 or 4 bytes whatever the stated length, so the length has to
      // be settled first.
      if (width != 0 && valueLength != width) {
        return fail(Format("::Decode - value length %u of field %d does not fit its kind %d", valueLength, field.id,
                           field.kind));
      }
      if (width == 2) {
        // The bytes 12 34 become the number 0x1234, which is then stored in the host's order, the
        // form NumberOf expects.
        const uint16_t host = uint16_t(value[0] << 8 | value[1]);
        field.bytes.resize(2);
        std::memcpy(field.bytes.data(), &host, 2);
      } else if (width == 4) {
        const uint32_t host = GetBig32(value);
        field.bytes.resize(4);
        std::memcpy(field.bytes.data(), &host, 4);
      } else {
        // Texts, single bytes, binaries, enumerations and unknown kinds are kept as received,
        // whatever their length.
        field.bytes.assign(value, value + valueLength);
      }
      // Fields may arrive in any order and end up sorted by id. When an id comes twice, the first
      // one stays and the message is still accepted.
      InsertField(std::move(field));
    }
    position = next;
  }
  number_ = number;
  type_ = type;
  return true;
}

// ---- comparisons ----

bool CStatusMessage::SameKey(const CStatusMessage& other) const {
  // The type does not count, so two messages that differ in type alone have the same key.
  if (number_ != other.number_) return false;
  return KeyFieldsIn(other.fields_, fields_) && KeyFieldsIn(fields_, other.fields_);
}

bool CStatusMessage::Equals(const CStatusMessage& other) const {
  // Equal counts rule out most differences early. The concerning text and the two values take no
  // part in the comparison.
  if (number_ != other.number_ || type_ != other.type_ || fields_.size() != other.fields_.size()) return false;
  return FieldsIn(other.fields_, fields_) && FieldsIn(fields_, other.fields_);
}

// ---- texts ----

std::string CStatusMessage::GetKeyText() const {
  // Joins the key fields in order of id and puts a dash after each one, the last included: a
  // single key field "abc" gives "ABC-".
  std::string text;
  for (const TField& field : fields_) {
    if (!field.keyFlag) continue;
    switch (field.kind) {
      case kKindByte:
      case kKindUShort:
        text += Format("%d", int(Number(field)));
        break;
      case kKindInt:
        text += Format("%d", int32_t(Number(field)));
        break;
      case kKindUInt:
        text += Format("%u", Number(field));
        break;
      case kKindString:
        // Texts that differ only in ASCII case give the same key text, while SameKey compares them
        // byte for byte.
        text += Platform::ToUpperAscii(TextOf(field));
        break;
      case kKindBinary:
        // The content is left out, so two different binary keys read alike here although SameKey
        // tells them apart.
        text += "<binary>";
        break;
      case kKindEnum:
        text += Format("%u", Number(field) - uint32_t(field.id) * kEnumFactor);
        break;
      default:
        text += Format("Unknown=%d", field.kind);
        break;
    }
    text += "-";
  }
  return text;
}

std::string CStatusMessage::GetTypeName(int32_t type) {
  switch (type) {
    case kOk: return "Ok";
    case kError: return "Error";
    case kUnattended: return "Unattended";
    case kInfo: return "Info";
    case kWatchDog: return "WatchDog";
    case kClearAll: return "ClearAll";
    case kMaintenance: return "Maintenance";
    // The type byte of a decoded message is not checked, so other values do get here.
    default: return "Unknown";
  }
}

std::string CStatusMessage::Dump(const SDumpOptions& options) const {
  // A newline as separator selects the framed layout with dashes and aligned headings; any other
  // separator gives one running text.
  const bool lines = options.separator == "\n";
  const std::string& end = options.separator;
  const char* dash = lines ? "- " : "";
  std::string dump;
  if (lines) dump += kFrame + end;
  // For a watchdog the number is printed as it is and not looked up among the status names.
  const std::string status = type_ == kWatchDog ? Format("Watchdog {%d}", int(number_)) : GetStatusName(number_);
  dump += "STATUSMESSAGE = " + status + end;
  dump += (lines ? "TYPE          = " : "TYPE = ") + GetTypeName(type_) + end;
  for (const TField& field : fields_) {
    const std::string name = GetFieldName(field.id);
    const char* marker = field.keyFlag ? "[K]" : "";
    const bool kinds = options.showKinds;
    std::string value;
    switch (field.kind) {
      case kKindByte: value = Format("%d%s", int(Number(field)), kinds ? "(Byte)" : ""); break;
      case kKindUShort: value = Format("%u%s", Number(field), kinds ? "(ushort)" : ""); break;
      case kKindInt: value = Format("%d%s", int32_t(Number(field)), kinds ? "(int)" : ""); break;
      case kKindUInt: value = Format("%u%s", Number(field), kinds ? "(uint)" : ""); break;
      case kKindString: value = TextOf(field) + (kinds ? "(string)" : ""); break;
      case kKindBinary: value = "<binary>"; break;
      case kKindEnum: value = GetEnumValueName(Number(field)) + (kinds ? "(enum)" : ""); break;
      default: value = Format("[UNKNOWN FIELD TYPE %d]", field.kind); break;
    }
    // With newlines, a key field 1003 holding "abc" reads "- Unknown (1003) =[K] abc".
    dump += Format("%s%s =%s ", dash, name.c_str(), marker) + value + end;
  }
  if (lines) dump += kFrame + end;
  return dump;
}

std::string CStatusMessage::DumpNumbers(const SDumpOptions& options) const {
  const bool lines = options.separator == "\n";
  const std::string& end = options.separator;
  std::string dump;
  if (lines) dump += kFrame + end;
  // Printed as signed, so numbers above 2147483647 show as negative.
  dump += Format("STATUSMESSAGE = %d", int(number_)) + end;
  dump += (lines ? "TYPE          = " : "TYPE = ") + GetTypeName(type_) + end;
  if (lines) dump += kNumbersRule + end;
  for (const TField& field : fields_) {
    const char* marker = field.keyFlag ? "[K]" : "";
    const bool kinds = options.showKinds;
    std::string value;
    switch (field.kind) {
      case kKindByte: value = Format("%d%s", int(Number(field)), kinds ? "(byte)" : ""); break;
      case kKindUShort: value = Format("%d%s", int(Number(field)), kinds ? "(ushort)" : ""); break;
      case kKindInt: value = Format("%d%s", int32_t(Number(field)), kinds ? "(int)" : ""); break;
      case kKindUInt: value = Format("%u%s", Number(field), kinds ? "(uint)" : ""); break;
      case kKindString: value = TextOf(field) + (kinds ? "(string)" : ""); break;
      case kKindBinary: value = "<binary>"; break;
      // Shows the whole stored value with the id's share in it, whereas GetKeyText prints the bare
      // enumerator.
      case kKindEnum: value = Format("%u%s", Number(field), kinds ? "(enum)" : ""); break;
      default: value = Format("[UNKNOWN FIELD TYPE %d]", field.kind); break;
    }
    // In the framed layout ids are padded to four places so that the equals signs line up, as in
    // "1003 =[K] abc".
    dump += Format(lines ? "%-4d =%s " : "%d =%s ", field.id, marker) + value + end;
  }
  if (lines) dump += kFrame + end;
  return dump;
}

// The names of the statuses, fields and enumerators the framework itself
// sends; a deployment's own numbers read as unknown.
std::string CStatusMessage::GetStatusName(uint32_t number) {
  switch (number) {
    case 1285: return "NGFrameworkLocalDiskStorage";
    case 1779: return "NGFrameworkLockUsageTooHigh";
    default: return Format("Unknown (%d)", int(number));
  }
}

std::string CStatusMessage::GetFieldName(int32_t id) {
  switch (id) {
    case 1035: return "FileName";
    case 1043: return "Text";
    case 1256: return "Directory";
    case 1306: return "Usage";
    case 1353: return "QueuedLines";
    default: return Format("Unknown (%d)", id);
  }
}

std::string CStatusMessage::GetEnumValueName(uint32_t storedValue) {
  // Takes the stored value, not the enumerator, and has no names of its own, so each value is
  // shown as its number.
  return Format("Unknown (%d)", int(storedValue));
}

}  // namespace Zorv::Ng::Fcr
