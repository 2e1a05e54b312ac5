/*
 * Encodes and decodes the legacy signalling message, a flags byte followed by elements that each
 * carry a type, a length and a body. A table built from the element list gives each element its
 * measure, write, read and copy operation, and presence flags say which records count. Encode
 * tries the kept buffer first and measures and grows it only when the message does not fit,
 * deriving older element versions on the way. Decode dispatches on the type, keeps unknown
 * elements and fills newer versions from older ones. The date helpers convert between Unix time
 * and local-time records.
 */
#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <cstring>

#include "framework/util/ComponentVersion.h"
#include "platform/LocalTime.h"
#include "signalling/SignalingCodec.h"
#include "signalling/SignalingNames.h"

// In the file of the message itself, which every program that uses it links.
static const Zorv::Ng::CComponentVersion kCommonComponent(Zorv::Ng::kCommonComponentName,
                                                          Zorv::Ng::kCommonComponentVersion);

using LegacyCodec::CLegacyMeasure;
using LegacyCodec::CLegacyReader;
using LegacyCodec::CLegacyWriter;

// The per-element operations, reached through the element table.
class CVoipSignalingMessageV2Private {
 public:
  using C = CVoipSignalingMessageV2;

  // Header lives in m_tHeader, Flag has no record, Repeated has a record and a list, and the two
  // Single forms take their wire type from the record. WriteOnly gives the table entry no read
  // operation, so such an element is kept as unknown when it arrives. ReadOnly takes the same
  // branches as Record here.
  enum class EForm { Header, Record, Flag, Repeated, SingleString, SingleUInt, WriteOnly, ReadOnly };

  // What the element list says of one element, and where its record is.
  template <C::EIE ie>
  struct STraits;

  // The record that the encoder writes at an element's place: its own, or,
  // for an older version whose newer version is present, one derived from
  // the newer. The encoder derives into the message's record (which then
  // stays present, as the format wants); the measure into scratch records.
  template <C::EIE ie>
  struct SOutgoing {
    template <class S>
    static auto& Get(C& m, S&) {
      return STraits<ie>::Get(m);
    }
  };

  // Elements written right after another one (the older version that
  // travels with it).
  template <C::EIE ie>
  struct SAfterWrite {
    template <class S>
    static bool Write(C&, S&) {
      return true;
    }
  };

  // Newer versions filled while an older one is read.
  template <C::EIE ie>
  struct SAfterRead {
    static void Fill(C&) {}
  };

  // Chooses where a derived older version goes. The writer gets the message's own record, and its
  // presence flag is set; the measure gets the scratch record and leaves the flags alone, because
  // GetEncodedLength is const and must not add elements to the message.
  template <class S, class R>
  static R& Target(C& m, C::EIE older, R& record, R& scratch) {
    if constexpr (S::kWrites) {
      m.m_abPresent[older] = true;
      return record;
    } else {
      return scratch;
    }
  }

  // Sends one element in a pass that measures or writes, depending on S. EmitElements calls it
  // only for set bits of the mask, so presence is looked at again only for Repeated, whose bit may
  // come from the record, from the list or from both.
  template <C::EIE ie, class S>
  static bool Emit(C& m, S& s) {
    using T = STraits<ie>;
    if constexpr (T::kForm == EForm::Flag) {
      return s.Flag(T::kType);
    } else if constexpr (T::kForm == EForm::Repeated) {
      if (m.m_abPresent[ie] && !s.Element(T::kType, T::Get(m))) return false;
      if (m.m_abPresent[T::kListFlag]) {
        // List elements keep their values; only the wire is cut.
        const bool change = s.changeRecords;
        s.changeRecords = false;
        for (auto& element : T::List(m)) {
          if (!s.Element(T::kType, element)) return false;
        }
        s.changeRecords = change;
      }
      return true;
    } else if constexpr (T::kForm == EForm::SingleString || T::kForm == EForm::SingleUInt) {
      // The type comes from the record itself, which got its number in Init, so Init has to run
      // before the first pass.
      auto& holder = T::Get(m);
      return s.Element(holder.Type, holder);
    } else {
      if (!s.Element(T::kType, SOutgoing<ie>::Get(m, s))) return false;
      return SAfterWrite<ie>::Write(m, s);
    }
  }

  // Reads one element body into its record. The presence flag is set only after the read
  // succeeded, so a failed read may leave a changed record but does not mark it present.
  template <C::EIE ie>
  static bool Read(C& m, CLegacyReader& r) {
    using T = STraits<ie>;
    if constexpr (T::kForm == EForm::Flag) {
      // Nothing is consumed for a flag. In strict mode Decode therefore accepts it only with a
      // declared length of 0.
      m.m_abPresent[ie] = true;
      return true;
    } else if constexpr (T::kForm == EForm::Repeated) {
      return ReadRepeated<ie>(m, r);
    } else {
      if (!r.Element(T::Get(m))) return false;
      m.m_abPresent[ie] = true;
      SAfterRead<ie>::Fill(m);
      return true;
    }
  }

  // Keeps one occurrence in the record and several in the list. For three usernames A, B and C: A
  // goes to the record with the single flag; B makes the list A, B and swaps the flags; C is
  // appended, giving A, B, C. Users have to look at the flags to know which place counts.
  template <C::EIE ie>
  static bool ReadRepeated(C& m, CLegacyReader& r) {
    using T = STraits<ie>;
    bool& single = m.m_abPresent[ie];
    bool& listed = m.m_abPresent[T::kListFlag];
    auto& list = T::List(m);
    if (ie == C::ieSmsCarrierExcludeV1) {
      // Every occurrence goes to the list; the single slot holds the first.
      if (!single && !listed) {
        if (!r.Element(T::Get(m))) return false;
        list.push_back(T::Get(m));
        // One occurrence sets the list flag only, although the record holds the same value. With
        // the single flag set as well, Emit would send the element twice.
        listed = true;
        return true;
      }
      single = false;
    } else {
      if (!single && !listed) {
        if (!r.Element(T::Get(m))) return false;
        single = true;
        return true;
      }
      if (!listed) {
        // The second occurrence moves the first into the list.
        list.push_back(T::Get(m));
        listed = true;
        single = false;
      }
    }
    // The new entry is read in place and taken off again if the read fails, so the list does not
    // end in a half-filled element.
    list.emplace_back();
    if (!r.Element(list.back())) {
      list.pop_back();
      return false;
    }
    listed = true;
    return true;
  }

