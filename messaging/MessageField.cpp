/*
 * Puts a nested message on the wire as a 4-byte length followed by its records, and reads it back.
 * Encoding runs inside the enclosing message's encode and writes to the same buffer, found through
 * the thread's codec context, which also carries the success flag and the error text.
 */
#include "messaging/MessageField.h"

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"
#include "messaging/MessageBuffer.h"

namespace Zorv::Ng::Messaging::_Private {

bool CMessageFieldBase::IsEqual(const CEncodableField& other) const {
  return message_.get() == static_cast<const CMessageFieldBase&>(other).message_.get();
}

bool CMessageFieldBase::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room <= 3) return false;
  CCodecContext& context = GetCodecContext();
  const CMessageBuffer* buffer = context.currentBuffer;
  // Only inside a message encode, which gives the buffer the nested message
  // is placed in.
  if (!buffer || out < buffer->GetData() || out >= buffer->GetData() + buffer->GetCapacity()) return false;
  // The nested encode takes an offset, not a pointer; the 4 bytes skipped are filled with the
  // length once it is known.
  message_->EncodeAt(uint32_t(out - buffer->GetData()) + 4);
  // EncodeAt returns nothing, so a failure inside the nested message shows only in the context.
  if (!context.encodeOk) return false;
  const uint32_t length = message_->GetEncodedLength();
  Put32(out, length);
  written = length + 4;
  return true;
}

bool CMessageFieldBase::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  CCodecContext& context = GetCodecContext();
  if (remaining <= 3) {
    context.SetError(
        "CMessageFieldElement ::CPrivate::Decode - Length over IE boundary. uiRemainingBufferSize %u", remaining);
    return false;
  }
  const uint32_t length = Get32(in);
  // At least 4 bytes remain here, so the subtraction cannot wrap, while length + 4 could. With 10
  // remaining, a length of 6 passes and 7 fails.
  if (length > remaining - 4) {
    context.SetError(
        "CMessageFieldElement::CPrivate::Decode - Message over IE boundary. uiMessageLength %u, "
        "uiRemainingBufferSize for message %u",
        length, remaining - 4);
    return false;
  }
  consumed = length + 4;
  return message_->Decode(in + 4, length);
}

void CMessageFieldBase::AppendTypeName(std::string& text) const { text += "Message"; }

void CMessageFieldBase::AppendValueText(uint32_t indentation, std::string& text) const {
  text += message_->Dump(indentation + CCodecContext::kIndentationStep);
}

void CMessageFieldBase::AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                                   std::string& text) const {
  AppendIndent(indentation, text);
  text += namePart;
  if (secret) {
    text += "=*****";
  } else {
    text += "=\n";
    AppendValueText(indentation, text);
  }
  text += '\n';
}

}  // namespace Zorv::Ng::Messaging::_Private
