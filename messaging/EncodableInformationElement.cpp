/*
 * Turns a list of registered members into bytes and back, with a header that lets definitions of
 * different versions read each other. Registration order is wire order, and every later walk over
 * the members relies on it. Encode and Decode handle plain version 1 themselves and hand newer
 * versions and deleted fields to EncodeVersioned and DecodeVersioned, while nested IEs recurse
 * through EncodeNestedIE and DecodeNestedIE. Bytes left after the last known member are kept by
 * Decode and appended again by Encode.
 */
#include "messaging/EncodableInformationElement.h"

#include <algorithm>
#include <cstring>

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"
#include "messaging/FieldIEMethods.h"
#include "messaging/IE.h"
#include "messaging/StringField.h"

namespace Zorv::Ng::Messaging {

using _Private::Put32;
using EInline = CEncodableField::EInlineEncoding;

// The version byte and the deleted-member list hold single bytes.
constexpr uint32_t kLargestVersion = 255;

// The node must already hold its codec and field pointers, since the walks below use them without
// a check. Add a node only once: appending it twice in a row would link it to itself and the walks
// would not end.
void CEncodableInformationElement::AddFieldMember(SElementMember& node, bool needsClear) {
  members_.Append(node);
  if (needsClear) clearList_.Append(node);
}

// Setting ie is what marks the node as a nested IE for the other methods. Such a node always joins
// the clear list, because Clear has to make it absent.
void CEncodableInformationElement::AddIEMember(CIEMessageMethods& ie, SElementMember& node) {
  node.ie = &ie;
  members_.Append(node);
  clearList_.Append(node);
}

void CEncodableInformationElement::SetVersion(uint32_t version) {
  // The version travels as one byte, so 256 would go out as 0.
  if (version == 0 || version > kLargestVersion) {
    _Private::FatalError("CEncodableInformationElement::SetVersion - version %u does not fit its byte",
                         version);
  }
  version_ = version;
}

bool CEncodableInformationElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  // The loop below has no test for deleted fields and writes a one-byte header, so it is only
  // right for version 1 with nothing deleted.
  if (version_ >= 2 || deletedMembers_ != 0) return EncodeVersioned(out, room, written);
  // Every definition in use: version 1, no deleted member.
  if (room == 0) return false;
  out[0] = uint8_t(version_);
  uint32_t n = 1;
  for (const SMember& member : members_) {
    uint32_t w;
    // Common field types are written here straight from their value, without a virtual call. A
    // continue moves on to the next member, while kNone leaves the switch for the general path
    // below.
    switch (EInline(member.inlineEncoding)) {
      case EInline::kByte:
        if (room == n) return false;
        out[n++] = *static_cast<const uint8_t*>(member.value);
        continue;
      case EInline::kBigEndian32: {
        // n never exceeds room, so the subtraction cannot wrap. Comparing n + 4 with room could
        // overflow.
        if (room - n < 4) return false;
        uint32_t v;
        // The value is only known as a void pointer, and memcpy reads it without assuming more
        // about its type.
        std::memcpy(&v, member.value, 4);
        Put32(out + n, v);
        n += 4;
        continue;
      }
      case EInline::kBigEndian64: {
        if (room - n < 8) return false;
        uint64_t v;
        std::memcpy(&v, member.value, 8);
        _Private::Put64(out + n, v);
        n += 8;
        continue;
      }
      case EInline::kString:
        if (!_Private::EncodeString(*static_cast<const std::string*>(member.value), out + n, room - n, w)) {
          return false;
        }
        n += w;
        continue;
      case EInline::kNone:
        break;
    }
    if (member.codec) {
      if (!member.codec->Encode(out + n, room - n, w)) return false;
      n += w;
    } else if (!EncodeNestedIE(*member.ie, out, room, n)) {
      return false;
    }
  }
  // Kept bytes go last, where Decode found them, so a receiver that knows the extra members can
  // still read them.
  if (!kept_.empty()) {
    if (room - n < kept_.size()) return false;
    std::memcpy(out + n, kept_.data(), kept_.size());
    n += uint32_t(kept_.size());
  }
  written = n;
  return true;
}

