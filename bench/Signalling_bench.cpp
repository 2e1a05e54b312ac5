// The legacy signalling message against Protocol Buffers: encode and decode
// of a call set-up (SessionStart as the client sends it to the servers) and
// of a contact list of 50 user records (Contact), with the same values in an
// equivalent protobuf schema (Signalling_bench.proto), and the heap
// allocations of each operation. Both sides encode into a buffer they keep
// and decode into a message object that is reused, as the client does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Signalling_bench.pb.h"
#include "bench/AllocationCounter.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;
namespace pb = zorv::bench::signalling;

// Bytes left free in front of the encoded message. Encode is given this start, and
// m_uiEncodedLength counts from the start of the buffer, so both the size reported and the bytes
// copied for decoding have to leave these 18 out.
constexpr uint32_t kOffset = 18;
constexpr int kContacts = 50;

// ---- The values, once for both sides ----

struct SContact {
  // Only the values that vary by contact go through this struct. The constant ones, such as
  // birthdate, country and time zone, are written out in both contact list fillers and have to be
  // changed in both to keep the comparison equal.
  std::string username;
  std::string displayname;
  std::string mobile;
  std::string office;
  std::string city;
  std::string email;
};

// The index is appended to the texts, so contact 7 gets "friend7" and "Friend Number 7", and being
// odd gets Amsterdam, while 0 gets Utrecht. From 10 on each numbered text is one character longer.
SContact Contact(int i) {
  const std::string n = std::to_string(i);
  return SContact{"friend" + n,         "Friend Number " + n,        "+3161234" + n,
                  "+3120765" + n,       i % 2 ? "Amsterdam" : "Utrecht", "friend" + n + "@example.org"};
}

void FillHeader(IEHeaderV2& header, C::EMessageType type) {
  header.sessionid = 0x1234;
  header.sequencenr = 42;
  header.messagetype = type;
  header.username = "jan.devries";
}

void FillHeader(pb::Header& header, C::EMessageType type) {
  header.set_version(1);
  header.set_session_id(0x1234);
  header.set_sequence_nr(42);
  header.set_message_type(type);
  header.set_username("jan.devries");
}

// Shares its name with the protobuf filler below. The function pointer type that LegacyEncode and
// LegacyDecode take selects this overload.
void FillCallSetup(C& message) {
  FillHeader(message.m_tHeader, C::mtSessionStart);
  message.m_tDestinationV1 = IEDestinationV1{C::ptPSTN, "+31201234567"};
  IESourceV3& source = message.m_tSourceV3;
  source.eType = C::ptClient;
  source.sSource = "jan.devries";
  source.Country = 528;
  IEMediaInfoV2& media = message.m_tMediaInfoV2;
  media.eInternetConnectionType = C::natPortRestrictedCone;
  media.tPrivateAddress = SLegacyEndpoint{0x0A00000A, 5004};
  media.tPublicAddress = SLegacyEndpoint{0x0A000059, 40004};
  media.ePublicPortInfoType = C::ppiKnown;
  media.uiNrOfPublicPorts = 1;
  media.uiStreamId = 7;
  media.tCodecs.ValidCodecs = 3;
  media.tCodecs.Codecs = {54, 16, 1, 0, 0};
  media.Encryption = true;
  media.tMediaEncapsulation.bZorvCustom1 = true;
  message.m_tCallIdV1 = IECallIdV1{true, 77001};
  message.m_tDateTimeV1.datetime = SLegacyDateTime{2024, 5, 17, 10, 30, 5};
  // Both endpoints are copied from the media element, so these lines have to stay below the ones
  // that fill it.
  message.m_tPublicAddressV1.address = media.tPublicAddress;
  message.m_tPrivateAddressV1.address = media.tPrivateAddress;
  message.m_tProductInfoV1 = IEProductInfoV1{3, 1};
  // Assigning a member above does not mark its element, so each of the eight is marked here. An
  // element added to this message needs both its values and an entry in this list. The header is
  // filled without one.
  for (C::EIE element : {C::ieDestinationV1, C::ieSourceV3, C::ieMediaInfoV2, C::ieCallIdV1, C::ieDateTimeV1,
                         C::iePublicAddressV1, C::iePrivateAddressV1, C::ieProductInfoV1}) {
    message.SetPresent(element);
  }
}

void FillEndpoint(pb::Endpoint& endpoint, uint32_t address, uint32_t port) {
  endpoint.set_address(address);
  endpoint.set_port(port);
}

