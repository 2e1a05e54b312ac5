#include "messaging/Message.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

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

CMessage::~CMessage() {
  if (currentHolder_) {
    currentHolder_->bound_ = false;
    currentHolder_->message_ = nullptr;
  }
}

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

void CMessage::RegisterIE(CIEMessageMethods& ie) {
  if (tableBuilt_) {
    _Private::FatalError("CMessage::RegisterIE - element \"%s\" declared after the message was first used",
                         ie.GetName());
  }
  *lastIELink_ = &ie;
  lastIELink_ = &ie.nextInMessage_;
}

namespace {

// The identifiers of one message class's IEs in declaration order, and the
// names (by address) they were hashed from. Every object of a class declares
// the same IEs, so the hashing and the check for twins are done once per
// class and program run, not per object: receivers may build a message per
// arrival.
struct SIETable {
  std::vector<const char*> names;
  std::vector<uint64_t> ids;
};

class CIETables {
 public:
  const SIETable* Find(const std::type_info& type) {
    thread_local std::unordered_map<const std::type_info*, const SIETable*> known;
    const auto seen = known.find(&type);
    if (seen != known.end()) return seen->second;
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = tables_.find(&type);
    if (found == tables_.end()) return nullptr;
    known.emplace(&type, found->second.get());
    return found->second.get();
  }
  void Keep(const std::type_info& type, SIETable table) {
    std::lock_guard<std::mutex> hold(lock_);
    tables_.try_emplace(&type, std::make_unique<const SIETable>(std::move(table)));
  }

 private:
  std::mutex lock_;
  std::unordered_map<const std::type_info*, std::unique_ptr<const SIETable>> tables_;
};

// Kept to the end of the process: a message may be built or used while
// statics are destroyed.
CIETables& IETables() {
  static auto* tables = new CIETables;
  return *tables;
}

}  // namespace

void CMessage::BuildIETable() const {
  if (tableBuilt_) return;
  // The dynamic type: during a constructor, the class whose constructor runs
  // and whose IEs are all declared by then.
  const std::type_info& type = typeid(*this);
  if (const SIETable* table = IETables().Find(type)) {
    size_t i = 0;
    CIEMessageMethods* ie = firstIE_;
    for (; ie && i < table->names.size() && ie->GetName() == table->names[i]; ie = ie->nextInMessage_, ++i) {
    }
    if (!ie && i == table->names.size()) {
      i = 0;
      for (ie = firstIE_; ie; ie = ie->nextInMessage_) {
        ie->id_ = table->ids[i++];
        ie->idComputed_ = true;
      }
      tableBuilt_ = true;
      return;
    }
  }
  ComputeIETable();
  SIETable table;
  for (CIEMessageMethods* ie = firstIE_; ie; ie = ie->nextInMessage_) {
    table.names.push_back(ie->GetName());
    table.ids.push_back(ie->id_);
  }
  IETables().Keep(type, std::move(table));
}

void CMessage::ComputeIETable() const {
  for (CIEMessageMethods* ie = firstIE_; ie; ie = ie->nextInMessage_) {
    ie->ComputeId();
    for (const CIEMessageMethods* earlier = firstIE_; earlier != ie; earlier = earlier->nextInMessage_) {
      if (earlier->id_ == ie->id_) {
        _Private::FatalError("CMessage::BuildIETable - elements \"%s\" and \"%s\" have the same identifier",
                             earlier->GetName(), ie->GetName());
      }
    }
  }
  tableBuilt_ = true;
}

void CMessage::Clear() {
  BuildIETable();
  for (CIEMessageMethods* ie = firstIE_; ie; ie = ie->nextInMessage_) ie->Clear();
  unrecognised_.clear();
  unrecognisedEnds_.clear();
}

