/*
 * Turns a message's fields into bytes and back. Encode refuses missing or oversized fields before
 * it writes, then puts the type's own fields and, except for a goodbye and type 16, the common
 * ones into a growing buffer whose used part is length_. Decode clears the message, walks the
 * bytes field by field with each length tested before the contents are read, and sets presence
 * flags or extends lists. Both ask RequiredFieldsPresent when the check is on, so sender and
 * receiver follow one table of rules. They also share an order: newer item fields go before older
 * ones.
 */
#include "framework/resources/ResourceControllerMessage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace Zorv::Ng::Resources {

namespace {

constexpr size_t kInitialCapacity = 2048;
// The largest length a field header can carry. PutHeader would keep only the low 16 bits of
// anything larger, so Encode compares with this first.
constexpr size_t kMaxContents = 0xFFFF;

// Tags 8 and 15 carry the older forms of the payload and the items, 13 and 25 the newer. Decode
// skips an added tag until IsDefined admits it, and contents of one fixed size need an entry in
// FixedLength too.
enum ETag : uint8_t {
  kTagType = 0,
  kTagProtocolId = 1,
  kTagPeerKind = 2,
  kTagResourceKind = 3,
  kTagOfferMode = 4,
  kTagResourceName = 5,
  kTagQuantity = 6,
  kTagPayloadOld = 8,
  kTagRequestRef = 9,
  kTagResult = 10,
  kTagClientRequestId = 11,
  kTagInUse = 12,
  kTagPayload = 13,
  kTagInstance = 14,
  kTagItemsOld = 15,
  kTagByteField16 = 16,
  kTagByteField17 = 17,
  kTagNamePair = 18,
  kTagResourceId = 19,
  kTagOfferFlags = 20,
  kTagIdentity = 21,
  kTagMarker = 22,
  kTagPerPeerLimit = 23,
  kTagTotal = 24,
  kTagItems = 25,
  kTagTimestamp = 32,
  kTagLabels = 33,
};

// The contents' length of a field that has a fixed one; -1 for the others.
int FixedLength(uint8_t tag) {
  // Decode tests these sizes before its switch, so its cases read at[0] or at[4] without a bounds
  // test of their own. A size changed here must match both that read and the header the encoder
  // writes.
  switch (tag) {
    case kTagType:
    case kTagPeerKind:
    case kTagResourceKind:
    case kTagOfferMode:
    case kTagResult:
    case kTagByteField16:
    case kTagByteField17:
    case kTagOfferFlags:
      return 1;
    case kTagQuantity:
    case kTagClientRequestId:
    case kTagInUse:
    case kTagPerPeerLimit:
    case kTagTotal:
    case kTagTimestamp:
      return 4;
    case kTagRequestRef:
      return 5;
    case kTagResourceId:
      return 8;
    case kTagMarker:
      return 0;
    default:
      return -1;
  }
}

// Admits 0 to 25 without 7, and 32 and 33. It decides what a length past the end means: kBadLength
// for a defined tag, a quiet end of the message for another.
bool IsDefined(uint8_t tag) { return tag <= kTagItems ? tag != 7 : tag == kTagTimestamp || tag == kTagLabels; }

// Each step moves the value up one byte and adds the next, so 01 02 gives 0x0102, or 258. The
// width is at most 8, and the caller must know that so many bytes are there.
uint64_t Big(const uint8_t* at, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value = value << 8 | at[i];
  return value;
}

// A string field's contents: up to the first zero byte; false when the
// last byte is not zero (or there is none).
bool ZeroEnded(const uint8_t* at, uint32_t length, std::string& text) {
  if (length == 0 || at[length - 1] != 0) return false;
  // Whatever follows the first zero is dropped: 61 00 62 00 gives "a", which encodes again as a
  // shorter field.
  text.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), length));
  return true;
}

