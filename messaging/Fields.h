// Thin field classes that some message definitions name in place of the
// codec's own: they behave exactly as CFieldArray and CEnumField (same
// bytes, dumps and signatures).
#pragma once

#include "messaging/EnumField.h"
#include "messaging/FieldArray.h"

namespace Zorv::Ng::Messaging::Fields {

template <class F>
class FieldArray : public CFieldArray<F> {
 public:
  using CFieldArray<F>::CFieldArray;
  using CFieldArray<F>::operator=;
};

template <class E>
class EnumField : public CEnumField<E> {
 public:
  using CEnumField<E>::CEnumField;
  using CEnumField<E>::operator=;
};

}  // namespace Zorv::Ng::Messaging::Fields