  // Copies an element's record when `from` has it; a repeatable element
  // also its list.
  template <C::EIE ie>
  static void Copy(C& to, const C& from) {
    using T = STraits<ie>;
    C& source = const_cast<C&>(from);
    if constexpr (T::kForm == EForm::Repeated) {
      if (from.m_abPresent[T::kListFlag]) T::List(to) = T::List(source);
    }
    if constexpr (T::kForm != EForm::Flag) {
      if (from.m_abPresent[ie]) T::Get(to) = T::Get(source);
    }
  }

  // One row per element, at the index of its enumerator. The measure and write members point to
  // two instantiations of the same Emit, so a measured length and a written one come from the same
  // steps.
  struct SEntry {
    uint16_t type;
    bool named;
    const char* name;
    bool (*measure)(C&, CLegacyMeasure&);
    bool (*write)(C&, CLegacyWriter&);
    bool (*read)(C&, CLegacyReader&);  // none: kept as an unknown element
    void (*copy)(C&, const C&);
  };

  template <C::EIE ie>
  static constexpr SEntry MakeEntry(const char* name, bool named) {
    using T = STraits<ie>;
    return SEntry{T::kType,
                  named,
                  name,
                  &Emit<ie, CLegacyMeasure>,
                  &Emit<ie, CLegacyWriter>,
                  T::kForm == EForm::WriteOnly ? nullptr : &Read<ie>,
                  &Copy<ie>};
  }

  static const SEntry kEntries[C::kElementCount];

  // Element index by type number, -1 for the types without a record.
  struct SIndex {
    int16_t byType[C::kHighestElementType + 1];
  };
  static constexpr SIndex MakeIndex();
  static const SIndex kIndex;

  // The elements to visit in one pass, as bits in write order: the flags of
  // the elements, with the list flags and the older versions that the
  // present newer ones bring in.
  static constexpr int kPassWords = (C::kWrittenElementCount + 63) / 64;
  static constexpr int kPassChunks = (C::kWrittenElementCount + 15) / 16;
  // Flags are read sixteen at a time; the last chunk reaches into flags
  // after the written elements, which are masked off.
  static_assert(C::kPresenceFlagCount >= kPassChunks * 16);

  // Builds the set of elements to visit: it packs the flag bytes into bits, cuts off what lies
  // behind the written elements and then adds bits for lists and derived versions. The list flags
  // are read from the message directly, as they need not lie in the written range.
  static void PassMask(const C& m, uint64_t (&mask)[kPassWords]) {
    for (uint64_t& word : mask) word = 0;
    for (int chunk = 0; chunk < kPassChunks; ++chunk) {
      uint64_t bits = 0;
      for (int half = 0; half < 2; ++half) {
        uint64_t eight;
        // Loads eight flags as one number. The multiplication below relies on flag bytes of 0 or 1
        // and on a little-endian machine, where the first flag is the lowest byte. With flags 0
        // and 2 set the number is 0x10001, and the top byte of the product is 5, which is bits 0
        // and 2.
        std::memcpy(&eight, m.m_abPresent + chunk * 16 + half * 8, sizeof(eight));
        // Gathers the low bit of each of the eight flag bytes into one byte.
        bits |= ((eight * 0x0102040810204080ull) >> 56) << (half * 8);
      }
      // Four chunks fill a word: chunk 5 goes to word 1, shifted by 16, which is where elements 80
      // to 95 belong.
      mask[chunk / 4] |= bits << (chunk % 4 * 16);
    }
    // Without this test a count that is a multiple of 64 would give a mask of 0 and wipe the last
    // word. With 200 elements, for example, the remainder is 8 and the last word keeps its low 8
    // bits.
    if (C::kWrittenElementCount % 64 != 0) {
      mask[kPassWords - 1] &= (uint64_t{1} << (C::kWrittenElementCount % 64)) - 1;
    }
    auto has = [&mask](C::EIE element) { return (mask[element / 64] >> (element % 64)) & 1; };
    auto add = [&mask](C::EIE element, uint64_t present) { mask[element / 64] |= present << (element % 64); };
    add(C::ieUsernameV1, m.m_abPresent[C::ieUsernameV1List]);
    add(C::ieUserInfoV2, m.m_abPresent[C::ieUserInfoV2List]);
    add(C::ieContactGroupV1, m.m_abPresent[C::ieContactGroupV1List]);
    add(C::ieSmsCarrierExcludeV1, m.m_abPresent[C::ieSmsCarrierExcludeV1List]);
    add(C::ieEmailAddressV1, has(C::ieEmailAddressV2));
    add(C::ieUserstatusV1, has(C::ieUserstatusV2));
    add(C::ieSearchInfoV1, has(C::ieSearchInfoV2));
    // The order matters: SourceV3 first brings in SourceV2, whose bit then brings in SourceV1.
    // Reversed, a message with SourceV3 alone would go out without SourceV1. The balance versions
    // below form the same kind of chain.
    add(C::ieSourceV2, has(C::ieSourceV3));
    add(C::ieSourceV1, has(C::ieSourceV2));
    add(C::ieBalanceV3, has(C::ieBalanceV4));
    add(C::ieBalanceV2, has(C::ieBalanceV3));
    add(C::ieQueuedMessageV1, has(C::ieQueuedMessageV2));
    add(C::ieSmsBillingStatisticsInfoV1, has(C::ieSmsBillingStatisticsInfoV2));
    add(C::ieContactAttributesV1, has(C::ieContactAttributesV2));
    add(C::ieAccountStatusV1, has(C::ieAccountStatusV2));
    add(C::ieConnectionTypeV1, has(C::ieConnectionTypeV2));
  }