// Inner strings, each a 2-byte length and its bytes: at most the first 49
// kept; false when one runs past the contents.
bool InnerStrings(const uint8_t* at, uint32_t length, std::initializer_list<std::string*> texts) {
  // Stays at or below length, so length - position cannot wrap; the tests compare with what is
  // left instead of adding sizes.
  uint32_t position = 0;
  for (std::string* text : texts) {
    if (length - position < 2) return false;
    const auto size = uint32_t(Big(at + position, 2));
    position += 2;
    if (size > length - position) return false;
    // Only the copy is cut. The position still moves by the full size, so after a string of 60
    // bytes, kept as 49, the next one is read from its right place.
    text->assign(reinterpret_cast<const char*>(at + position),
                 std::min<size_t>(size, CResourceControllerMessage::kMaxInnerString));
    position += size;
  }
  return true;
}

}  // namespace

// The buffer gets a real size, not just reserved room: Put copies into it and takes size() as the
// space available, while length_ marks the used part.
CResourceControllerMessage::CResourceControllerMessage() : buffer_(kInitialCapacity) { items.reserve(30); }

void CResourceControllerMessage::Clear() {
  // Strings such as instance and numbers such as type keep their old contents, so a reader must go
  // by the flags. A new flag has to join this list, or a value from an earlier message would seem
  // to belong to the next. The check setting is left alone.
  for (bool* present :
       {&hasType, &hasProtocolId, &hasPeerKind, &hasResourceKind, &hasOfferMode, &hasResourceName, &hasQuantity,
        &hasRequestRef, &hasResult, &hasClientRequestId, &hasInUse, &hasPayload, &hasInstance, &hasByteField16,
        &hasByteField17, &hasNamePair, &hasResourceId, &hasOfferFlags, &hasIdentity, &hasMarker, &hasPerPeerLimit,
        &hasTotal, &hasTimestamp}) {
    *present = false;
  }
  items.clear();
  labels.clear();
  resourceName.clear();
  payloadLength = 0;
  payload = nullptr;
  length_ = 0;
}

// Nothing in the class turns the check off again, Clear included, so one call holds for the
// object's later encodings and decodings.
void CResourceControllerMessage::EnableCheck(int mode) {
  checkMode_ = mode;
  checkOn_ = true;
}

// Modes 1 and 3 differ for two types: type 8 needs the client request id in mode 1 only, a cancel
// in mode 3 only. Types without a case, such as a goodbye, need nothing but the type.
bool CResourceControllerMessage::RequiredFieldsPresent() const {
  if (!hasType) return false;
  if (checkMode_ != 1 && checkMode_ != 3) return true;
  const bool mode3 = checkMode_ == 3;
  switch (type) {
    case mtHello:
      // The protocol id is not asked for here, because Encode writes it without a flag; Decode
      // tests it separately.
      return hasInstance || hasIdentity;
    case mtOffer:
      return hasResourceKind && hasOfferMode;
    case mtShareUpdate:
      return hasResourceKind && hasQuantity;
    case mtWithdraw:
      return hasResourceKind;
    case mtType7:
    case mtType14:
    case mtData:
      return hasRequestRef && hasPayload;
    case mtType8:
      return hasRequestRef && hasResult && (mode3 || hasClientRequestId);
    case mtType9:
    case mtRelease:
      return hasRequestRef;
    case mtRequest:
      return hasResourceKind && hasRequestRef;
    case mtAnswer:
      return hasRequestRef && hasResult;
    case mtType16:
      return hasClientRequestId;
    case mtCancel:
      return !mode3 || hasClientRequestId;
    case mtType18:
      return hasPerPeerLimit;
    case mtStatus:
      return hasInUse;
    default:
      return true;
  }
}

// ---- encoding ----

void CResourceControllerMessage::Put(const void* bytes, size_t count) {
  // Doubling needs a size above zero to start from, which the constructor provides; from 0 the
  // loop would not end. A message of 3000 bytes takes one step, from 2048 to 4096.
  size_t capacity = buffer_.size();
  while (length_ + count > capacity) capacity *= 2;
  if (capacity != buffer_.size()) buffer_.resize(capacity);
  // A payload of length 0 may have a null pointer, which memcpy must not be given even for no
  // bytes.
  if (count != 0) std::memcpy(buffer_.data() + length_, bytes, count);
  length_ += uint32_t(count);
}

void CResourceControllerMessage::PutByte(uint32_t value) {
  const auto byte = uint8_t(value);
  Put(&byte, 1);
}

