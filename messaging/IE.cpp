/*
 * Ties an information element to the message or enclosing element that declares it, and passes the
 * operations performed on it to its contents, which read and write the members. Presence is kept
 * beside the contents, so clearing, decoding and copying each update both. The identifier is
 * derived from the wire name on first use and cached per element and per thread.
 */
#include "messaging/IE.h"

#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "framework/util/MD5Checksum.h"
#include "messaging/CodecContext.h"
#include "messaging/Message.h"

namespace Zorv::Ng::Messaging {

CIEMessageMethods::CIEMessageMethods(CIEParent parent, IUserIE& owner) : owner_(&owner) {
  // Members are constructed in declaration order, so elements register in that order. The derived
  // part does not exist yet here, so registration must not call the element's virtual methods.
  if (parent.message_) {
    parent.message_->RegisterIE(*this);
  } else {
    parent.contents_->AddIEMember(*this);
  }
}

namespace {

// Hashing a string_view gives the same value as hashing the equal std::string, so find can take a
// name without building a string.
struct STextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Messages are often built per arrival; each thread hashes a wire name once.
uint64_t IdentifierOf(const char* name) {
  thread_local std::unordered_map<std::string, uint64_t, STextHash, std::equal_to<>> identifiers;
  const auto known = identifiers.find(std::string_view(name));
  if (known != identifiers.end()) return known->second;
  const uint64_t id = Md5Hash64(name);
  identifiers.emplace(name, id);
  return id;
}

}  // namespace

void CIEMessageMethods::ComputeId() {
  id_ = IdentifierOf(owner_->GetName());
  idComputed_ = true;
}

// CIE::CPrivate

bool CIE::CPrivate::IsEqual(const CIEMessageMethods& other) const {
  // Two absent elements are equal whatever values their fields still hold.
  if (!present_) return !other.IsPresent();
  return other.IsPresent() && contents.IsEqual(static_cast<const CPrivate&>(other).contents);
}

void CIE::CPrivate::Clear() {
  present_ = false;
  contents.Clear();
}

bool CIE::CPrivate::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  return contents.Encode(out, room, written);
}

bool CIE::CPrivate::Decode(const uint8_t* in, uint32_t length) {
  present_ = true;
  return contents.Decode(in, length);
}

// Marks the target present without looking at the source's presence, unlike CIE::operator=, which
// copies it.
void CIE::CPrivate::CopyFrom(const CIEMessageMethods& other) {
  present_ = true;
  contents.CopyFrom(static_cast<const CPrivate&>(other).contents);
}

void CIE::CPrivate::Dump(uint32_t indentation, std::string& text) const {
  _Private::AppendIndent(indentation, text);
  text += GetName();
  text += ":\n";
  contents.Dump(indentation + CCodecContext::kIndentationStep, text);
}

std::string CIE::CPrivate::GetSignature() const {
  std::string signature = "I'";
  _Private::AppendSignatureName(GetName(), signature);
  _Private::AppendFormat(signature, "',%llu,", static_cast<unsigned long long>(GetId()));
  contents.AppendSignature(signature);
  signature += '.';
  return signature;
}

// CIE

CIE::CIE(CIEParent parent, const char* name) : name_(name), private_(parent, *this) {}

CIE& CIE::operator=(const CIE& other) {
  if (this != &other) {
    private_.SetPresent(other.private_.IsPresent());
    private_.contents.CopyState(other.private_.contents);
  }
  return *this;
}

void CIE::CopyFrom(const CIE& other) {
  // The copy below casts without checking the class, so the dynamic types must match exactly; a
  // base and its derived class do not.
  if (typeid(*this) != typeid(other)) {
    _Private::FatalError("CIE::CopyFrom - %s copied from %s", name_, other.name_);
  }
  private_.CopyFrom(other.private_);
}

std::string CIE::Dump(uint32_t indentation) const {
  std::string text;
  private_.Dump(indentation, text);
  return text;
}

// CIEArrayElement

CIEArrayElement& CIEArrayElement::operator=(const CIEArrayElement& other) {
  if (this != &other) contents_.CopyState(other.contents_);
  return *this;
}

}  // namespace Zorv::Ng::Messaging