void FillCallSetup(pb::CallSetup& message) {
  // Calling a mutable_ accessor creates the submessage and marks it as set, which is why this
  // filler has no counterpart to the SetPresent loop.
  FillHeader(*message.mutable_header(), C::mtSessionStart);
  message.mutable_destination()->set_type(C::ptPSTN);
  message.mutable_destination()->set_destination("+31201234567");
  pb::Source& source = *message.mutable_source();
  source.set_type(C::ptClient);
  source.set_source("jan.devries");
  source.set_country(528);
  pb::MediaInfo& media = *message.mutable_media_info();
  media.set_internet_connection_type(C::natPortRestrictedCone);
  FillEndpoint(*media.mutable_private_address(), 0x0A00000A, 5004);
  FillEndpoint(*media.mutable_public_address(), 0x0A000059, 40004);
  media.set_public_port_info_type(C::ppiKnown);
  media.set_nr_of_public_ports(1);
  media.set_stream_id(7);
  media.set_valid_codecs(3);
  // The two trailing zeros are added as well, so the repeated field carries five entries, as many
  // as the legacy codec list is given.
  for (int codec : {54, 16, 1, 0, 0}) media.add_codecs(codec);
  media.set_encryption(true);
  media.set_zorv_custom1(true);
  message.mutable_call_id()->set_initiator(true);
  message.mutable_call_id()->set_call_id(77001);
  pb::DateTime& dateTime = *message.mutable_date_time();
  dateTime.set_year(2024);
  dateTime.set_month(5);
  dateTime.set_day(17);
  dateTime.set_hour(10);
  dateTime.set_minute(30);
  dateTime.set_second(5);
  // The legacy filler copies these from its media element. Here the numbers are repeated, so a
  // changed endpoint must be edited in both places.
  FillEndpoint(*message.mutable_public_address(), 0x0A000059, 40004);
  FillEndpoint(*message.mutable_private_address(), 0x0A00000A, 5004);
  message.mutable_product_info()->set_product(3);
  message.mutable_product_info()->set_brand(1);
}

void FillContactList(C& message) {
  FillHeader(message.m_tHeader, C::mtContact);
  for (int i = 0; i < kContacts; ++i) {
    const SContact contact = Contact(i);
    // A fresh record each round, so phone slots not set below keep their initial state and nothing
    // carries over from the previous contact.
    IEUserInfoV2 user;
    user.type = C::ctKelvaro;
    user.username = contact.username;
    user.displayname = contact.displayname;
    user.status = C::usOnline;
    user.phonenrtype[0] = C::pntMobile;
    user.phonenr[0] = contact.mobile;
    user.phonenrtype[1] = C::pntOffice;
    user.phonenr[1] = contact.office;
    user.birthdate = SLegacyDate{1980, 1, 1};
    user.country = 528;
    user.city = contact.city;
    // Packs two letters into one number, first letter in the high byte: 0x6E and 0x6C give 0x6E6C,
    // or 28268.
    user.language = ('n' << 8) | 'l';
    user.timezone = 1;
    user.emailaddress = contact.email;
    message.AddUserInfo(user);
  }
}

void FillContactList(pb::ContactList& message) {
  FillHeader(*message.mutable_header(), C::mtContact);
  for (int i = 0; i < kContacts; ++i) {
    const SContact contact = Contact(i);
    pb::UserInfo& user = *message.add_user_info();
    user.set_type(C::ctKelvaro);
    user.set_allow(true);
    user.set_username(contact.username);
    user.set_displayname(contact.displayname);
    user.set_status(C::usOnline);
    pb::PhoneNr& mobile = *user.add_phones();
    mobile.set_type(C::pntMobile);
    mobile.set_number(contact.mobile);
    pb::PhoneNr& office = *user.add_phones();
    office.set_type(C::pntOffice);
    office.set_number(contact.office);
    // Pads the phone list with empty entries up to the legacy array size. An empty entry still
    // costs a tag and a zero length on the wire, and an object to build when parsed.
    for (int slot = 2; slot < kLegacyArraySlots; ++slot) user.add_phones();
    pb::DateTime& birthdate = *user.mutable_birthdate();
    birthdate.set_year(1980);
    birthdate.set_month(1);
    birthdate.set_day(1);
    user.set_country(528);
    user.set_city(contact.city);
    user.set_language(('n' << 8) | 'l');
    user.set_timezone(1);
    user.set_emailaddress(contact.email);
  }
}

// ---- The measurements ----

void CountAllocations(benchmark::State& state, uint64_t before, uint64_t bytes) {
  // Has to run after the timed loop, when the iteration count is final. With 300 allocations over
  // 100 iterations this gives 3; the casts keep fractions that integer division would drop.
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(Zorv::Bench::AllocationCount() - before) / static_cast<double>(state.iterations()));
  // The counter holds the size of one message, while SetBytesProcessed wants the total over the
  // run: 200 bytes over 1,000 iterations is 200,000, from which the library derives a rate.
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void LegacyEncode(benchmark::State& state, void (*fill)(C&), uint32_t checkKind) {
  C message;
  fill(message);
  // This untimed encode stops the benchmark early if the message cannot be encoded, and keeps
  // first-use allocations out of the count, which starts after it.
  if (!message.Encode(checkKind, kOffset, true)) {
    state.SkipWithError("encode failed");
    return;
  }
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    if (!message.Encode(checkKind, kOffset, true)) {
      state.SkipWithError("encode failed");
      break;
    }
    // Exposes the buffer's address and then treats memory as read, so that the compiler cannot
    // drop the encoder's writes as unused.
    benchmark::DoNotOptimize(message.m_pucBuffer.get());
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before, message.m_uiEncodedLength - kOffset);
}