  // One pass of the encoder over the message, measuring or writing: every
  // present element in write order, the kept unknown elements and
  // EndOfMessage.
  template <class S>
  static bool EmitElements(C& m, S& s, bool (*SEntry::*operation)(C&, S&)) {
    uint64_t mask[kPassWords];
    // The mask is taken once, before anything is written. Flags that Target sets during the pass
    // therefore cannot change which elements this pass visits.
    PassMask(m, mask);
    // A message carries a handful of some two hundred elements: only the
    // set bits are visited.
    for (int word = 0; word < kPassWords; ++word) {
      // Each step clears the lowest set bit: for the bits 10100 the elements 2 and 4 are visited
      // in turn. The loop condition also keeps zero away from __builtin_ctzll, whose result is
      // undefined for it.
      for (uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
        const int i = word * 64 + __builtin_ctzll(bits);
        if (!(kEntries[i].*operation)(m, s)) return false;
      }
    }
    // Unknown elements go behind the known ones, so a message that is decoded and encoded again
    // can carry them in another place than it came with.
    for (const IEUnknown& element : m.m_lstUnknownIEs) {
      if (!s.Unknown(element)) return false;
    }
    return s.Flag(C::kTypeEndOfMessage);
  }

  // Writes the whole message behind `offset`; the writer's error on failure.
  static uint32_t Write(C& m, uint32_t offset, bool enciphered) {
    // The flags byte needs at least one byte behind the prefix. The test also keeps the memset
    // below inside the buffer.
    if (offset >= m.m_uiBufferSize) return LegacyCodec::kNoRoom;
    // Only the prefix needs zeros: every byte after it up to the encoded
    // length is written.
    std::memset(m.m_pucBuffer.get(), 0, offset);
    CLegacyWriter writer(m.m_pucBuffer.get(), m.m_uiBufferSize, offset);
    const bool written = writer.FlagsByte(enciphered ? 1 : 0) && EmitElements<CLegacyWriter>(m, writer, &SEntry::write);
    // Kept for a failed write too, while m_uiEncodedLength changes only on success.
    m.m_usPosition = static_cast<uint16_t>(writer.Position());
    if (!written) return writer.error;
    m.m_uiEncodedLength = writer.Position();
    return 0;
  }

  // HeaderV1 is stored in m_tHeader, like HeaderV2. The newer header wins in either order: if it
  // came first this one is read past and dropped, and if it comes later its read overwrites what
  // is stored here.
  static bool ReadHeaderV1(C& m, CLegacyReader& r) {
    if (m.m_abPresent[C::ieHeaderV2]) {
      // A newer header is already there: read and drop.
      IEHeaderV1 dropped;
      return r.Element(dropped);
    }
    if (!r.Element(static_cast<IEHeaderV1&>(m.m_tHeader))) return false;
    m.m_tHeader.P2PMessage = false;
    m.m_abPresent[C::ieHeaderV2] = true;
    return true;
  }

  static void FillAfterDecode(C& m);
};

using P = CVoipSignalingMessageV2Private;
using C = CVoipSignalingMessageV2;

// ---- Traits of every element, from the element list ----

#define ZORV_TRAITS_COMMON(type, name, form, record) \
  static constexpr uint16_t kType = type;            \
  static constexpr EForm kForm = EForm::form;        \
  using Record = record;

#define ZORV_TRAITS_Header(type, name, record)                       \
  template <>                                                        \
  struct P::STraits<C::ie##name> {                                   \
    ZORV_TRAITS_COMMON(type, name, Header, record)                   \
    static Record& Get(C& m) { return m.m_tHeader; }                 \
  };
#define ZORV_TRAITS_PLAIN(type, name, form, record)                  \
  template <>                                                        \
  struct P::STraits<C::ie##name> {                                   \
    ZORV_TRAITS_COMMON(type, name, form, record)                     \
    static Record& Get(C& m) { return m.m_t##name; }                 \
  };
#define ZORV_TRAITS_Record(type, name, record) ZORV_TRAITS_PLAIN(type, name, Record, record)
#define ZORV_TRAITS_WriteOnly(type, name, record) ZORV_TRAITS_PLAIN(type, name, WriteOnly, record)
#define ZORV_TRAITS_ReadOnly(type, name, record) ZORV_TRAITS_PLAIN(type, name, ReadOnly, record)
#define ZORV_TRAITS_SingleString(type, name, record) ZORV_TRAITS_PLAIN(type, name, SingleString, record)
#define ZORV_TRAITS_SingleUInt(type, name, record) ZORV_TRAITS_PLAIN(type, name, SingleUInt, record)
#define ZORV_TRAITS_Flag(type, name, record)                         \
  template <>                                                        \
  struct P::STraits<C::ie##name> {                                   \
    static constexpr uint16_t kType = type;                          \
    static constexpr EForm kForm = EForm::Flag;                      \
  };
// A repeated element X needs the flag ieXList and the vector m_lstX beside ieX and m_tX. The list
// flag is a separate enumerator, so record and list can be marked independently.
#define ZORV_TRAITS_Repeated(type, name, record)                     \
  template <>                                                        \
  struct P::STraits<C::ie##name> {                                   \
    ZORV_TRAITS_COMMON(type, name, Repeated, record)                 \
    static constexpr C::EIE kListFlag = C::ie##name##List;           \
    static Record& Get(C& m) { return m.m_t##name; }                 \
    static std::vector<Record>& List(C& m) { return m.m_lst##name; } \
  };
#define ZORV_TRAITS(type, name, form, record, named) ZORV_TRAITS_##form(type, name, record)
ZORV_LEGACY_ELEMENTS(ZORV_TRAITS)
#undef ZORV_TRAITS

// ---- Older versions derived by the encoder ----

#define ZORV_OUTGOING(Older)             \
  template <>                            \
  struct P::SOutgoing<C::ie##Older> {    \
    template <class S>                   \
    static auto& Get(C& m, S&);          \
  };                                     \
  template <class S>                     \
  auto& P::SOutgoing<C::ie##Older>::Get(C& m, S&)

