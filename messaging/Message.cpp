/*
 * Encodes, decodes, clears and dumps a message as a run of records, each an 8-byte identifier, a
 * 4-byte contents length and the contents. Elements register first; BuildIETable then fixes the
 * list and its identifiers, on which the codec relies. The outermost encode or decode sets up the
 * codec context with options and error sink, and nested messages work within it. A message can
 * also be shared by several holders, its state being saved as encoded bytes when the holder
 * changes.
 */
#include "messaging/Message.h"

#include <cstring>

#include "messaging/BinaryField.h"
#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"
#include "messaging/EncodableInformationElement.h"
#include "messaging/IE.h"
#include "framework/util/ComponentVersion.h"
#include "messaging/MessageBuffer.h"
#include "platform/Text.h"

namespace Zorv::Ng::Messaging {

// In the file of the message base, which every program that uses the codec
// links.
const CComponentVersion kCommonComponent(kCommonComponentName, kCommonComponentVersion);

using _Private::CNestingScope;

// Identifier and contents length before every record's contents.
constexpr uint32_t kRecordHeaderSize = 12;

CMessage::CMessage() = default;

// The holder outlives this message here, so its link back is cut before it can dangle.
CMessage::~CMessage() {
  if (currentHolder_) {
    currentHolder_->bound_ = false;
    currentHolder_->message_ = nullptr;
  }
}

// Copies the options and the kept records only. The element table stays, because its pointers lead
// to this object's own members; the element values are left to the derived class's assignment.
CMessage& CMessage::operator=(const CMessage& other) {
  if (this == &other) return *this;
  unrecognised_.clear();
  unrecognisedEnds_.clear();
  copyBinaryOnDecode_ = other.copyBinaryOnDecode_;
  keepUnrecognisedIEs_ = other.keepUnrecognisedIEs_;
  if (keepUnrecognisedIEs_) {
    unrecognised_ = other.unrecognised_;
    unrecognisedEnds_ = other.unrecognisedEnds_;
  }
  return *this;
}

// Stores a pointer without owning it. The order of registration becomes the order of the records
// when encoding.
void CMessage::RegisterIE(CIEMessageMethods& ie) {
  if (tableBuilt_) {
    _Private::FatalError("CMessage::RegisterIE - element \"%s\" declared after the message was first used",
                         ie.GetName());
  }
  ies_.push_back(&ie);
}

// Runs once; later calls return at the first test. ids_ and ies_ share their indexes afterwards.
// Equal identifiers are fatal because the decoder finds an element by its identifier alone.
void CMessage::BuildIETable() const {
  if (tableBuilt_) return;
  ids_.resize(ies_.size());
  for (size_t i = 0; i < ies_.size(); ++i) {
    ies_[i]->ComputeId();
    ids_[i] = ies_[i]->GetId();
    for (size_t k = 0; k < i; ++k) {
      if (ids_[k] == ids_[i]) {
        _Private::FatalError("CMessage::BuildIETable - elements \"%s\" and \"%s\" have the same identifier",
                             ies_[k]->GetName(), ies_[i]->GetName());
      }
    }
  }
  tableBuilt_ = true;
}

void CMessage::Clear() {
  BuildIETable();
  for (CIEMessageMethods* ie : ies_) ie->Clear();
  unrecognised_.clear();
  unrecognisedEnds_.clear();
}

void CMessage::Encode() {
  CNestingScope scope;
  EncodeInto(GetSharedEncodeBuffer(), encodeOffset_);
}

// A nested message must write into the buffer the outermost encode is using, which may be a
// holder's buffer and not the shared one.
void CMessage::EncodeAt(uint32_t offset) {
  CNestingScope scope;
  CMessageBuffer* current = GetCodecContext().currentBuffer;
  if (scope.IsOutermost() || !current) {
    EncodeInto(GetSharedEncodeBuffer(), offset);
  } else {
    EncodeInto(*current, offset);
  }
}

void CMessage::EncodeInto(CMessageBuffer& buffer, uint32_t offset) {
  BuildIETable();
  CCodecContext& context = GetCodecContext();
  // The caller has already opened a nesting scope, so depth 1 means that no other codec call
  // encloses this one.
  const bool outermost = CodecNestingDepth() == 1;
  if (outermost) {
    context.copyBinaryOnDecode = copyBinaryOnDecode_;
    context.keepUnrecognisedIEs = keepUnrecognisedIEs_;
    context.currentBuffer = &buffer;
    context.SetErrorSink(&errorText_);
    while (offset >= buffer.GetCapacity()) buffer.Grow();
  } else if (offset >= buffer.GetCapacity()) {
    // Only the outermost encoder may grow the buffer, since the enclosing ones hold pointers into
    // it; the flag reports the failure to them.
    context.encodeOk = false;
    return;
  }
  for (;;) {
    context.encodeOk = true;
    encodedLength_ = 0;
    // The data pointer and capacity are read anew on each pass, because growing can move the
    // storage.
    if (EncodeRecords(buffer.GetData() + offset, buffer.GetCapacity() - offset)) break;
    context.encodeOk = false;
    // A nested message fails with its enclosing encoders; the outermost one
    // grows the buffer and encodes everything again.
    if (!outermost) return;
    buffer.Grow();
  }
  if (outermost) {
    context.currentBuffer = nullptr;
    // The sink points at this message's error text and must not remain set after the call.
    context.SetErrorSink(nullptr);
  }
}

// Returns false only when something does not fit. n never exceeds room, so the unsigned
// subtractions cannot wrap. A present 4-byte integer as the whole contents takes 16 bytes: 12 of
// header and 4 of value.
bool CMessage::EncodeRecords(uint8_t* dst, uint32_t room) {
  uint32_t n = 0;
  const size_t count = ies_.size();
  for (size_t i = 0; i < count; ++i) {
    const CIEMessageMethods* ie = ies_[i];
    if (!ie->IsPresent()) continue;
    if (room - n < kRecordHeaderSize) return false;
    _Private::Put64(dst + n, ids_[i]);
    uint32_t written;
    const CEncodableInformationElement* contents = ie->GetPlainContents();
    if (!(contents ? contents->Encode(dst + n + kRecordHeaderSize, room - n - kRecordHeaderSize, written)
                   : ie->Encode(dst + n + kRecordHeaderSize, room - n - kRecordHeaderSize, written))) {
      return false;
    }
    // The length is known only after the contents are written, so its place at offset 8 is filled
    // last.
    _Private::Put32(dst + n + 8, written);
    n += kRecordHeaderSize + written;
  }
  // Kept records still have their headers and are copied as they came, but after all known
  // elements, wherever they stood in the input.
  if (keepUnrecognisedIEs_ && !unrecognised_.empty()) {
    if (room - n < unrecognised_.size()) return false;
    std::memcpy(dst + n, unrecognised_.data(), unrecognised_.size());
    n += uint32_t(unrecognised_.size());
  }
  encodedLength_ = n;
  return true;
}

bool CMessage::DecodeByteArray(const CBinaryFieldElement& field) {
  return Decode(field.GetData(), field.GetLength());
}

bool CMessage::DecodeBuffer(const uint8_t* bytes, uint32_t length) { return Decode(bytes, length); }

// Clears first, so elements missing from the input end up empty; after a failure, those decoded
// earlier keep their new values. Unless binary values are copied, they may refer into bytes, which
// must then outlive them.
bool CMessage::Decode(const uint8_t* bytes, uint32_t length) {
  BuildIETable();
  CNestingScope scope;
  CCodecContext& context = GetCodecContext();
  if (scope.IsOutermost()) {
    context.copyBinaryOnDecode = copyBinaryOnDecode_;
    context.keepUnrecognisedIEs = keepUnrecognisedIEs_;
    context.SetErrorSink(&errorText_);
  }
  Clear();
  const bool ok = DecodeRecords(bytes, length);
  if (scope.IsOutermost()) context.SetErrorSink(nullptr);
  return ok;
}

bool CMessage::DecodeRecords(const uint8_t* bytes, uint32_t length) {
  const size_t count = ids_.size();
  size_t next = 0;  // records usually come in table order
  uint32_t pos = 0;
  while (pos < length) {
    if (length - pos < kRecordHeaderSize) {
      return MessageLevelFailure(Platform::Format(
          "CMessage::Decode - IE hash value and length over message boundary. uiMessageLength %u, "
          "uiBufferPosition %u",
          length, pos));
    }
    const uint64_t id = _Private::Get64(bytes + pos);
    const uint32_t contentsLength = _Private::Get32(bytes + pos + 8);
    // Compares by subtraction because a sum could wrap: at position 0 of 20 bytes, a length of
    // 0xFFFFFFFF exceeds 8 and fails, whereas 12 plus that length would wrap to 11.
    if (contentsLength > length - pos - kRecordHeaderSize) {
      return MessageLevelFailure(Platform::Format(
          "CMessage::Decode - IE contents over message boundary. uiMessageLength %u, uiBufferPosition of "
          "contents %u, uiCurrentIELength %u",
          length, pos + kRecordHeaderSize, contentsLength));
    }
    size_t index = next;
    // Tries the expected element first and searches the whole table only on a mismatch. Records
    // may thus come in another order, and a repeated identifier is decoded into the same element
    // again.
    if (index >= count || ids_[index] != id) {
      for (index = 0; index < count && ids_[index] != id; ++index) {
      }
    }
    const uint32_t end = pos + kRecordHeaderSize + contentsLength;
    if (index < count) {
      if (!ies_[index]->Decode(bytes + pos + kRecordHeaderSize, contentsLength)) return false;
      next = index + 1;
    } else if (keepUnrecognisedIEs_) {
      // Keeps the record with its header so that EncodeRecords can append it unchanged. With the
      // option off, the record is skipped.
      unrecognised_.insert(unrecognised_.end(), bytes + pos, bytes + end);
      unrecognisedEnds_.push_back(uint32_t(unrecognised_.size()));
    }
    pos = end;
  }
  return true;
}

// Writes the message's own error text directly, since in a nested message the context's sink
// belongs to the outermost one.
bool CMessage::MessageLevelFailure(std::string reason) {
  errorText_ = std::move(reason);
  // A nested message keeps its own reason, and the outermost message, whose
  // decode fails with it, tells it too.
  if (CodecNestingDepth() > 1) GetCodecContext().SetError("%s", errorText_.c_str());
  return false;
}

// Points at the start of the shared buffer, with no encode offset added. The next encode into that
// buffer may overwrite or move the bytes.
const uint8_t* CMessage::GetEncodedData() const { return GetSharedEncodeBuffer().GetData(); }

std::string CMessage::Dump(uint32_t indentation) const {
  BuildIETable();
  std::string text;
  for (const CIEMessageMethods* ie : ies_) {
    if (ie->IsPresent()) ie->Dump(indentation, text);
  }
  uint32_t start = 0;
  // The ends are running totals: 16 and 40 stand for records of 16 and 24 bytes, headers included.
  for (uint32_t end : unrecognisedEnds_) {
    _Private::AppendIndent(indentation, text);
    _Private::AppendFormat(text, "Unknown Information Element, length %u\n", end - start);
    start = end;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Saves the present state into the previous holder by encoding it, then makes the new holder
// current. It does not load the new holder's state; RestoreHeldState decodes saved bytes.
void CMessage::SwitchHolder(CMessageBuffer& holder) {
  if (currentHolder_) {
    CMessageBuffer& previous = *currentHolder_;
    // Starts with the largest size saved so far, to spare repeated growth. If that is still 0,
    // EncodeInto grows the buffer.
    if (previous.GetCapacity() == 0) previous.Allocate(largestEncodedLength_);
    {
      CNestingScope scope;
      EncodeInto(previous, 0);
    }
    previous.length_ = encodedLength_;
    if (encodedLength_ > largestEncodedLength_) largestEncodedLength_ = encodedLength_;
  }
  currentHolder_ = &holder;
}

void CMessage::RestoreHeldState(const uint8_t* bytes, uint32_t length) {
  // A value referring into the holder's storage would be overwritten, or
  // freed by a growth, by the very save that encodes it next.
  const bool copy = copyBinaryOnDecode_;
  // Set on the message and not in the context, because an outermost Decode copies this option into
  // the context.
  copyBinaryOnDecode_ = true;
  Decode(bytes, length);
  copyBinaryOnDecode_ = copy;
}

// Does nothing for a holder that is not the current one, and saves no state.
void CMessage::DetachHolder(CMessageBuffer& holder) {
  if (currentHolder_ == &holder) currentHolder_ = nullptr;
}

}  // namespace Zorv::Ng::Messaging
