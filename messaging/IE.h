// Information elements: the named groups of fields that make up a message.
//
// An IE class derives CIE and is declared as a member of its message (or of
// an enclosing IE) with that message or IE as parent; its wire name, hashed
// with Md5Hash64, is its 8-byte identifier on the wire. A record of an IE
// array derives CIEArrayElement instead: it has a name (the array's wire
// name) but no identifier and no presence of its own. Messaging.h shows the
// whole declaration pattern.
//
// An IE is absent after construction and after every Clear; it becomes
// present by SetPresent(true), by a decode of its bytes or by CopyFrom.
// Setting a field does not mark it present.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/EncodableInformationElement.h"

namespace Zorv::Ng::Messaging {

class CMessage;

// Everything that owns IE contents and so can be the parent of fields and
// nested IEs: a CIE or a CIEArrayElement.
class IUserIE {
 public:
  virtual const char* GetName() const = 0;
  virtual CEncodableInformationElement& GetContents() = 0;

 protected:
  ~IUserIE() = default;
};

// The parent an IE is declared in: a message, or an IE or record for a
// nested IE.
class CIEParent {
 public:
  CIEParent(CMessage& message) : message_(&message) {}
  CIEParent(IUserIE& element) : contents_(&element.GetContents()) {}

 private:
  friend class CIEMessageMethods;
  CMessage* message_ = nullptr;
  CEncodableInformationElement* contents_ = nullptr;
};

// The IE side through which a message or an enclosing IE drives an IE or an
// IE array.
class CIEMessageMethods {
 public:
  CIEMessageMethods(const CIEMessageMethods&) = delete;
  CIEMessageMethods& operator=(const CIEMessageMethods&) = delete;

  virtual bool IsEqual(const CIEMessageMethods& other) const = 0;
  bool IsPresent() const { return present_; }
  virtual void Clear() = 0;
  virtual bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const = 0;
  // Contents of `length` bytes; the IE is present afterwards, also after a
  // failure.
  virtual bool Decode(const uint8_t* in, uint32_t length) = 0;
  // From an IE of the same definition.
  virtual void CopyFrom(const CIEMessageMethods& other) = 0;
  virtual void Dump(uint32_t indentation, std::string& text) const = 0;
  virtual std::string GetSignature() const = 0;

  // The identifier: the first 8 MD5 bytes of the wire name, most significant
  // first; hashed once, when first needed.
  void ComputeId();
  uint64_t GetId() const {
    if (!idComputed_) const_cast<CIEMessageMethods*>(this)->ComputeId();
    return id_;
  }
  const char* GetName() const { return owner_->GetName(); }
  void SetOwner(IUserIE& owner) { owner_ = &owner; }
  // The contents of a plain IE, which the encoders write without a virtual
  // call; none for an IE array.
  const CEncodableInformationElement* GetPlainContents() const { return plainContents_; }

 protected:
  // Registers with the parent: appended to the message's IEs, or to the
  // enclosing element's members.
  CIEMessageMethods(CIEParent parent, IUserIE& owner);
  ~CIEMessageMethods() = default;

  bool present_ = false;
  const CEncodableInformationElement* plainContents_ = nullptr;

 private:
  friend class CMessage;

  IUserIE* owner_;
  uint64_t id_ = 0;
  bool idComputed_ = false;
  // Where this IE is listed: in its message's IEs, or among the members of
  // its enclosing element.
  CIEMessageMethods* nextInMessage_ = nullptr;
  SElementMember member_;
};

class CIE : public IUserIE {
 public:
  CIE(CIEParent parent, const char* name);
  CIE(const CIE&) = delete;
  // Copies presence, version, deleted count and kept bytes; the derived
  // class's assignment copies the members.
  CIE& operator=(const CIE& other);

  bool IsPresent() const { return private_.IsPresent(); }
  void SetPresent(bool present) { private_.SetPresent(present); }
  // Becomes present and takes the member values of an IE of the same class.
  void CopyFrom(const CIE& other);

  const char* GetName() const final { return name_; }
  CEncodableInformationElement& GetContents() final { return private_.contents; }
  uint64_t GetIdentifier() const { return private_.GetId(); }
  std::string GetSignature() const { return private_.GetSignature(); }
  std::string Dump(uint32_t indentation = 0) const;

  // For a later version of the definition (1 to 255); call in the IE's
  // constructor.
  void SetVersion(uint32_t version) { private_.contents.SetVersion(version); }

 private:
  class CPrivate final : public CIEMessageMethods {
   public:
    CPrivate(CIEParent parent, CIE& ie) : CIEMessageMethods(parent, ie) { plainContents_ = &contents; }
    void SetPresent(bool present) { present_ = present; }

    bool IsEqual(const CIEMessageMethods& other) const override;
    void Clear() override;
    bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
    bool Decode(const uint8_t* in, uint32_t length) override;
    void CopyFrom(const CIEMessageMethods& other) override;
    void Dump(uint32_t indentation, std::string& text) const override;
    std::string GetSignature() const override;

    CEncodableInformationElement contents;
  };

  const char* name_;
  CPrivate private_;
};

class CIEArrayElement : public IUserIE {
 public:
  explicit CIEArrayElement(const char* name) : name_(name) {}
  virtual ~CIEArrayElement() = default;
  CIEArrayElement(const CIEArrayElement&) = delete;
  // Copies version, deleted count and kept bytes; the derived class's
  // assignment copies the members, so that an assigned record re-encodes to
  // the bytes of its source.
  CIEArrayElement& operator=(const CIEArrayElement& other);

  const char* GetName() const final { return name_; }
  CEncodableInformationElement& GetContents() final { return contents_; }
  const CEncodableInformationElement& GetContents() const { return contents_; }
  void SetVersion(uint32_t version) { contents_.SetVersion(version); }

 private:
  const char* name_;
  CEncodableInformationElement contents_;
};

}  // namespace Zorv::Ng::Messaging
