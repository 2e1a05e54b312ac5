/*
 * Joins a field's value codec to the element that declares it, and renders the field for dumps and
 * signatures. Construction registers the field with its parent, so declaration order becomes
 * member order. Dump builds the name part and leaves the layout to the codec, while GetSignature
 * pairs the same name part with the type name.
 */
#include "messaging/FieldIEMethods.h"

#include "messaging/CodecContext.h"
#include "messaging/EncodableInformationElement.h"
#include "messaging/IE.h"

namespace Zorv::Ng::Messaging {

void CEncodableField::AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                                 std::string& text) const {
  _Private::AppendIndent(indentation, text);
  text += namePart;
  text += "= ";
  if (secret) {
    text += "*****";
  } else {
    AppendValueText(indentation, text);
  }
  text += '\n';
}

CFieldIEMethods::CFieldIEMethods(CEncodableField& codec, IUserIE& parent, const char* name, uint32_t options,
                                 const SLayout& layout)
    : codec_(&codec),
      parent_(&parent.GetContents()),
      name_(name ? name : ""),
      secret_((options & kSecret) != 0) {
  member_.codec = &codec;
  member_.field = this;
  member_.value = layout.value;
  member_.inlineEncoding = uint8_t(layout.encoding);
  parent_->AddFieldMember(member_, layout.needsClear);
}

// The first call alone adds to the parent's count of deleted members. A repeated call just
// replaces the version, so one field is not counted twice.
void CFieldIEMethods::MarkDeleted(uint32_t asOfVersion) {
  if (!deleted_) parent_->CountDeletedMember();
  deleted_ = true;
  deletedAsOf_ = asOfVersion;
}

// Testing the first character needs a non-null name_, which the constructor and SetName keep by
// turning null into an empty string.
void CFieldIEMethods::AppendNamePart(std::string& text) const {
  if (*name_) {
    text += name_;
  } else {
    codec_->AppendTypeName(text);
  }
  if (secret_) text += " (secret)";
}

void CFieldIEMethods::Dump(uint32_t indentation, std::string& text) const {
  std::string namePart;
  AppendNamePart(namePart);
  codec_->AppendDump(indentation, namePart, secret_, text);
}

std::string CFieldIEMethods::GetSignature() const {
  std::string namePart;
  AppendNamePart(namePart);
  std::string typeName;
  codec_->AppendTypeName(typeName);
  std::string signature = "f'";
  _Private::AppendSignatureName(namePart, signature);
  signature += "','";
  _Private::AppendSignatureName(typeName, signature);
  signature += "'.";
  return signature;
}

}  // namespace Zorv::Ng::Messaging