// The highest byte goes first: for 0x01020304 and width 4 the shifts are 24, 16, 8 and 0. Bits
// above the width are dropped, and the local array limits the width to 8.
void CResourceControllerMessage::PutBig(uint64_t value, uint32_t width) {
  uint8_t bytes[8];
  for (uint32_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * (width - 1 - i)));
  Put(bytes, width);
}

void CResourceControllerMessage::PutHeader(uint8_t tag, size_t length) {
  PutByte(tag);
  PutBig(length, 2);
}

void CResourceControllerMessage::PutString(uint8_t tag, const std::string& text) {
  // The closing zero counts in the length, so "a" goes out with length 2 as 61 00, the form
  // ZeroEnded asks for.
  PutHeader(tag, text.size() + 1);
  Put(text.c_str(), text.size() + 1);
}

int CResourceControllerMessage::Encode() {
  // This refusal and the one for size return before length_ is reset, so Data() and Length() still
  // show the previous encoding. Use them only after kOk.
  if (checkOn_ && !RequiredFieldsPresent()) return kMissingField;
  // What cannot be expressed in a field's 16-bit length is refused whole.
  const auto fits = [](size_t contents) { return contents <= kMaxContents; };
  // The added numbers are the fixed parts: a closing zero (1), payload kind and inner length (5),
  // a byte and two string lengths (5), three string lengths (6), an item's three numbers and zero
  // (13). The size_t cast keeps payloadLength + 5 from wrapping at 32 bits.
  bool expressible = fits(resourceName.size() + 1) && fits(instance.size() + 1) &&
                     (!hasPayload || fits(size_t(payloadLength) + 5)) &&
                     fits(5 + namePairFirst.size() + namePairSecond.size()) &&
                     fits(6 + applicationName.size() + identityInstance.size() + computerName.size());
  for (const SItem& item : items) expressible = expressible && fits(item.name.size() + 13);
  for (const std::string& label : labels) expressible = expressible && fits(label.size() + 1);
  if (!expressible) return kBadLength;
  length_ = 0;
  PutHeader(kTagType, 1);
  PutByte(type);
  const auto requestRef = [&] {
    PutHeader(kTagRequestRef, 5);
    PutBig(requestId, 4);
    PutByte(direction);
  };
  const auto clientRequest = [&] {
    PutHeader(kTagClientRequestId, 4);
    PutBig(clientRequestId, 4);
  };
  switch (type) {
    case mtHello: {
      const std::string name = kProtocolName;
      // The 18 characters of the name, its zero and the version byte make 20.
      PutHeader(kTagProtocolId, name.size() + 2);
      Put(name.c_str(), name.size() + 1);
      PutByte(kProtocolVersion);
      break;
    }
    case mtGoodbye:
      // The common fields are left out even when set, so a goodbye is the 4 bytes of its type
      // field.
      return kOk;
    case mtOffer:
    case mtShareUpdate:
      // Offer mode, request reference and result are not among the common fields, so they travel
      // only with the types that write them in this switch.
      PutHeader(kTagOfferMode, 1);
      PutByte(offerMode);
      break;
    case mtWithdraw:
    case mtStatus:
      break;
    case mtType7:
    case mtType9:
    case mtRequest:
    case mtRelease:
    case mtType14:
    case mtData:
      requestRef();
      break;
    case mtType8:
    case mtAnswer:
      requestRef();
      PutHeader(kTagResult, 1);
      PutByte(result);
      break;
    case mtType16:
      clientRequest();
      return kOk;
    case mtCancel:
      // The common fields repeat the id when its flag is set; both copies are equal, so it does
      // not matter that Decode keeps the last. Without the flag it still goes out once, and the
      // receiver sees it as present.
      clientRequest();
      break;
    default:
      return kTypeNotEncodable;
  }
  PutCommonFields();
  return kOk;
}