ZORV_OUTGOING(EmailAddressV1) {
  // Without the newer version the element goes out as it was set. With it, an EmailAddressV1 that
  // was set as well is overridden, so the two versions cannot disagree on the wire.
  if (!m.m_abPresent[C::ieEmailAddressV2]) return m.m_tEmailAddressV1;
  IEEmailAddressV1& older = Target<S>(m, C::ieEmailAddressV1, m.m_tEmailAddressV1, m.m_scratch.derived.EmailAddressV1);
  older.emailaddress = m.m_tEmailAddressV2.emailaddress;
  return older;
}

ZORV_OUTGOING(UserstatusV1) {
  if (!m.m_abPresent[C::ieUserstatusV2]) return m.m_tUserstatusV1;
  IEUserStatusV1& older = Target<S>(m, C::ieUserstatusV1, m.m_tUserstatusV1, m.m_scratch.derived.UserstatusV1);
  older.status = m.m_tUserstatusV2.status;
  return older;
}

ZORV_OUTGOING(SearchInfoV1) {
  if (!m.m_abPresent[C::ieSearchInfoV2]) return m.m_tSearchInfoV1;
  IESearchInfoV1& older = Target<S>(m, C::ieSearchInfoV1, m.m_tSearchInfoV1, m.m_scratch.derived.SearchInfoV1);
  older.searchstring = m.m_tSearchInfoV2.searchstring;
  return older;
}

ZORV_OUTGOING(SourceV2) {
  if (!m.m_abPresent[C::ieSourceV3]) return m.m_tSourceV2;
  IESourceV2& older = Target<S>(m, C::ieSourceV2, m.m_tSourceV2, m.m_scratch.derived.SourceV2);
  older = static_cast<const IESourceV2&>(m.m_tSourceV3);
  return older;
}

ZORV_OUTGOING(SourceV1) {
  // SourceV2 was derived at its own place when SourceV3 is present.
  const bool fromV3 = m.m_abPresent[C::ieSourceV3];
  if (!fromV3 && !m.m_abPresent[C::ieSourceV2]) return m.m_tSourceV1;
  // The measure put the derived SourceV2 into the scratch record, the writer into the message.
  // Each pass reads it where it left it, so SourceV2 has to stay ahead of SourceV1 in the write
  // order.
  const IESourceV2& newer = (fromV3 && !S::kWrites) ? m.m_scratch.derived.SourceV2 : m.m_tSourceV2;
  IESourceV1& older = Target<S>(m, C::ieSourceV1, m.m_tSourceV1, m.m_scratch.derived.SourceV1);
  older = static_cast<const IESourceV1&>(newer);
  return older;
}

ZORV_OUTGOING(BalanceV3) {
  if (!m.m_abPresent[C::ieBalanceV4]) return m.m_tBalanceV3;
  IEBalanceV3& older = Target<S>(m, C::ieBalanceV3, m.m_tBalanceV3, m.m_scratch.derived.BalanceV3);
  static_cast<IEBalanceV2&>(older) = static_cast<const IEBalanceV2&>(m.m_tBalanceV4);
  older.expirydate = SLegacyDate{0, 0, 0};
  older.daysleft = -1;
  return older;
}

ZORV_OUTGOING(BalanceV2) {
  const bool fromV4 = m.m_abPresent[C::ieBalanceV4];
  if (!fromV4 && !m.m_abPresent[C::ieBalanceV3]) return m.m_tBalanceV2;
  // As with SourceV1, the intermediate version is taken from where this pass put it, so BalanceV3
  // must be visited before BalanceV2.
  const IEBalanceV3& newer = (fromV4 && !S::kWrites) ? m.m_scratch.derived.BalanceV3 : m.m_tBalanceV3;
  IEBalanceV2& older = Target<S>(m, C::ieBalanceV2, m.m_tBalanceV2, m.m_scratch.derived.BalanceV2);
  older = static_cast<const IEBalanceV2&>(newer);
  return older;
}

ZORV_OUTGOING(QueuedMessageV1) {
  if (!m.m_abPresent[C::ieQueuedMessageV2]) return m.m_tQueuedMessageV1;
  IEQueuedMessageV1& older = Target<S>(m, C::ieQueuedMessageV1, m.m_tQueuedMessageV1,
                                       m.m_scratch.derived.QueuedMessageV1);
  older = static_cast<const IEQueuedMessageV1&>(m.m_tQueuedMessageV2);
  return older;
}

ZORV_OUTGOING(SmsBillingStatisticsInfoV1) {
  if (!m.m_abPresent[C::ieSmsBillingStatisticsInfoV2]) return m.m_tSmsBillingStatisticsInfoV1;
  IESmsBillingStatisticsInfoV1& older = Target<S>(m, C::ieSmsBillingStatisticsInfoV1, m.m_tSmsBillingStatisticsInfoV1,
                                                  m.m_scratch.derived.SmsBillingStatisticsInfoV1);
  older = static_cast<const IESmsBillingStatisticsInfoV1&>(m.m_tSmsBillingStatisticsInfoV2);
  return older;
}

ZORV_OUTGOING(ContactAttributesV1) {
  if (!m.m_abPresent[C::ieContactAttributesV2]) return m.m_tContactAttributesV1;
  IEContactAttributesV1& older = Target<S>(m, C::ieContactAttributesV1, m.m_tContactAttributesV1,
                                           m.m_scratch.derived.ContactAttributesV1);
  const IEContactAttributesV2& newer = m.m_tContactAttributesV2;
  older.uiNrOfGroups = newer.uiNrOfGroups;
  // The older version has one total only: counts of 1, 2, 3, 4 and 5 go out as 15, and how they
  // were divided is lost.
  older.uiNrOfContacts = newer.uiNrOfUnknownContacts + newer.uiNrOfKelvaroContacts +
                         newer.uiNrOfDirectNumberContacts + newer.uiNrOfOutlookContacts + newer.uiNrOfPellaroContacts;
  return older;
}

