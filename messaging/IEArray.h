// CIEArray<E>: an IE holding a counted list of records of the class E (a
// CIEArrayElement). Its wire name, and so its identifier, is the record's
// name. It is present exactly when it holds a record; its contents on the
// wire are the count (4 bytes), then per record its contents length (4
// bytes) and its contents (version byte, members, kept bytes).
//
// Record objects are created on demand and kept for reuse; the first
// GetCount() of them are the filled ones. GetElement(i) adds records:
//
//   CContact& contact = message.m_aContacts.GetElement(message.m_aContacts.GetCount());
//   contact.sPhoneNumber.Set("12");
//
// A record is a whole object however few bytes it took on the wire, and
// record objects live as long as the array: a receiver of outside messages
// bounds what one decode may build with SetDecodeLimit.
#pragma once

#include <limits>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "messaging/IE.h"

namespace Zorv::Ng::Messaging {
namespace _Private {

// The array machinery for every record class.
class CIEArrayCore : public CIEMessageMethods {
 public:
  CIEArrayCore(CIEParent parent, CIEArrayElement& prototype);

  uint32_t GetCount() const { return count_; }
  // Creates record objects up to the index and raises the count to index + 1
  // when it is lower.
  CIEArrayElement& Record(uint32_t index);
  // A filled record (index below the count).
  const CIEArrayElement& FilledRecord(uint32_t index) const;
  void Reset() { SetCount(0); }
  // Replaces: the other's count and records.
  void Assign(const CIEArrayCore& other);
  // Decoding builds at most `limit` records; the ones after them are
  // stepped over by their lengths, unread, and counted.
  void SetDecodeLimit(uint32_t limit) { decodeLimit_ = limit; }
  uint32_t GetDecodeLimit() const { return decodeLimit_; }
  // Records the last decode stepped over.
  uint32_t GetSkippedCount() const { return skipped_; }

  bool IsEqual(const CIEMessageMethods& other) const override;
  void Clear() override;
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t length) override;
  // Appends the other's records.
  void CopyFrom(const CIEMessageMethods& other) override;
  void Dump(uint32_t indentation, std::string& text) const override;
  std::string GetSignature() const override;

 protected:
  ~CIEArrayCore();
  virtual std::unique_ptr<CIEArrayElement> NewRecord() const = 0;
  virtual void AssignRecord(CIEArrayElement& to, const CIEArrayElement& from) const = 0;

 private:
  void SetCount(uint32_t count) {
    count_ = count;
    present_ = count != 0;
  }
  CIEArrayElement& RecordObject(uint32_t index);

  CIEArrayElement& prototype_;
  std::vector<std::unique_ptr<CIEArrayElement>> records_;
  uint32_t count_ = 0;
  uint32_t decodeLimit_ = std::numeric_limits<uint32_t>::max();
  uint32_t skipped_ = 0;
};

}  // namespace _Private

template <class E>
class CIEArray {
  static_assert(std::is_base_of_v<CIEArrayElement, E>, "an IE array holds records derived from CIEArrayElement");

 public:
  explicit CIEArray(CIEParent parent) : core_(parent, prototype_) {}
  CIEArray(const CIEArray&) = delete;
  // Replaces this array's records with copies of the other's.
  CIEArray& operator=(const CIEArray& other) {
    core_.Assign(other.core_);
    return *this;
  }

  uint32_t GetCount() const { return core_.GetCount(); }
  bool IsPresent() const { return core_.IsPresent(); }
  // The record at the index, added (with any before it) when the array holds
  // fewer.
  E& GetElement(uint32_t index) { return static_cast<E&>(core_.Record(index)); }
  const E& GetElement(uint32_t index) const { return static_cast<const E&>(core_.FilledRecord(index)); }
  // Count 0 (the record objects are kept).
  void Reset() { core_.Reset(); }
  // Appends copies of the other's records.
  void CopyFrom(const CIEArray& other) { core_.CopyFrom(other.core_); }
  // At most `limit` records are built by a decode; further ones are
  // skipped unread (GetSkippedCount tells how many).
  void SetDecodeLimit(uint32_t limit) { core_.SetDecodeLimit(limit); }
  uint32_t GetDecodeLimit() const { return core_.GetDecodeLimit(); }
  uint32_t GetSkippedCount() const { return core_.GetSkippedCount(); }

  const char* GetName() const { return prototype_.GetName(); }
  uint64_t GetIdentifier() const { return core_.GetId(); }
  std::string GetSignature() const { return core_.GetSignature(); }
  std::string Dump(uint32_t indentation = 0) const {
    std::string text;
    core_.Dump(indentation, text);
    return text;
  }

 private:
  class CCore final : public _Private::CIEArrayCore {
   public:
    using CIEArrayCore::CIEArrayCore;

   private:
    std::unique_ptr<CIEArrayElement> NewRecord() const override { return std::make_unique<E>(); }
    void AssignRecord(CIEArrayElement& to, const CIEArrayElement& from) const override {
      static_cast<E&>(to) = static_cast<const E&>(from);
    }
  };

  E prototype_;
  CCore core_;
};

}  // namespace Zorv::Ng::Messaging
