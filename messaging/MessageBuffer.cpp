/*
 * Manages the storage behind an encode or a holder's saved state, and the hand-over of one shared
 * message between holders. A capacity of zero means no storage; Allocate acts only in that state,
 * which is why Grow frees first. GetMessage makes its holder current before it decodes the saved
 * bytes.
 */
#include "messaging/MessageBuffer.h"

#include "messaging/CodecContext.h"
#include "messaging/Message.h"

namespace Zorv::Ng::Messaging {

// Beyond this a doubling would overflow the 32-bit lengths of the format.
constexpr uint32_t kLargestCapacity = 0x80000000u;
// A buffer grown without ever being allocated starts here.
constexpr uint32_t kSmallestCapacity = 1000;

CMessageBuffer::~CMessageBuffer() { ReleaseHolder(); }

void CMessageBuffer::Allocate(uint32_t size) {
  if (capacity_ != 0) return;
  storage_.reset(new uint8_t[size]);
  capacity_ = size;
}

void CMessageBuffer::Free() {
  storage_.reset();
  capacity_ = 0;
}

void CMessageBuffer::Grow() {
  if (capacity_ >= kLargestCapacity) {
    _Private::FatalError("CMessageBuffer::Grow - a message does not fit in %u bytes", capacity_);
  }
  const uint32_t capacity = capacity_ ? capacity_ * 2 : kSmallestCapacity;
  Free();
  Allocate(capacity);
}

void CMessageBuffer::InitHolder() {
  Free();
  length_ = 0;
  bound_ = false;
  message_ = nullptr;
}

void CMessageBuffer::BindMessage(CMessage& message) {
  bound_ = true;
  message_ = &message;
}

CMessage* CMessageBuffer::GetMessage() {
  if (!bound_) return nullptr;
  if (message_->currentHolder_ != this) {
    message_->SwitchHolder(*this);
    // Without storage there is no saved state to restore, so the message keeps the values the
    // previous holder left in it.
    if (capacity_ != 0) message_->RestoreHeldState(storage_.get(), length_);
  }
  return message_;
}

void CMessageBuffer::ReleaseHolder() {
  if (bound_ && message_) message_->DetachHolder(*this);
  bound_ = false;
  message_ = nullptr;
  Free();
  length_ = 0;
}

}  // namespace Zorv::Ng::Messaging