// Writes at out + n and moves n past the result. With n = 10 and 7 bytes of contents, the presence
// byte is at 10, the length at 11 to 14 and the contents at 15 to 21, and n becomes 22.
bool CEncodableInformationElement::EncodeNestedIE(const CIEMessageMethods& ie, uint8_t* out, uint32_t room,
                                                  uint32_t& n) {
  if (!ie.IsPresent()) {
    if (room == n) return false;
    out[n++] = 0;
    return true;
  }
  if (room - n < 5) return false;
  out[n] = 1;
  uint32_t w;
  const CEncodableInformationElement* contents = ie.GetPlainContents();
  if (!(contents ? contents->Encode(out + n + 5, room - n - 5, w) : ie.Encode(out + n + 5, room - n - 5, w))) {
    return false;
  }
  // The length is filled in last because it is known only once the contents are written behind it.
  Put32(out + n + 1, w);
  n += 5 + w;
  return true;
}

bool CEncodableInformationElement::EncodeVersioned(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (version_ < 2) {
    _Private::FatalError(
        "CEncodableInformationElement::Encode - %u deleted members in an element of version %u",
        deletedMembers_, version_);
  }
  if (room == 0) return false;
  out[0] = uint8_t(version_);
  // The whole header is reserved before any member is written, as the members follow the list of
  // deleted positions. With three fields, the second deleted as of version 2, an element of
  // version 2 starts with 2, 2, 1, 2 and then holds fields one and three.
  if (room < deletedMembers_ + 3) return false;
  out[2] = uint8_t(deletedMembers_);
  uint32_t n = deletedMembers_ + 3;
  uint32_t position = 1;
  uint32_t k = 0;
  uint32_t lowestDeleted = 0;
  for (const SMember& member : members_) {
    uint32_t w;
    if (member.codec) {
      // Deleted fields leave only their position. The list has room for deletedMembers_ entries,
      // so that count must match the fields that report themselves deleted.
      if (member.field->IsDeleted()) {
        out[3 + k++] = uint8_t(position);
        const uint32_t asOf = member.field->GetDeletedVersion();
        if (lowestDeleted == 0 || asOf < lowestDeleted) lowestDeleted = asOf;
      } else {
        if (!member.codec->Encode(out + n, room - n, w)) return false;
        n += w;
      }
    } else if (!EncodeNestedIE(*member.ie, out, room, n)) {
      return false;
    }
    // Deleted fields and nested IEs count too, so a position is the place in the declaration and
    // not among the members sent.
    ++position;
  }
  // Known only after the walk; it stays 0 when no field is deleted.
  out[1] = uint8_t(lowestDeleted);
  if (!kept_.empty()) {
    if (room - n < kept_.size()) return false;
    std::memcpy(out + n, kept_.data(), kept_.size());
    n += uint32_t(kept_.size());
  }
  written = n;
  return true;
}

// Needs position <= length, and advances position only on success.
bool CEncodableInformationElement::DecodeMember(const SMember& member, const uint8_t* in, uint32_t length,
                                                uint32_t& position) {
  uint32_t consumed = 0;
  const bool ok = member.codec ? member.codec->Decode(in + position, length - position, consumed)
                               : DecodeNestedIE(*member.ie, in + position, length - position, consumed);
  if (!ok) return false;
  position += consumed;
  return true;
}

void CEncodableInformationElement::ResetMember(const SMember& member) {
  if (member.codec) {
    member.codec->Reset();
  } else {
    member.ie->Clear();
  }
}