ZORV_OUTGOING(AccountStatusV1) {
  if (!m.m_abPresent[C::ieAccountStatusV2]) return m.m_tAccountStatusV1;
  IEAccountStatusV1& older = Target<S>(m, C::ieAccountStatusV1, m.m_tAccountStatusV1, m.m_scratch.derived.AccountStatusV1);
  older.status = m.m_tAccountStatusV2.status;
  return older;
}

ZORV_OUTGOING(ConnectionTypeV1) {
  if (!m.m_abPresent[C::ieConnectionTypeV2]) return m.m_tConnectionTypeV1;
  IEConnectionTypeV1& older = Target<S>(m, C::ieConnectionTypeV1, m.m_tConnectionTypeV1,
                                        m.m_scratch.derived.ConnectionTypeV1);
  older.eConnectionType = m.m_tConnectionTypeV2.eConnectionType;
  return older;
}

#undef ZORV_OUTGOING

// ---- Older versions that travel right after their newer version ----

#define ZORV_AFTER_WRITE(Newer)           \
  template <>                             \
  struct P::SAfterWrite<C::ie##Newer> {   \
    template <class S>                    \
    static bool Write(C& m, S& s);        \
  };                                      \
  template <class S>                      \
  bool P::SAfterWrite<C::ie##Newer>::Write(C& m, S& s)

// HeaderV1 is the header without P2PMessage, always beside it.
ZORV_AFTER_WRITE(HeaderV2) {
  return s.Element(C::kTypeHeaderV1, static_cast<IEHeaderV1&>(m.m_tHeader));
}

ZORV_AFTER_WRITE(MediaInfoV2) {
  IEMediaInfoV1& older = Target<S>(m, C::ieMediaInfoV1, m.m_tMediaInfoV1, m.m_scratch.derived.MediaInfoV1);
  older = static_cast<const IEMediaInfoV1&>(m.m_tMediaInfoV2);
  return s.Element(STraits<C::ieMediaInfoV1>::kType, older);
}

// ChargeInfoV1 also has a place of its own before ChargeInfoV2, so a message
// with both carries it twice: as it was, then as this copy.
ZORV_AFTER_WRITE(ChargeInfoV2) {
  // When writing, Target marks ChargeInfoV1 present during the pass. Encode depends on knowing
  // this: it restores the flag before it writes a second time.
  IEChargeInfoV1& older = Target<S>(m, C::ieChargeInfoV1, m.m_tChargeInfoV1, m.m_scratch.derived.ChargeInfoV1);
  older = static_cast<const IEChargeInfoV1&>(m.m_tChargeInfoV2);
  return s.Element(STraits<C::ieChargeInfoV1>::kType, older);
}

ZORV_AFTER_WRITE(ClientStatsV2) {
  IEClientStatsV1& older = Target<S>(m, C::ieClientStatsV1, m.m_tClientStatsV1, m.m_scratch.derived.ClientStatsV1);
  older = static_cast<const IEClientStatsV1&>(m.m_tClientStatsV2);
  return s.Element(STraits<C::ieClientStatsV1>::kType, older);
}

#undef ZORV_AFTER_WRITE

// ---- Newer versions filled while reading an older one ----

#define ZORV_AFTER_READ(Older) \
  template <>                  \
  void P::SAfterRead<C::ie##Older>::Fill(C& m)

ZORV_AFTER_READ(EmailAddressV1) {
  // A newer version that was read before is left alone. One that comes later overwrites this
  // fill-in, so the newer version wins in either order.
  if (m.m_abPresent[C::ieEmailAddressV2]) return;
  m.m_tEmailAddressV2.emailaddress = m.m_tEmailAddressV1.emailaddress;
  m.m_abPresent[C::ieEmailAddressV2] = true;
}

ZORV_AFTER_READ(MediaInfoV1) {
  if (m.m_abPresent[C::ieMediaInfoV2]) return;
  static_cast<IEMediaInfoV1&>(m.m_tMediaInfoV2) = m.m_tMediaInfoV1;
  m.m_tMediaInfoV2.tMediaEncapsulation = SMediaEncapsulation{true, false, false, false};
  m.m_abPresent[C::ieMediaInfoV2] = true;
}

ZORV_AFTER_READ(ClientStatsV1) {
  if (m.m_abPresent[C::ieClientStatsV2]) return;
  // Starts from a fresh record, so that fields the older version lacks do not keep values from an
  // earlier message; Clear does not reset this record.
  IEClientStatsV2 filled;
  static_cast<IEClientStatsV1&>(filled) = m.m_tClientStatsV1;
  m.m_tClientStatsV2 = filled;
  m.m_abPresent[C::ieClientStatsV2] = true;
}

ZORV_AFTER_READ(SmsBillingStatisticsInfoV1) {
  if (m.m_abPresent[C::ieSmsBillingStatisticsInfoV2]) return;
  static_cast<IESmsBillingStatisticsInfoV1&>(m.m_tSmsBillingStatisticsInfoV2) = m.m_tSmsBillingStatisticsInfoV1;
  m.m_tSmsBillingStatisticsInfoV2.eRuleId = static_cast<uint32_t>(-1);
  m.m_abPresent[C::ieSmsBillingStatisticsInfoV2] = true;
}

ZORV_AFTER_READ(ContactAttributesV1) {
  if (m.m_abPresent[C::ieContactAttributesV2]) return;
  IEContactAttributesV2 filled;
  filled.uiNrOfGroups = m.m_tContactAttributesV1.uiNrOfGroups;
  filled.uiNrOfUnknownContacts = m.m_tContactAttributesV1.uiNrOfContacts;
  m.m_tContactAttributesV2 = filled;
  m.m_abPresent[C::ieContactAttributesV2] = true;
}