void CResourceControllerMessage::PutCommonFields() {
  const auto byteField = [&](bool present, uint8_t tag, uint32_t value) {
    if (!present) return;
    PutHeader(tag, 1);
    PutByte(value);
  };
  const auto wordField = [&](bool present, uint8_t tag, uint32_t value) {
    if (!present) return;
    PutHeader(tag, 4);
    PutBig(value, 4);
  };
  const auto inner = [&](const std::string& text) {
    PutBig(text.size(), 2);
    Put(text.data(), text.size());
  };
  byteField(hasResourceKind, kTagResourceKind, resourceKind);
  if (hasResourceName) PutString(kTagResourceName, resourceName);
  wordField(hasQuantity, kTagQuantity, quantity);
  wordField(hasInUse, kTagInUse, inUse);
  // The newer form must lead: Decode drops older items only after it has seen a newer one, and
  // would keep an older one sent first as an item of its own. Two items give the tags 25, 25, 15,
  // 15.
  for (const bool newer : {true, false}) {
    for (const SItem& item : items) {
      PutHeader(newer ? kTagItems : kTagItemsOld, item.name.size() + (newer ? 13 : 9));
      PutBig(item.count, 4);
      PutBig(item.second, 4);
      if (newer) PutBig(item.third, 4);
      Put(item.name.c_str(), item.name.size() + 1);
    }
  }
  byteField(hasPeerKind, kTagPeerKind, peerKind);
  wordField(hasClientRequestId, kTagClientRequestId, clientRequestId);
  if (hasPayload) {
    PutHeader(kTagPayload, size_t(payloadLength) + 5);
    PutByte(payloadKind);
    PutBig(payloadLength, 4);
    Put(payload, payloadLength);
    // The older form has neither kind nor inner length: 3 payload bytes make contents of 8 in the
    // newer field and 3 here.
    PutHeader(kTagPayloadOld, payloadLength);
    Put(payload, payloadLength);
  }
  if (hasInstance) PutString(kTagInstance, instance);
  byteField(hasByteField16, kTagByteField16, byteField16);
  byteField(hasByteField17, kTagByteField17, byteField17);
  if (hasNamePair) {
    PutHeader(kTagNamePair, 5 + namePairFirst.size() + namePairSecond.size());
    PutByte(namePairByte);
    inner(namePairFirst);
    inner(namePairSecond);
  }
  if (hasResourceId) {
    PutHeader(kTagResourceId, 8);
    PutBig(resourceId, 8);
  }
  byteField(hasOfferFlags, kTagOfferFlags, offerFlags);
  if (hasIdentity) {
    PutHeader(kTagIdentity, 6 + applicationName.size() + identityInstance.size() + computerName.size());
    inner(applicationName);
    inner(identityInstance);
    inner(computerName);
  }
  if (hasMarker) PutHeader(kTagMarker, 0);
  wordField(hasPerPeerLimit, kTagPerPeerLimit, perPeerLimit);
  wordField(hasTotal, kTagTotal, total);
  wordField(hasTimestamp, kTagTimestamp, timestamp);
  for (const std::string& label : labels) PutString(kTagLabels, label);
}

// ---- decoding ----