// On failure, members decoded before the error keep their new values, so the contents are usable
// only after true is returned.
bool CEncodableInformationElement::Decode(const uint8_t* in, uint32_t length) {
  kept_.clear();
  if (length == 0) {
    GetCodecContext().SetError("CEncodableInformationElement::Decode - Version over IE boundary");
    return false;
  }
  uint32_t position;
  if (in[0] < 2 && version_ == 1 && deletedMembers_ == 0) {
    // Version 1 with nothing deleted, as every definition in use, read from a
    // sender of version 0 or 1: members in order, those the bytes end before
    // reset.
    position = 1;
    for (const SMember& member : members_) {
      if (position == length) {
        ResetMember(member);
      } else if (!DecodeMember(member, in, length, position)) {
        return false;
      }
    }
  } else if (!DecodeVersioned(in, length, position)) {
    return false;
  }
  // Whatever follows the last known member is kept for the next Encode.
  if (position < length) kept_.assign(in + position, in + length);
  return true;
}

bool CEncodableInformationElement::DecodeVersioned(const uint8_t* in, uint32_t length, uint32_t& position) {
  CCodecContext& context = GetCodecContext();
  const uint32_t received = in[0];
  uint32_t deletedCount = 0;
  uint32_t receivedLowestDeleted = 0;
  const uint8_t* deletedList = nullptr;
  if (received >= 2) {
    if (length < 3) {
      context.SetError(
          "CEncodableInformationElement::Decode - Additional version info over IE boundary. uiIELength %u",
          length);
      return false;
    }
    deletedCount = in[2];
    // The length check above makes length - 3 safe to compute.
    if (deletedCount > length - 3) {
      context.SetError(
          "CEncodableInformationElement::Decode - Deleted members list over IE boundary. uiIELength %u, "
          "deleted members list length %u",
          length, deletedCount);
      return false;
    }
    receivedLowestDeleted = in[1];
    deletedList = in + 3;
    position = 3 + deletedCount;
  } else {
    position = 1;
  }

  uint32_t i = 1;  // position among the members, as the encoder counts them
  uint32_t j = 0;  // index into the received deleted list
  for (const SMember& member : members_) {
    const bool deletedHere = member.field && member.field->IsDeleted();
    // If this definition is version 3, a sender of version 2 still sends a field deleted as of 3,
    // which must be decoded to get past its bytes, but not one deleted as of 2.
    if (received < version_) {
      // An older sender does not know the members the bytes end before, and
      // still sends the fields deleted after its version.
      if (position == length) {
        ResetMember(member);
      } else if (deletedHere && received >= member.field->GetDeletedVersion()) {
        // skipped
      } else if (!DecodeMember(member, in, length, position)) {
        return false;
      }
    } else if (received > version_) {
      if (deletedHere) {
        // Still declared by the sender as long as it was deleted no earlier
        // than what the sender deleted first.
        if (member.field->GetDeletedVersion() >= receivedLowestDeleted) {
          // The sender lists this field as deleted too, so both indexes step over it. Otherwise
          // later members would be matched against the wrong entry.
          ++j;
          ++i;
        }
      } else if (member.field) {
        // The list is ascending, so one index is enough. With a list holding only 2, the second
        // member is reset without reading any bytes and j becomes 1.
        if (j < deletedCount && deletedList[j] == i) {
          member.codec->Reset();
          ++j;
        } else if (!DecodeMember(member, in, length, position)) {
          return false;
        }
        ++i;
      } else {
        if (!DecodeMember(member, in, length, position)) return false;
        ++i;
      }
    } else {
      // Same version: both sides agree on what is deleted, so the received list is not consulted.
      if (position == length) {
        ResetMember(member);
      } else if (deletedHere) {
        // not sent
      } else if (!DecodeMember(member, in, length, position)) {
        return false;
      }
    }
  }
  return true;
}