ZORV_AFTER_READ(AccountStatusV1) {
  if (m.m_abPresent[C::ieAccountStatusV2]) return;
  m.m_tAccountStatusV2.status = m.m_tAccountStatusV1.status;
  m.m_tAccountStatusV2.reason = 0;
  m.m_abPresent[C::ieAccountStatusV2] = true;
}

ZORV_AFTER_READ(ConnectionTypeV1) {
  if (m.m_abPresent[C::ieConnectionTypeV2]) return;
  m.m_tConnectionTypeV2.eConnectionType = m.m_tConnectionTypeV1.eConnectionType;
  m.m_tConnectionTypeV2.sConnectionType =
      GetConnectionTypeText(static_cast<int32_t>(m.m_tConnectionTypeV1.eConnectionType));
  m.m_abPresent[C::ieConnectionTypeV2] = true;
}

#undef ZORV_AFTER_READ

// ---- The element table ----

const P::SEntry P::kEntries[C::kElementCount] = {
#define ZORV_ENTRY(type, name, form, record, named) MakeEntry<C::ie##name>(#name, named),
    ZORV_LEGACY_ELEMENTS(ZORV_ENTRY)
#undef ZORV_ENTRY
};

// Runs through the element list with a counter. An element's position in the list is its row in
// kEntries, since both expand the same list, and it must also equal the enumerator, by which
// EmitElements finds the row. Row 0 is valid, hence -1 for unused types.
constexpr P::SIndex P::MakeIndex() {
  SIndex index{};
  for (auto& slot : index.byType) slot = -1;
  int i = 0;
#define ZORV_INDEX(type, name, form, record, named) index.byType[type] = static_cast<int16_t>(i++);
  ZORV_LEGACY_ELEMENTS(ZORV_INDEX)
#undef ZORV_INDEX
  return index;
}

const P::SIndex P::kIndex = P::MakeIndex();

// ---- Post-decode fill-ins ----

void P::FillAfterDecode(C& m) {
  // Decode calls this after its mandatory check, so versions filled in here cannot satisfy that
  // check. The fill-ins of SAfterRead differ: they are made while reading.
  bool* present = m.m_abPresent;
  if (!present[C::ieSourceV3]) {
    if (present[C::ieSourceV2]) {
      static_cast<IESourceV2&>(m.m_tSourceV3) = m.m_tSourceV2;
      m.m_tSourceV3.bDummySource = false;
      present[C::ieSourceV3] = true;
    } else if (present[C::ieSourceV1]) {
      static_cast<IESourceV1&>(m.m_tSourceV3) = m.m_tSourceV1;
      m.m_tSourceV3.Country = 0;
      m.m_tSourceV3.bDummySource = false;
      present[C::ieSourceV3] = true;
    }
  }
  if (!present[C::ieUserstatusV2] && present[C::ieUserstatusV1]) {
    m.m_tUserstatusV2.status = m.m_tUserstatusV1.status;
    m.m_tUserstatusV2.silent = false;
    present[C::ieUserstatusV2] = true;
  }
  // BalanceV2 is raised to BalanceV3 first, and the next step raises that to BalanceV4. A message
  // with only BalanceV2 thus ends with three versions present; in the reverse order it would stop
  // at BalanceV3.
  if (!present[C::ieBalanceV3] && present[C::ieBalanceV2]) {
    static_cast<IEBalanceV2&>(m.m_tBalanceV3) = m.m_tBalanceV2;
    m.m_tBalanceV3.currency.clear();
    m.m_tBalanceV3.expirydate = SLegacyDate{0, 0, 0};
    m.m_tBalanceV3.daysleft = -1;
    present[C::ieBalanceV3] = true;
  }
  if (!present[C::ieBalanceV4] && present[C::ieBalanceV3]) {
    static_cast<IEBalanceV2&>(m.m_tBalanceV4) = static_cast<const IEBalanceV2&>(m.m_tBalanceV3);
    m.m_tBalanceV4.currency.clear();
    present[C::ieBalanceV4] = true;
  }
  if (!present[C::ieSearchInfoV2] && present[C::ieSearchInfoV1]) {
    IESearchInfoV2 filled;
    filled.searchstring = m.m_tSearchInfoV1.searchstring;
    filled.maxage = -1;
    m.m_tSearchInfoV2 = std::move(filled);
    present[C::ieSearchInfoV2] = true;
  }
  if (!present[C::ieQueuedMessageV2] && present[C::ieQueuedMessageV1]) {
    static_cast<IEQueuedMessageV1&>(m.m_tQueuedMessageV2) = m.m_tQueuedMessageV1;
    m.m_tQueuedMessageV2.sender.clear();
    present[C::ieQueuedMessageV2] = true;
  }
}

// ---- The message ----

CVoipSignalingMessageV2::CVoipSignalingMessageV2(uint32_t initialBufferSize) {
  if (initialBufferSize != 0) {
    m_pucBuffer = std::make_unique<uint8_t[]>(initialBufferSize);
    m_uiBufferSize = initialBufferSize;
  }
  Init();
}

CVoipSignalingMessageV2::CVoipSignalingMessageV2(const CVoipSignalingMessageV2& other) {
  // Init gives the single-value records their types before the assignment, which copies only
  // records that the other message marks present. The buffer is not copied; the new message gets
  // one of its own at its first Encode.
  Init();
  *this = other;
}

CVoipSignalingMessageV2::~CVoipSignalingMessageV2() = default;

CVoipSignalingMessageV2& CVoipSignalingMessageV2::operator=(const CVoipSignalingMessageV2& other) {
  // Clearing first would empty a source that is this message.
  if (&other == this) return *this;
  Clear();
  for (const P::SEntry& entry : P::kEntries) entry.copy(*this, other);
  m_lstUnknownIEs = other.m_lstUnknownIEs;
  std::memcpy(m_abPresent, other.m_abPresent, sizeof(m_abPresent));
  return *this;
}