int CResourceControllerMessage::Decode(uint32_t length, const uint8_t* bytes) {
  Clear();
  uint32_t position = 0;
  bool newerItems = false;
  // A header takes 3 bytes; one or two left at the end are ignored. The position never passes
  // length, so the subtraction cannot wrap.
  while (length - position >= 3) {
    const uint8_t tag = bytes[position];
    const auto size = uint32_t(Big(bytes + position + 1, 2));
    position += 3;
    if (!IsDefined(tag)) {
      // Skipped by its length; one that passes the end ends the message.
      if (size > length - position) break;
      position += size;
      continue;
    }
    if (size > length - position) return kBadLength;
    const int fixed = FixedLength(tag);
    if (fixed >= 0 && size != uint32_t(fixed)) return kBadLength;
    const uint8_t* at = bytes + position;
    position += size;
    switch (tag) {
      case kTagType:
        type = at[0];
        hasType = true;
        break;
      case kTagProtocolId: {
        // The zero and the version need 2 bytes; with fewer, size - 2 would wrap.
        if (size < 2) return kBadLength;
        if (at[size - 2] != 0) return kUnterminatedString;
        if (std::string(reinterpret_cast<const char*>(at), size - 2) != kProtocolName) return kOtherProtocol;
        if (at[size - 1] != kProtocolVersion) return kOtherVersion;
        hasProtocolId = true;
        break;
      }
      case kTagPeerKind:
        peerKind = at[0];
        hasPeerKind = true;
        break;
      case kTagResourceKind:
        resourceKind = at[0];
        hasResourceKind = true;
        break;
      case kTagOfferMode:
        offerMode = at[0];
        hasOfferMode = true;
        break;
      case kTagResourceName:
        if (!ZeroEnded(at, size, resourceName)) return kUnterminatedString;
        hasResourceName = true;
        break;
      case kTagQuantity:
        quantity = uint32_t(Big(at, 4));
        hasQuantity = true;
        break;
      case kTagPayloadOld:
        // The newer form wins in either order: if it came first, this one is passed over; if it
        // comes later, it overwrites what is stored here.
        if (hasPayload) break;
        payloadKind = 0;
        payloadLength = size;
        payload = at;
        hasPayload = true;
        break;
      case kTagRequestRef:
        requestId = uint32_t(Big(at, 4));
        direction = at[4];
        hasRequestRef = true;
        break;
      case kTagResult:
        result = at[0];
        hasResult = true;
        break;
      case kTagClientRequestId:
        clientRequestId = uint32_t(Big(at, 4));
        hasClientRequestId = true;
        break;
      case kTagInUse:
        inUse = uint32_t(Big(at, 4));
        hasInUse = true;
        break;
      case kTagPayload: {
        // The inner length must be what the field holds after its kind and length.
        if (size < 5 || Big(at + 1, 4) != size - 5) return kBadLength;
        payloadKind = at[0];
        payloadLength = size - 5;
        payload = at + 5;
        hasPayload = true;
        break;
      }
      case kTagInstance:
        if (!ZeroEnded(at, size, instance)) return kUnterminatedString;
        hasInstance = true;
        break;
      case kTagItemsOld:
      case kTagItems: {
        const bool newer = tag == kTagItems;
        const uint32_t numbers = newer ? 12 : 8;
        if (size < numbers + 1) return kBadLength;
        SItem item;
        // The name is tested before the older form can be dropped, so a malformed older item fails
        // the message even after newer ones.
        if (!ZeroEnded(at + numbers, size - numbers, item.name)) return kUnterminatedString;
        // Once the newer form has come, the older one repeats it.
        if (!newer && newerItems) break;
        newerItems = newerItems || newer;
        item.count = uint32_t(Big(at, 4));
        item.second = uint32_t(Big(at + 4, 4));
        item.third = newer ? uint32_t(Big(at + 8, 4)) : 0;
        items.push_back(std::move(item));
        break;
      }
      case kTagByteField16:
        byteField16 = at[0];
        hasByteField16 = true;
        break;
      case kTagByteField17:
        byteField17 = at[0];
        hasByteField17 = true;
        break;
      case kTagNamePair:
        // The size is tested first because size - 1 would wrap at 0.
        if (size < 1 || !InnerStrings(at + 1, size - 1, {&namePairFirst, &namePairSecond})) return kBadLength;
        namePairByte = at[0];
        hasNamePair = true;
        break;
      case kTagResourceId:
        resourceId = Big(at, 8);
        hasResourceId = true;
        break;
      case kTagOfferFlags:
        offerFlags = at[0];
        hasOfferFlags = true;
        break;
      case kTagIdentity:
        if (!InnerStrings(at, size, {&applicationName, &identityInstance, &computerName})) return kBadLength;
        hasIdentity = true;
        break;
      case kTagMarker:
        hasMarker = true;
        break;
      case kTagPerPeerLimit:
        perPeerLimit = uint32_t(Big(at, 4));
        hasPerPeerLimit = true;
        break;
      case kTagTotal:
        total = uint32_t(Big(at, 4));
        hasTotal = true;
        break;
      case kTagTimestamp:
        timestamp = uint32_t(Big(at, 4));
        hasTimestamp = true;
        break;
      case kTagLabels: {
        std::string label;
        if (!ZeroEnded(at, size, label)) return kUnterminatedString;
        // The first copy keeps its place: red, green, red becomes red, green. Encode does not drop
        // repeats itself.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
        break;
      }
      default:
        break;
    }
  }
  // Without the check even empty input gives kOk, so the caller has to look at hasType before it
  // relies on type.
  if (!checkOn_) return kOk;
  if (!hasType || (type == mtHello && !hasProtocolId)) return kMissingField;
  return RequiredFieldsPresent() ? kOk : kMissingField;
}

}  // namespace Zorv::Ng::Resources
