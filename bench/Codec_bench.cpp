// The Ng message codec against Protocol Buffers: encode and decode of a
// message of 21 elements of mixed types (strings, binary, arrays, an IE
// array, a nested message), with the same values in an equivalent protobuf
// schema (Codec_bench.proto), and the heap allocations of each operation.
// Both decode into a message object that is reused, as the client does.
#include <benchmark/benchmark.h>

#include <vector>

#include "Codec_bench.pb.h"
#include "bench/AllocationCounter.h"
#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging::Bench {
namespace {

enum EType : int32_t { kQuery = 7 };
enum EStatus : int32_t { kOnline = 3 };

class CInnerMessage : public CMessage {
 public:
  class CText : public CIE {
   public:
    explicit CText(CIEParent parent) : CIE(parent, "Text") {}
    CStringField sText{*this, "sText"};
  };
  class CNumber : public CIE {
   public:
    explicit CNumber(CIEParent parent) : CIE(parent, "Number") {}
    CIntField iNumber{*this, "iNumber"};
  };
  CText m_cText{*this};
  CNumber m_cNumber{*this};
};

class CBenchMessage : public CMessage {
 public:
#define ZORV_BENCH_IE(Class, WireName) \
  class Class : public CIE {           \
   public:                             \
    explicit Class(CIEParent parent) : CIE(parent, WireName) {}
  ZORV_BENCH_IE(CMessageType, "MessageType") CEnumField<EType> eType{*this, "Type"}; };
  ZORV_BENCH_IE(CQueryId, "QueryId") CUnsignedIntField uiQueryId{*this, "QueryId"}; };
  ZORV_BENCH_IE(CUserName, "UserName") CStringField sUserName{*this, "UserName"}; };
  ZORV_BENCH_IE(CPassword, "Password") CStringField sPassword{*this, "Password", kSecret}; };
  ZORV_BENCH_IE(CResult, "Result")
    CBoolField bSuccess{*this, "Success    "};
    CStringField sDescription{*this, "Description"};
    CIntField iResult{*this, "Result     "};
  };
  ZORV_BENCH_IE(CBalance, "Balance")
    CInt64Field i64Balance{*this, "Balance "};
    CStringField sCurrency{*this, "Currency"};
  };
  ZORV_BENCH_IE(CSessionInfo, "SessionInfo")
    CUnsignedIntField uiServerId{*this, "ServerID "};
    CUnsignedIntField uiSessionId{*this, "SessionID"};
  };
  ZORV_BENCH_IE(CIpAddress, "IpAddressV2") CIPAddressField cIpAddress{*this, "IpAddress"}; };
  ZORV_BENCH_IE(CCountry, "Country") CIntField iCountry{*this, "Country"}; };
  ZORV_BENCH_IE(CProcessVersion, "ProcessVersion")
    CUnsignedIntField uiMajor{*this, "MajorVersion"};
    CUnsignedIntField uiMinor{*this, "MinorVersion"};
    CUnsignedIntField uiBuild{*this, "BuildNumber "};
  };
  ZORV_BENCH_IE(CCreation, "Creation") CDateTimeField cCreation{*this}; };
  ZORV_BENCH_IE(CPayload, "Payload") CBinaryField cPayload{*this}; };
  ZORV_BENCH_IE(CPhoneNrs, "PhoneNrs")
    CFieldArray<CStringField> asPhoneNr{*this, "PhoneNr"};
    CFieldArray<CIntField> aiType{*this, "Type   "};
  };
  class CContact : public CIEArrayElement {
   public:
    CContact() : CIEArrayElement("Contact") {}
    CStringField sPhoneNumber{*this, "sPhoneNumber"};
    CStringField sName{*this, "sName       "};
  };
  ZORV_BENCH_IE(CAmount, "Amount") CDecimalField dAmount{*this, "Amount"}; };
  ZORV_BENCH_IE(CFlags, "Flags")
    CByteField btLevel{*this, "Level  "};
    CBoolField bEnabled{*this, "Enabled"};
  };
  ZORV_BENCH_IE(CUserStatus, "UserStatus") CEnumField<EStatus> eStatus{*this, "Status"}; };
  ZORV_BENCH_IE(CRemark, "Remark") CStringField sValue{*this, "Value"}; };
  ZORV_BENCH_IE(CLanguage, "Language") CIntField iLanguage{*this, "Language"}; };
  ZORV_BENCH_IE(CInner, "Inner") CMessageField<CInnerMessage> cMessage{*this, "cMessage"}; };
  ZORV_BENCH_IE(CTimestamp, "Timestamp") CUnsignedInt64Field ui64Time{*this, "Time"}; };
