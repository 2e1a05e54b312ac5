// The codec's byte buffer. One per thread is the shared encode buffer that
// every outermost encode on that thread writes into (CodecContext.h); others
// are state holders: bound to one message, each keeps the encoded state of
// one user of that message, so that several users (for example several
// pending server requests) can share one message object and each find its
// own state in it (GetMessage).
//
// A buffer and the message it is bound to are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace Zorv::Ng::Messaging {

class CMessage;

class CMessageBuffer {
 public:
  CMessageBuffer() = default;
  ~CMessageBuffer();
  CMessageBuffer(const CMessageBuffer&) = delete;
  CMessageBuffer& operator=(const CMessageBuffer&) = delete;

  // Gives storage of that many bytes, only when there is none.
  void Allocate(uint32_t size);
  void Free();
  // Doubles the capacity; the old contents are not kept, since every user
  // encodes again from the start after a growth.
  void Grow();

  uint8_t* GetData() { return storage_.get(); }
  const uint8_t* GetData() const { return storage_.get(); }
  uint32_t GetCapacity() const { return capacity_; }

  // State-holder use.
  void InitHolder();
  void BindMessage(CMessage& message);
  // The bound message, holding this holder's last saved state: switching
  // holders saves the leaving holder's state and restores this one's. Binary
  // values restored are copies, not references into the holder's storage.
  CMessage* GetMessage();
  void ReleaseHolder();
  uint32_t GetLength() const { return length_; }

 private:
  friend class CMessage;

  std::unique_ptr<uint8_t[]> storage_;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  bool bound_ = false;
  CMessage* message_ = nullptr;
};

}  // namespace Zorv::Ng::Messaging