// Called by both constructors. It does what Clear does not repeat: it gives the single-value
// records the wire type that Emit later reads from them.
void CVoipSignalingMessageV2::Init() {
  m_tBinaryDataV1.Data.clear();
  m_tNgAdditionalCallControlVoipBearerMessageV1.Data.clear();
  m_tNgErrorServerMessage.Data.clear();
#define ZORV_INIT_SingleString(type, name) m_t##name = IESingleString(type);
#define ZORV_INIT_SingleUInt(type, name) m_t##name = IESingleUInt(type);
#define ZORV_INIT_Header(type, name)
#define ZORV_INIT_Record(type, name)
#define ZORV_INIT_WriteOnly(type, name)
#define ZORV_INIT_ReadOnly(type, name)
#define ZORV_INIT_Flag(type, name)
#define ZORV_INIT_Repeated(type, name)
#define ZORV_INIT(type, name, form, record, named) ZORV_INIT_##form(type, name)
  ZORV_LEGACY_ELEMENTS(ZORV_INIT)
#undef ZORV_INIT
  Clear();
}

// Makes the message empty for reuse. Apart from those named here, the records keep their old
// values and only the cleared flags make them absent, so a record may be used only when its flag
// is set. The buffer and the error code stay as they are.
void CVoipSignalingMessageV2::Clear() {
  m_tHeader.version = 1;
  m_tHeader.sessionid = 0;
  m_tHeader.sequencenr = 0;
  m_tHeader.messagetype = mtInvalid;
  m_tHeader.P2PMessage = false;
  std::memset(m_abPresent, 0, sizeof(m_abPresent));
  m_tResultV1.errorcode = 0;
  m_tResultV1.info.clear();
  m_tSourceV3.bDummySource = false;
  m_tCallerIdV2.bDoNotModifyCallerId = false;
  // The vectors must be emptied and not just unflagged, since ReadRepeated appends to them.
  m_lstUsernameV1.clear();
  m_lstUserInfoV2.clear();
  m_lstContactGroupV1.clear();
  m_lstSmsCarrierExcludeV1.clear();
  m_lstUnknownIEs.clear();
}

uint32_t CVoipSignalingMessageV2::GetEncodedLength() const {
  // The measure changes no element, only the scratch records.
  CLegacyMeasure measure;
  measure.total = 1;  // the flags byte
  P::EmitElements<CLegacyMeasure>(const_cast<CVoipSignalingMessageV2&>(*this), measure, &P::SEntry::measure);
  // The total is 64 bits wide and is capped rather than wrapped, so an enormous message cannot
  // appear as a short one.
  return static_cast<uint32_t>(std::min<uint64_t>(measure.total, UINT32_MAX));
}

bool CVoipSignalingMessageV2::Encode(uint32_t checkKind, uint32_t offset, bool enciphered) {
  m_abPresent[ieHeaderV2] = true;
  m_tHeader.version = 1;
  if (!CheckMandatoryIEs(true, checkKind)) return false;

  // Most messages fit the buffer of an earlier encode: they are written at
  // once, and the length is what was written. Only a message without a
  // buffer, or one that does not fit, is measured first.
  const bool chargeInfoV1 = m_abPresent[ieChargeInfoV1];
  if (m_pucBuffer && offset < LegacyCodec::kMaxPosition) {
    const uint32_t error = P::Write(*this, offset, enciphered);
    if (error == 0) return true;
    if (error != errNoRoom) {
      m_uiErrorCode = error;
      return false;
    }
    // The attempt wrote ChargeInfoV1 beside ChargeInfoV2 and marked it
    // present; the message is written again as it came.
    m_abPresent[ieChargeInfoV1] = chargeInfoV1;
  }

  const uint32_t length = GetEncodedLength();
  if (length > kMaxMessageLength) {
    m_uiErrorCode = errMessageTooLong;
    return false;
  }
  // The flags byte must lie within the 16-bit positions; refused before any
  // allocation, however large the offset.
  if (offset >= LegacyCodec::kMaxPosition) {
    m_uiErrorCode = errNoRoom;
    return false;
  }
  const uint64_t needed = uint64_t{offset} + length;
  if (!m_pucBuffer) {
    // The first buffer has spare room, so later and somewhat longer messages can be written at the
    // first attempt. A message larger than the reserve gets exactly what it needs.
    const uint64_t size = std::max<uint64_t>(uint64_t{offset} + kFirstEncodeReserve, needed);
    m_pucBuffer = std::make_unique<uint8_t[]>(size);
    m_uiBufferSize = static_cast<uint32_t>(size);
  } else if (m_uiBufferSize < needed) {
    const uint64_t size = needed + kBufferGrowthReserve;
    m_pucBuffer.reset();
    m_pucBuffer = std::make_unique<uint8_t[]>(size);
    m_uiBufferSize = static_cast<uint32_t>(size);
  }
  const uint32_t error = P::Write(*this, offset, enciphered);
  if (error != 0) {
    m_uiErrorCode = error;
    return false;
  }
  return true;
}

bool CVoipSignalingMessageV2::Decode(const uint8_t* data, uint32_t length) {
  return Decode(kCheckConnectionServerSession, data, length, true);
}