#undef ZORV_BENCH_IE

  CMessageType m_cMessageType{*this};
  CQueryId m_cQueryId{*this};
  CUserName m_cUserName{*this};
  CPassword m_cPassword{*this};
  CResult m_cResult{*this};
  CBalance m_cBalance{*this};
  CSessionInfo m_cSessionInfo{*this};
  CIpAddress m_cIpAddress{*this};
  CCountry m_cCountry{*this};
  CProcessVersion m_cProcessVersion{*this};
  CCreation m_cCreation{*this};
  CPayload m_cPayload{*this};
  CPhoneNrs m_cPhoneNrs{*this};
  CIEArray<CContact> m_aContacts{*this};
  CAmount m_cAmount{*this};
  CFlags m_cFlags{*this};
  CUserStatus m_cUserStatus{*this};
  CRemark m_cRemark{*this};
  CLanguage m_cLanguage{*this};
  CInner m_cInner{*this};
  CTimestamp m_cTimestamp{*this};
};

const char* const kPhoneNumbers[] = {"+4930123456789", "+4915112345678", "+441632960961"};
const char* const kContactNames[] = {"Alice Example", "Bob from the office", "Carol", "Dave Longername-Smith"};
uint8_t gPayload[64];

void Fill(CBenchMessage& m) {
  m.m_cMessageType.SetPresent(true);
  m.m_cMessageType.eType.Set(kQuery);
  m.m_cQueryId.SetPresent(true);
  m.m_cQueryId.uiQueryId.Set(123456);
  m.m_cUserName.SetPresent(true);
  m.m_cUserName.sUserName.Set("jane.doe@example.org");
  m.m_cPassword.SetPresent(true);
  m.m_cPassword.sPassword.Set("correct horse battery");
  m.m_cResult.SetPresent(true);
  m.m_cResult.bSuccess.Set(true);
  m.m_cResult.sDescription.Set("Operation completed successfully");
  m.m_cResult.iResult.Set(0);
  m.m_cBalance.SetPresent(true);
  m.m_cBalance.i64Balance.Set(1234567);
  m.m_cBalance.sCurrency.Set("EUR");
  m.m_cSessionInfo.SetPresent(true);
  m.m_cSessionInfo.uiServerId.Set(17);
  m.m_cSessionInfo.uiSessionId.Set(987654321);
  m.m_cIpAddress.SetPresent(true);
  m.m_cIpAddress.cIpAddress.SetHostOrder(0xc0a80101);
  m.m_cCountry.SetPresent(true);
  m.m_cCountry.iCountry.Set(276);
  m.m_cProcessVersion.SetPresent(true);
  m.m_cProcessVersion.uiMajor.Set(4);
  m.m_cProcessVersion.uiMinor.Set(12);
  m.m_cProcessVersion.uiBuild.Set(345);
  m.m_cCreation.SetPresent(true);
  m.m_cCreation.cCreation.GetDate().Set(2024, 5, 17);
  m.m_cCreation.cCreation.GetTime().Set(13, 45, 2);
  m.m_cPayload.SetPresent(true);
  m.m_cPayload.cPayload.Set(gPayload, sizeof gPayload, false);
  m.m_cPhoneNrs.SetPresent(true);
  for (int i = 0; i < 3; ++i) {
    m.m_cPhoneNrs.asPhoneNr.Add().Set(kPhoneNumbers[i]);
    m.m_cPhoneNrs.aiType.Add().Set(i + 1);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    m.m_aContacts.GetElement(i).sPhoneNumber.Set(kPhoneNumbers[i % 3]);
    m.m_aContacts.GetElement(i).sName.Set(kContactNames[i]);
  }
  m.m_cAmount.SetPresent(true);
  m.m_cAmount.dAmount.Set(19.99);
  m.m_cFlags.SetPresent(true);
  m.m_cFlags.btLevel.Set(3);
  m.m_cFlags.bEnabled.Set(true);
  m.m_cUserStatus.SetPresent(true);
  m.m_cUserStatus.eStatus.Set(kOnline);
  m.m_cRemark.SetPresent(true);
  m.m_cRemark.sValue.Set("Preferred contact time: evenings");
  m.m_cLanguage.SetPresent(true);
  m.m_cLanguage.iLanguage.Set(31);
  m.m_cInner.SetPresent(true);
  m.m_cInner.cMessage->m_cText.SetPresent(true);
  m.m_cInner.cMessage->m_cText.sText.Set("nested message text");
  m.m_cInner.cMessage->m_cNumber.SetPresent(true);
  m.m_cInner.cMessage->m_cNumber.iNumber.Set(42);
  m.m_cTimestamp.SetPresent(true);
  m.m_cTimestamp.ui64Time.Set(1715953502123ull);
}

