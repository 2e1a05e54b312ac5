// CMessage: the base of every message of the Ng codec. Messaging.h explains
// how a message class is declared; this header is the message level.
//
// Wire format: a message is nothing but a sequence of IE records, with no
// header, count or terminator (its length comes from the frame that carries
// it). Each record is the IE's 8-byte identifier, the 4-byte big-endian
// length L of its contents and the L content bytes. Only present IEs are
// written, in declaration order, followed by the records of unrecognised
// identifiers kept from the last decode, byte for byte and in the order they
// arrived. An empty message encodes to zero bytes.
//
// Encoding writes into this thread's shared encode buffer (CodecContext.h):
// the bytes stay valid until the next encode on the same thread. A message
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Messaging {

class CIEMessageMethods;
class CMessageBuffer;
class CBinaryFieldElement;

class CMessage {
 public:
  CMessage();
  virtual ~CMessage();
  // Messages are not copy-constructed (their IEs belong to them); assignment
  // copies everything: the options and kept records here, the IEs in the
  // derived class's assignment.
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage& other);

  // Every IE absent, binary fields, arrays and message fields emptied, kept
  // records dropped. Plain scalar and string fields keep their values.
  virtual void Clear();
  // Encodes at `offset` of the shared encode buffer (outermost) or of the
  // buffer of the encode in progress (a nested message).
  virtual void EncodeAt(uint32_t offset);
  // Encodes at the encode offset of the shared encode buffer. Never fails:
  // the buffer grows until the message fits.
  virtual void Encode();
  virtual bool DecodeByteArray(const CBinaryFieldElement& field);
  virtual bool DecodeBuffer(const uint8_t* bytes, uint32_t length);
  // Clears the message, then reads the records. On failure returns false,
  // keeps what was decoded so far and tells why in GetErrorText.
  virtual bool Decode(const uint8_t* bytes, uint32_t length);

  // The start of this thread's shared encode buffer (not offset by the
  // encode offset).
  const uint8_t* GetEncodedData() const;
  // The bytes of the records the last encode wrote, without the offset.
  uint32_t GetEncodedLength() const { return encodedLength_; }
  void SetEncodeOffset(uint32_t offset) { encodeOffset_ = offset; }
  uint32_t GetEncodedEnd() const { return encodeOffset_ + encodedLength_; }
  // Why the last failed decode failed; a later successful decode keeps it.
  const std::string& GetErrorText() const { return errorText_; }

  std::string Dump(uint32_t indentation = 0) const;

  // Hashes the IE names once and checks that no two are alike; done at the
  // first use of the message when the derived class does not call it.
  void BuildIETable() const;

  uint32_t LargestEncodedLength() const { return largestEncodedLength_; }
  size_t GetUnrecognisedIECount() const { return unrecognisedEnds_.size(); }
  bool GetCopyBinaryOnDecode() const { return copyBinaryOnDecode_; }
  bool GetKeepUnrecognisedIEs() const { return keepUnrecognisedIEs_; }

 protected:
  // Options, for a derived class's constructor: decoded binary values copy
  // their bytes instead of referring into the decoded bytes; records with
  // unknown identifiers are dropped instead of kept and passed on.
  void SetCopyBinaryOnDecode(bool copy) { copyBinaryOnDecode_ = copy; }
  void SetKeepUnrecognisedIEs(bool keep) { keepUnrecognisedIEs_ = keep; }

 private:
  friend class CIEMessageMethods;
  friend class CMessageBuffer;

  void RegisterIE(CIEMessageMethods& ie);
  void ComputeIETable() const;
  void EncodeInto(CMessageBuffer& buffer, uint32_t offset);
  bool EncodeRecords(uint8_t* dst, uint32_t room);
  bool DecodeRecords(const uint8_t* bytes, uint32_t length);
  bool MessageLevelFailure(std::string reason);
  void SwitchHolder(CMessageBuffer& holder);
  void DetachHolder(CMessageBuffer& holder);
  // Decodes a holder's saved bytes with binary values copied out of them.
  void RestoreHeldState(const uint8_t* bytes, uint32_t length);

  // The IEs in declaration order, linked through the IEs themselves; each
  // holds its identifier once the table is built.
  CIEMessageMethods* firstIE_ = nullptr;
  CIEMessageMethods** lastIELink_ = &firstIE_;
  mutable bool tableBuilt_ = false;
  bool copyBinaryOnDecode_ = false;
  bool keepUnrecognisedIEs_ = true;
  // The kept records (12-byte header and contents) one after the other, and
  // where each ends.
  std::vector<uint8_t> unrecognised_;
  std::vector<uint32_t> unrecognisedEnds_;
  uint32_t encodeOffset_ = 0;
  uint32_t encodedLength_ = 0;
  std::string errorText_;
  uint32_t largestEncodedLength_ = 1000;
  CMessageBuffer* currentHolder_ = nullptr;
};

}  // namespace Zorv::Ng::Messaging