// Reads elements until EndOfMessage or the end of the data; a missing EndOfMessage is accepted,
// and bytes after it are not looked at. On failure the elements read so far stay in the message.
bool CVoipSignalingMessageV2::Decode(uint32_t checkKind, const uint8_t* data, uint32_t length, bool strict) {
  Clear();
  m_usPosition = 1;
  // Positions are 16 bits: longer data is refused, never wrapped.
  if (length > LegacyCodec::kMaxPosition || (data == nullptr && length != 0)) {
    m_uiErrorCode = errReadPastEnd;
    return false;
  }
  // Starts behind the flags byte, whose value is not looked at. For empty data the start is 0, so
  // the loop is skipped and the mandatory check decides.
  CLegacyReader reader(data, length, std::min<uint32_t>(1, length));
  bool endOfMessage = false;
  auto stop = [&](uint32_t error) {
    m_uiErrorCode = error;
    m_usPosition = static_cast<uint16_t>(reader.position);
    return false;
  };
  while (reader.position < length && !endOfMessage) {
    if (!reader.Need(4)) return stop(errReadPastEnd);
    const uint16_t type = reader.Get16();
    const uint16_t declared = reader.Get16();
    // Must come before the dispatch: the branch for unknown elements copies `declared` bytes
    // without a further test.
    if (declared > reader.Remaining()) return stop(errReadPastEnd);
    const uint32_t bodyStart = reader.position;
    const int index = type <= kHighestElementType ? P::kIndex.byType[type] : -1;
    if (type == kTypeEndOfMessage) {
      endOfMessage = true;
    } else if (type == kTypeHeaderV1) {
      if (!P::ReadHeaderV1(*this, reader)) return stop(reader.error);
    } else if (index >= 0 && P::kEntries[index].read != nullptr) {
      if (!P::kEntries[index].read(*this, reader)) return stop(reader.error);
    } else {
      // Also reached by elements that have a row but no read operation. The body is kept as raw
      // bytes, and the encoder sends it again.
      IEUnknown& unknown = m_lstUnknownIEs.emplace_back();
      unknown.Identifier = type;
      unknown.Data.assign(reader.Here(), reader.Here() + declared);
      reader.Skip(declared);
    }
    // A body declared as 8 bytes of which the reader used 6 is refused in strict mode. Otherwise
    // reading goes on where the reader stopped, not at the declared end.
    if (strict && reader.position - bodyStart != declared) return stop(errLengthMismatch);
  }
  m_usPosition = static_cast<uint16_t>(reader.position);
  if (!CheckMandatoryIEs(false, checkKind)) return false;
  P::FillAfterDecode(*this);
  return true;
}

// Finds the header without decoding the message: the elements held here stay as they are, and only
// the position and possibly the error code change. HeaderV2 ends the search at once; HeaderV1 is
// kept as a fallback while the search goes on.
bool CVoipSignalingMessageV2::DecodeHeader(const uint8_t* data, uint32_t length, IEHeaderV2& header) {
  if (length > LegacyCodec::kMaxPosition || (data == nullptr && length != 0)) {
    m_uiErrorCode = errReadPastEnd;
    return false;
  }
  CLegacyReader reader(data, length, std::min<uint32_t>(1, length));
  bool found = false;
  auto finish = [&](bool result) {
    m_usPosition = static_cast<uint16_t>(reader.position);
    if (!result && reader.error != 0) m_uiErrorCode = reader.error;
    return result;
  };
  while (reader.position < length) {
    if (!reader.Need(4)) return finish(false);
    const uint16_t type = reader.Get16();
    const uint16_t declared = reader.Get16();
    if (declared > reader.Remaining()) return finish(false);
    if (type == P::STraits<ieHeaderV2>::kType) return finish(reader.Element(header));
    if (type == kTypeHeaderV1) {
      IEHeaderV1 older;
      if (!reader.Element(older)) return finish(false);
      static_cast<IEHeaderV1&>(header) = std::move(older);
      header.P2PMessage = false;
      found = true;
      continue;
    }
    reader.Skip(declared);
  }
  return finish(found);
}

// Appends without touching the single record, so even one name added here goes out through the
// list. The return value is true in every case.
bool CVoipSignalingMessageV2::AddUsername(const IEUsernameV1& value) {
  m_abPresent[ieUsernameV1List] = true;
  m_lstUsernameV1.push_back(value);
  return true;
}

bool CVoipSignalingMessageV2::AddUserInfo(const IEUserInfoV2& value) {
  m_abPresent[ieUserInfoV2List] = true;
  m_lstUserInfoV2.push_back(value);
  return true;
}

// ---- Date records ----

void CVoipSignalingMessageV2::SetLegacyDateFromCTime(SLegacyDate& date, int64_t time) {
  Zorv::Platform::SSystemTime local;
  // Time 0 counts as no date and is caught first; converted, it would become 1 January 1970 or the
  // day before, depending on the time zone. A failed conversion gives the same zero record.
  if (time == 0 || !Zorv::Platform::UnixTimeToLocalTime(time, local)) {
    date = SLegacyDate{0, 0, 0};
    return;
  }
  date = SLegacyDate{local.year, local.month, local.day};
}

void CVoipSignalingMessageV2::SetLegacyTimeFromCTime(SLegacyTime& value, int64_t time) {
  Zorv::Platform::SSystemTime local;
  if (time == 0 || !Zorv::Platform::UnixTimeToLocalTime(time, local)) {
    value = SLegacyTime{0, 0, 0};
    return;
  }
  value = SLegacyTime{local.hour, local.minute, local.second};
}

void CVoipSignalingMessageV2::SetLegacyDateTimeFromCTime(SLegacyDateTime& dateTime, int64_t time) {
  Zorv::Platform::SSystemTime local;
  // A single conversion supplies both halves; time 0 or a failed conversion gives six zeros.
  if (time == 0 || !Zorv::Platform::UnixTimeToLocalTime(time, local)) {
    dateTime = SLegacyDateTime{0, 0, 0, 0, 0, 0};
    return;
  }
  dateTime = SLegacyDateTime{local.year, local.month, local.day, local.hour, local.minute, local.second};
}

// The inverse of SetLegacyDateTimeFromCTime. The record names no time zone, so its parts are taken
// as local time, and the same record gives different moments on machines in different zones.
int64_t CVoipSignalingMessageV2::LegacyDateTimeToCTime(const SLegacyDateTime& dateTime) {
  Zorv::Platform::SSystemTime local;
  local.year = dateTime.year;
  local.month = dateTime.month;
  local.day = dateTime.day;
  local.hour = dateTime.hour;
  local.minute = dateTime.minute;
  local.second = dateTime.second;
  return Zorv::Platform::LocalTimeToUnixTime(local);
}