bool CEncodableInformationElement::DecodeNestedIE(CIEMessageMethods& ie, const uint8_t* in, uint32_t remaining,
                                                  uint32_t& consumed) {
  if (remaining == 0) {
    GetCodecContext().SetError(
        "CEncodableInformationElement::DecodeNestedIE - Nested IE presence indicator over enclosing IE "
        "boundary");
    return false;
  }
  // Any value other than 1 counts as absent. Only this byte is consumed and ie is not touched.
  if (in[0] != 1) {
    consumed = 1;
    return true;
  }
  if (remaining < 5) {
    GetCodecContext().SetError(
        "CEncodableInformationElement::DecodeNestedIE - Nested IE length over enclosing IE boundary");
    return false;
  }
  const uint32_t length = _Private::Get32(in + 1);
  // Compared this way round so that a huge received length cannot overflow 5 + length.
  if (length > remaining - 5) {
    GetCodecContext().SetError(
        "CEncodableInformationElement::DecodeNestedIE - Nested IE contents over enclosing IE boundary. "
        "uiRemainingBytesInEnclosingIE %u, uiNestedIELength %u",
        remaining, length);
    return false;
  }
  if (!ie.Decode(in + 5, length)) return false;
  consumed = 5 + length;
  return true;
}

// Walks only the clear list, so fields registered without needsClear keep their values. Version
// and deleted count stay, as they belong to the definition.
void CEncodableInformationElement::Clear() {
  for (const SMember& member : clearList_) {
    if (member.ie) {
      member.ie->Clear();
    } else {
      member.codec->ClearContents();
    }
  }
  kept_.clear();
}

// Pairs members by position and stops at the shorter list. Kept bytes are left to CopyState.
void CEncodableInformationElement::CopyFrom(const CEncodableInformationElement& other) {
  auto theirs = other.members_.begin();
  for (const SMember& to : members_) {
    if (theirs == other.members_.end()) break;
    const SMember& from = *theirs;
    ++theirs;
    if (to.ie && from.ie) {
      if (from.ie->IsPresent()) to.ie->CopyFrom(*from.ie);
    } else if (to.codec && from.codec) {
      if (!from.field->IsDeleted()) to.codec->CopyFrom(*from.codec);
    }
  }
}

void CEncodableInformationElement::CopyState(const CEncodableInformationElement& other) {
  version_ = other.version_;
  deletedMembers_ = other.deletedMembers_;
  kept_ = other.kept_;
}

bool CEncodableInformationElement::IsEqual(const CEncodableInformationElement& other) const {
  // Equal sizes also make it safe to advance theirs below without an end check.
  if (members_.size() != other.members_.size()) return false;
  auto theirs = other.members_.begin();
  for (const SMember& a : members_) {
    const SMember& b = *theirs;
    ++theirs;
    if (a.ie) {
      if (!b.ie) return false;
      if (a.ie->IsPresent() != b.ie->IsPresent()) return false;
      if (a.ie->IsPresent() && !a.ie->IsEqual(*b.ie)) return false;
    } else {
      if (!b.codec) return false;
      // Two deleted fields are equal whatever values they still hold.
      if (a.field->IsDeleted() != b.field->IsDeleted()) return false;
      if (!a.field->IsDeleted() && !a.codec->IsEqual(*b.codec)) return false;
    }
  }
  return true;
}

void CEncodableInformationElement::Dump(uint32_t indentation, std::string& text) const {
  for (const SMember& member : members_) {
    if (member.ie) {
      if (member.ie->IsPresent()) member.ie->Dump(indentation, text);
    } else if (!member.field->IsDeleted()) {
      member.field->Dump(indentation, text);
    }
  }
  if (!kept_.empty()) {
    _Private::AppendIndent(indentation, text);
    _Private::AppendFormat(text, "Unknown member(s), length %u\n", uint32_t(kept_.size()));
  }
}

// The opening and closing characters delimit the member list, so a nested element's signature
// stays distinct from its neighbours.
void CEncodableInformationElement::AppendSignature(std::string& text) const {
  text += 'm';
  for (const SMember& member : members_) {
    text += member.ie ? member.ie->GetSignature() : member.field->GetSignature();
  }
  text += '.';
}

}  // namespace Zorv::Ng::Messaging