void Fill(zorv::bench::BenchMessage& m) {
  m.set_message_type(kQuery);
  m.set_query_id(123456);
  m.set_user_name("jane.doe@example.org");
  m.set_password("correct horse battery");
  m.mutable_result()->set_success(true);
  m.mutable_result()->set_description("Operation completed successfully");
  m.mutable_result()->set_result(0);
  m.mutable_balance()->set_balance(1234567);
  m.mutable_balance()->set_currency("EUR");
  m.mutable_session_info()->set_server_id(17);
  m.mutable_session_info()->set_session_id(987654321);
  m.set_ip_address(0xc0a80101);
  m.set_country(276);
  m.mutable_process_version()->set_major(4);
  m.mutable_process_version()->set_minor(12);
  m.mutable_process_version()->set_build(345);
  auto* creation = m.mutable_creation();
  creation->set_year(2024);
  creation->set_month(5);
  creation->set_day(17);
  creation->set_hour(13);
  creation->set_minute(45);
  creation->set_second(2);
  m.set_payload(gPayload, sizeof gPayload);
  for (int i = 0; i < 3; ++i) {
    m.mutable_phone_nrs()->add_number(kPhoneNumbers[i]);
    m.mutable_phone_nrs()->add_type(i + 1);
  }
  for (int i = 0; i < 4; ++i) {
    auto* contact = m.add_contact();
    contact->set_phone_number(kPhoneNumbers[i % 3]);
    contact->set_name(kContactNames[i]);
  }
  m.mutable_amount()->set_mantissa(19990000);
  m.mutable_amount()->set_scale(6);
  m.mutable_flags()->set_level(3);
  m.mutable_flags()->set_enabled(true);
  m.set_user_status(kOnline);
  m.set_remark("Preferred contact time: evenings");
  m.set_language(31);
  m.mutable_inner()->set_text("nested message text");
  m.mutable_inner()->set_number(42);
  m.set_timestamp(1715953502123ull);
}

void CountAllocations(benchmark::State& state, uint64_t before, size_t bytes) {
  state.counters["allocs/op"] =
      benchmark::Counter(double(Zorv::Bench::AllocationCount() - before), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_CodecEncode(benchmark::State& state) {
  CBenchMessage message;
  Fill(message);
  message.Encode();  // the first encode of a thread creates its buffer
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    message.Encode();
    benchmark::DoNotOptimize(message.GetEncodedData());
  }
  CountAllocations(state, before, message.GetEncodedLength());
}
BENCHMARK(BM_CodecEncode);

void BM_ProtobufEncode(benchmark::State& state) {
  zorv::bench::BenchMessage message;
  Fill(message);
  std::vector<uint8_t> buffer(message.ByteSizeLong());
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    message.SerializeToArray(buffer.data(), int(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  CountAllocations(state, before, buffer.size());
}
BENCHMARK(BM_ProtobufEncode);

void BM_CodecDecode(benchmark::State& state) {
  CBenchMessage source;
  Fill(source);
  source.Encode();
  const std::vector<uint8_t> bytes(source.GetEncodedData(), source.GetEncodedData() + source.GetEncodedLength());
  CBenchMessage message;
  message.Decode(bytes.data(), uint32_t(bytes.size()));  // the object's strings and records exist from here on
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    if (!message.Decode(bytes.data(), uint32_t(bytes.size()))) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(message.m_cTimestamp.ui64Time.Get());
  }
  CountAllocations(state, before, bytes.size());
}
BENCHMARK(BM_CodecDecode);

void BM_ProtobufDecode(benchmark::State& state) {
  zorv::bench::BenchMessage source;
  Fill(source);
  const std::string bytes = source.SerializeAsString();
  zorv::bench::BenchMessage message;
  message.ParseFromArray(bytes.data(), int(bytes.size()));
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    if (!message.ParseFromArray(bytes.data(), int(bytes.size()))) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(message.timestamp());
  }
  CountAllocations(state, before, bytes.size());
}
BENCHMARK(BM_ProtobufDecode);

// Decoding into a new object each time: what a receiver that builds a fresh
// message per arrival pays.
void BM_CodecDecodeIntoNewMessage(benchmark::State& state) {
  CBenchMessage source;
  Fill(source);
  source.Encode();
  const std::vector<uint8_t> bytes(source.GetEncodedData(), source.GetEncodedData() + source.GetEncodedLength());
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    CBenchMessage message;
    if (!message.Decode(bytes.data(), uint32_t(bytes.size()))) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(message.m_cTimestamp.ui64Time.Get());
  }
  CountAllocations(state, before, bytes.size());
}
BENCHMARK(BM_CodecDecodeIntoNewMessage);

void BM_ProtobufDecodeIntoNewMessage(benchmark::State& state) {
  zorv::bench::BenchMessage source;
  Fill(source);
  const std::string bytes = source.SerializeAsString();
  const uint64_t before = Zorv::Bench::AllocationCount();
  for (auto _ : state) {
    zorv::bench::BenchMessage message;
    if (!message.ParseFromArray(bytes.data(), int(bytes.size()))) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(message.timestamp());
  }
  CountAllocations(state, before, bytes.size());
}
BENCHMARK(BM_ProtobufDecodeIntoNewMessage);

}  // namespace
}  // namespace Zorv::Ng::Messaging::Bench

BENCHMARK_MAIN();