void CMessage::Encode() {
  CNestingScope scope;
  EncodeInto(GetSharedEncodeBuffer(), encodeOffset_);
}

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
  const bool outermost = CodecNestingDepth() == 1;
  if (outermost) {
    context.copyBinaryOnDecode = copyBinaryOnDecode_;
    context.keepUnrecognisedIEs = keepUnrecognisedIEs_;
    context.currentBuffer = &buffer;
    context.SetErrorSink(&errorText_);
    while (offset >= buffer.GetCapacity()) buffer.Grow();
  } else if (offset >= buffer.GetCapacity()) {
    context.encodeOk = false;
    return;
  }
  for (;;) {
    context.encodeOk = true;
    encodedLength_ = 0;
    if (EncodeRecords(buffer.GetData() + offset, buffer.GetCapacity() - offset)) break;
    context.encodeOk = false;
    // A nested message fails with its enclosing encoders; the outermost one
    // grows the buffer and encodes everything again.
    if (!outermost) return;
    buffer.Grow();
  }
  if (outermost) {
    context.currentBuffer = nullptr;
    context.SetErrorSink(nullptr);
  }
}

bool CMessage::EncodeRecords(uint8_t* dst, uint32_t room) {
  uint32_t n = 0;
  for (const CIEMessageMethods* ie = firstIE_; ie; ie = ie->nextInMessage_) {
    if (!ie->IsPresent()) continue;
    if (room - n < kRecordHeaderSize) return false;
    _Private::Put64(dst + n, ie->id_);
    uint32_t written;
    const CEncodableInformationElement* contents = ie->GetPlainContents();
    if (!(contents ? contents->Encode(dst + n + kRecordHeaderSize, room - n - kRecordHeaderSize, written)
                   : ie->Encode(dst + n + kRecordHeaderSize, room - n - kRecordHeaderSize, written))) {
      return false;
    }
    _Private::Put32(dst + n + 8, written);
    n += kRecordHeaderSize + written;
  }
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
  CIEMessageMethods* next = firstIE_;  // records usually come in declaration order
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
    if (contentsLength > length - pos - kRecordHeaderSize) {
      return MessageLevelFailure(Platform::Format(
          "CMessage::Decode - IE contents over message boundary. uiMessageLength %u, uiBufferPosition of "
          "contents %u, uiCurrentIELength %u",
          length, pos + kRecordHeaderSize, contentsLength));
    }
    CIEMessageMethods* ie = next;
    if (!ie || ie->id_ != id) {
      for (ie = firstIE_; ie && ie->id_ != id; ie = ie->nextInMessage_) {
      }
    }
    const uint32_t end = pos + kRecordHeaderSize + contentsLength;
    if (ie) {
      if (!ie->Decode(bytes + pos + kRecordHeaderSize, contentsLength)) return false;
      next = ie->nextInMessage_;
    } else if (keepUnrecognisedIEs_) {
      unrecognised_.insert(unrecognised_.end(), bytes + pos, bytes + end);
      unrecognisedEnds_.push_back(uint32_t(unrecognised_.size()));
    }
    pos = end;
  }
  return true;
}

bool CMessage::MessageLevelFailure(std::string reason) {
  errorText_ = std::move(reason);
  // A nested message keeps its own reason, and the outermost message, whose
  // decode fails with it, tells it too.
  if (CodecNestingDepth() > 1) GetCodecContext().SetError("%s", errorText_.c_str());
  return false;
}

const uint8_t* CMessage::GetEncodedData() const { return GetSharedEncodeBuffer().GetData(); }

std::string CMessage::Dump(uint32_t indentation) const {
  BuildIETable();
  std::string text;
  for (const CIEMessageMethods* ie = firstIE_; ie; ie = ie->nextInMessage_) {
    if (ie->IsPresent()) ie->Dump(indentation, text);
  }
  uint32_t start = 0;
  for (uint32_t end : unrecognisedEnds_) {
    _Private::AppendIndent(indentation, text);
    _Private::AppendFormat(text, "Unknown Information Element, length %u\n", end - start);
    start = end;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void CMessage::SwitchHolder(CMessageBuffer& holder) {
  if (currentHolder_) {
    CMessageBuffer& previous = *currentHolder_;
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
  copyBinaryOnDecode_ = true;
  Decode(bytes, length);
  copyBinaryOnDecode_ = copy;
}

void CMessage::DetachHolder(CMessageBuffer& holder) {
  if (currentHolder_ == &holder) currentHolder_ = nullptr;
}

}  // namespace Zorv::Ng::Messaging