template <class M>
void ProtobufEncode(benchmark::State& state, void (*fill)(M&)) {
  M message;
  fill(message);
  // Sized once, before counting starts. The serializer below does no bounds check, so this relies
  // on the message staying unchanged during the loop.
  std::vector<uint8_t> buffer(message.ByteSizeLong() + 1000);
  size_t size = 0;
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    // Must come before the serialize call, which uses the submessage sizes that this call caches.
    // It is inside the loop because working out the size is part of the cost of encoding.
    size = message.ByteSizeLong();
    message.SerializeWithCachedSizesToArray(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before, size);
}

void LegacyDecode(benchmark::State& state, void (*fill)(C&), uint32_t checkKind) {
  C sent;
  fill(sent);
  if (!sent.Encode(checkKind, kOffset, true)) {
    state.SkipWithError("encode failed");
    return;
  }
  // Copies just the message, without the free bytes in front, because Decode is handed a pointer
  // to the message's first byte. The check kind is used for the encode only; Decode is not given
  // one.
  const std::vector<uint8_t> wire(sent.m_pucBuffer.get() + kOffset, sent.m_pucBuffer.get() + sent.m_uiEncodedLength);
  C received;
  // The first decode also makes the message's strings and lists.
  if (!received.Decode(wire.data(), static_cast<uint32_t>(wire.size()))) {
    state.SkipWithError("decode failed");
    return;
  }
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    // Decodes over the result of the previous round with no reset here, so the cost of reusing the
    // object is part of the measurement.
    if (!received.Decode(wire.data(), static_cast<uint32_t>(wire.size()))) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  CountAllocations(state, before, wire.size());
}

template <class M>
void ProtobufDecode(benchmark::State& state, void (*fill)(M&)) {
  M sent;
  fill(sent);
  const std::string wire = sent.SerializeAsString();
  M received;
  // The untimed first parse lets the message grow its strings and submessages, matching the
  // warm-up in LegacyDecode.
  if (!received.ParseFromString(wire)) {
    state.SkipWithError("parse failed");
    return;
  }
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    // Parsing clears the message first, so the 50 contacts do not pile up round after round.
    // Clearing keeps string capacity and repeated elements for reuse, which is what the allocation
    // count is meant to show.
    if (!received.ParseFromArray(wire.data(), static_cast<int>(wire.size()))) {
      state.SkipWithError("parse failed");
      break;
    }
  }
  CountAllocations(state, before, wire.size());
}

void BM_Legacy_Encode_CallSetup(benchmark::State& state) { LegacyEncode(state, FillCallSetup, C::kCheckToServers); }
// The template argument is spelled out, which fixes the pointer type and so picks the protobuf
// overload of the filler.
void BM_Protobuf_Encode_CallSetup(benchmark::State& state) { ProtobufEncode<pb::CallSetup>(state, FillCallSetup); }
void BM_Legacy_Decode_CallSetup(benchmark::State& state) { LegacyDecode(state, FillCallSetup, C::kCheckToServers); }
void BM_Protobuf_Decode_CallSetup(benchmark::State& state) { ProtobufDecode<pb::CallSetup>(state, FillCallSetup); }
void BM_Legacy_Encode_ContactList(benchmark::State& state) { LegacyEncode(state, FillContactList, C::kCheckToServers); }
void BM_Protobuf_Encode_ContactList(benchmark::State& state) { ProtobufEncode<pb::ContactList>(state, FillContactList); }
void BM_Legacy_Decode_ContactList(benchmark::State& state) { LegacyDecode(state, FillContactList, C::kCheckToServers); }
void BM_Protobuf_Decode_ContactList(benchmark::State& state) { ProtobufDecode<pb::ContactList>(state, FillContactList); }

// Benchmarks run and print in registration order, so each legacy row is followed directly by its
// protobuf counterpart.
BENCHMARK(BM_Legacy_Encode_CallSetup);
BENCHMARK(BM_Protobuf_Encode_CallSetup);
BENCHMARK(BM_Legacy_Decode_CallSetup);
BENCHMARK(BM_Protobuf_Decode_CallSetup);
BENCHMARK(BM_Legacy_Encode_ContactList);
BENCHMARK(BM_Protobuf_Encode_ContactList);
BENCHMARK(BM_Legacy_Decode_ContactList);
BENCHMARK(BM_Protobuf_Decode_ContactList);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
