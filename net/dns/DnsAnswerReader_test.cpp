/*
 * Checks the reader with hand-built messages: the short and the full reading, the point where they
 * stop in a broken message, and the matching of an answer to its query. Each table row pairs a
 * message with the outcome expected. Record lengths and pointer offsets are counted by hand in the
 * rows, so a change to a name or to an earlier record means counting them again.
 */
#include "net/dns/DnsAnswerReader.h"

#include <gtest/gtest.h>

#include "net/dns/Dns.h"
#include "net/dns/DnsQueryWriter.h"
#include "net/dns/DnsTestMessages.h"

namespace Zorv::Ng::Dns {
namespace {

using DnsTest::CMessageBuilder;
using DnsTest::kResponseFlags;
using Strings = std::vector<std::string>;

// Starts from a fresh SDnsAnswer, so no row sees another's results. The empty message may pass a
// null pointer, since data() of an empty vector can be null.
SDnsAnswer Read(const std::vector<uint8_t>& message) {
  SDnsAnswer answer;
  ReadDnsAnswer(message.data(), message.size(), answer);
  return answer;
}

TEST(DnsAnswerReader, ReadsTheAddressesBehindACnameChain) {
  // The alias record leaves no entry in the results: only the two addresses appear, in record
  // order.
  const SDnsAnswer answer = Read(DnsTest::CnameAndTwoAddresses());
  EXPECT_EQ(answer.question, "ab.cd");
  EXPECT_EQ(answer.results, (Strings{"127.1.2.3", "127.1.2.4"}));
  EXPECT_FALSE(answer.malformed);
}

// One answer of each kind a request asks for, and messages that break the
// rules: what is read before the break stays, nothing after it is taken.
TEST(DnsAnswerReader, TakesWhatTheMessageHoldsAndStopsAtABreak) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    Strings results;
    bool malformed;
    const char* question = "ab.cd";
  };
  // The question's name takes 7 bytes from offset 12 (2 a b 2 c d 0), its type and class 4 more,
  // so the first answer record starts at offset 23.
  const auto answer = [](uint16_t answers) {
    CMessageBuilder m;
    m.Header(1, kResponseFlags, 1, answers).Question("ab.cd", 1);
    return m;
  };
  // Each record is 16 bytes: a 2-byte pointer, 10 bytes of type, class, TTL and data length, and
  // the 4-byte address. Cutting 2 bytes splits the last address; cutting 10 leaves only the type
  // and class of the second record's fixed part.
  const std::vector<uint8_t> twoAddresses =
      answer(2).Pointer(12).RecordHeader(kRecordA, 4).Address(127, 0, 0, 1).Pointer(12).RecordHeader(kRecordA, 4)
          .Address(127, 0, 0, 2).Get();
  const std::string label63(63, 'x');
  // An owner of 254 bytes on the wire, and one label more in front of it.
  CMessageBuilder longName = answer(2);
  {
    const uint16_t first = static_cast<uint16_t>(longName.Size());
    // Three labels of 63 take 3 * 64 = 192 bytes, the 54 y's take 55 and the question's name 7,
    // which makes 254. The second owner adds "z" with its length byte: 256, one over the limit,
    // though only 4 bytes of it stand in the record itself.
    longName.Labels(label63).Labels(label63).Labels(label63).Labels(std::string(54, 'y')).Pointer(12);
    longName.RecordHeader(kRecordA, 4).Address(127, 0, 0, 1);
    longName.Labels("z").Pointer(first).RecordHeader(kRecordA, 4).Address(127, 0, 0, 2);
  }

  // The first record's owner is at offset 23 and its data at 35. So Pointer(23) names itself and
  // 31 lies ahead. In the pair, the data at 35 points to 49, the second record's data, so the
  // first jump already leads forwards. Content that runs over its data length is a fault, while an
  // address of the wrong size is only skipped.
  const Case cases[] = {
      {"owner pointing at the question", twoAddresses, {"127.0.0.1", "127.0.0.2"}, false},
      {"cut in the middle of the second address",
       std::vector<uint8_t>(twoAddresses.begin(), twoAddresses.end() - 2), {"127.0.0.1"}, true},
      {"cut in the second record's fixed part",
       std::vector<uint8_t>(twoAddresses.begin(), twoAddresses.end() - 10), {"127.0.0.1"}, true},
      {"address of 6 bytes is skipped",
       answer(2).Pointer(12).RecordHeader(kRecordA, 6).Fill(6, 1).Pointer(12).RecordHeader(kRecordA, 4)
           .Address(127, 0, 0, 3).Get(),
       {"127.0.0.3"}, false},
      {"pointer target: a label and a pointer to the question",
       answer(1).Pointer(12).RecordHeader(kRecordPtr, 7).Labels("mail").Pointer(12).Get(), {"mail.ab.cd"}, false},
      {"mail exchanger", answer(1).Pointer(12).RecordHeader(kRecordMx, 7).U16(10).Labels("mx").Pointer(12).Get(),
       {"mx.ab.cd"}, false},
      {"two strings of one text record",
       answer(1).Pointer(12).RecordHeader(kRecordTxt, 6).Text("v=1").Text("x").Get(), {"v=1", "x"}, false},
      {"text string longer than its record",
       answer(1).Pointer(12).RecordHeader(kRecordTxt, 3).Text("v=1").Get(), {}, true},
      {"no answer records", answer(0).Get(), {}, false},
      {"several questions: the last names the answer",
       CMessageBuilder().Header(1, kResponseFlags, 2, 0).Question("a.b", 1).Question("c.d", 1).Get(), {}, false,
       "c.d"},
      {"names read without dots at their ends", answer(1).Pointer(12).RecordHeader(kRecordPtr, 1).Bytes({0}).Get(),
       {""}, false},
      {"pointer to itself", answer(1).Pointer(23).RecordHeader(kRecordA, 4).Address(127, 0, 0, 1).Get(), {}, true},
      {"pointer forwards", answer(1).Pointer(31).RecordHeader(kRecordA, 4).Address(127, 0, 0, 1).Get(), {}, true},
      {"two pointers to each other",
       answer(2).Pointer(12).RecordHeader(kRecordPtr, 2).Pointer(49).Pointer(12).RecordHeader(kRecordPtr, 2)
           .Pointer(35).Get(),
       {}, true},
      {"label of 64 bytes",
       answer(1).Labels(std::string(64, 'x')).Bytes({0}).RecordHeader(kRecordA, 4).Address(127, 0, 0, 1).Get(), {},
       true},
      {"label type 0x40", answer(1).Bytes({0x41, 'x', 0}).RecordHeader(kRecordA, 4).Address(127, 0, 0, 1).Get(), {},
       true},
      {"name of 256 bytes through a pointer", longName.Get(), {"127.0.0.1"}, true},
      {"pointer target running past its record",
       answer(1).Pointer(12).RecordHeader(kRecordPtr, 3).Labels("mail").Pointer(12).Get(), {}, true},
      {"record data past the message", answer(1).Pointer(12).RecordHeader(kRecordA, 200).Address(1, 2, 3, 4).Get(),
       {}, true},
      {"question label past the message", CMessageBuilder().Header(1, kResponseFlags, 1, 0).Bytes({9, 'a'}).Get(),
       {}, true, ""},
      {"header only", CMessageBuilder().Header(1, kResponseFlags, 0, 0).Get(), {}, false, ""},
      {"nothing", {}, {}, true, ""},
  };
  for (const Case& c : cases) {
    const SDnsAnswer read = Read(c.message);
    EXPECT_EQ(read.results, c.results) << c.what;
    EXPECT_EQ(read.malformed, c.malformed) << c.what;
    EXPECT_EQ(read.question, c.question) << c.what;
  }
}

// The data lengths, counted: "edge" with its length byte and a pointer is 5 + 2 = 7, the MX data
// is 2 + 3 + 2 = 7, the two strings are 2 + 1 = 3. The record of type 99 is kept although its data
// is not turned into text.
TEST(DnsAnswerReader, MessageReaderGivesEveryRecordInFull) {
  CMessageBuilder m;
  m.Header(0xBEEF, kResponseFlags, 1, 4).Question("Ab.cd", kRecordMx);
  m.Pointer(12).RecordHeader(kRecordCname, 7, 60).Labels("edge").Pointer(12);
  m.Pointer(12).RecordHeader(kRecordMx, 7).U16(20).Labels("mx").Pointer(12);
  m.Pointer(12).RecordHeader(kRecordTxt, 3).Text("a").Text("");
  m.Pointer(12).RecordHeader(99, 2).U16(7);
  SDnsMessage message;
  ASSERT_TRUE(ReadDnsMessage(m.Get().data(), m.Size(), message));
  EXPECT_EQ(message.id, 0xBEEF);
  EXPECT_EQ(message.flags, kResponseFlags);
  ASSERT_EQ(message.questions.size(), 1u);
  EXPECT_EQ(message.questions[0].name, "Ab.cd");
  EXPECT_EQ(message.questions[0].type, kRecordMx);
  ASSERT_EQ(message.answers.size(), 4u);
  EXPECT_EQ(message.answers[0].type, kRecordCname);
  EXPECT_EQ(message.answers[0].owner, "Ab.cd");
  EXPECT_EQ(message.answers[0].ttl, 60u);
  EXPECT_EQ(message.answers[0].data, "edge.Ab.cd");
  EXPECT_EQ(message.answers[1].preference, 20);
  EXPECT_EQ(message.answers[1].data, "mx.Ab.cd");
  EXPECT_EQ(message.answers[2].texts, (Strings{"a", ""}));
  EXPECT_EQ(message.answers[3].type, 99);
  EXPECT_TRUE(message.answers[3].data.empty());

  SDnsMessage cut;
  // One byte short, the last record has 1 byte for a data length of 2, so it is dropped whole and
  // the three before it stay.
  EXPECT_FALSE(ReadDnsMessage(m.Get().data(), m.Size() - 1, cut));
  EXPECT_EQ(cut.answers.size(), 3u);
}

TEST(DnsAnswerReader, AnAnswerMatchesOnlyItsOwnQuery) {
  _Private::CDnsQueryWriter writer;
  std::string name = "ab.cd";
  ASSERT_TRUE(writer.Write(0x1234, kTypeAddress, name));
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    bool matches;
  };
  const auto response = [](uint16_t id, uint16_t flags, const char* question, uint16_t type) {
    return CMessageBuilder().Header(id, flags, 1, 0).Question(question, type).Get();
  };
  const std::vector<uint8_t> usual = DnsTest::CnameAndTwoAddresses(0x1234);
  // The row cut in its question keeps 20 bytes: the header, the 7-byte name and the first byte of
  // the type. The query itself has the right id and question and fails only because the response
  // bit, 0x8000, is not set.
  const Case cases[] = {
      {"the usual answer", DnsTest::CnameAndTwoAddresses(0x1234), true},
      {"the name in other case", response(0x1234, kResponseFlags, "AB.Cd", kRecordA), true},
      {"another id", DnsTest::CnameAndTwoAddresses(0x1235), false},
      {"not a response", response(0x1234, 0x0100, "ab.cd", kRecordA), false},
      {"another name", response(0x1234, kResponseFlags, "ab.ce", kRecordA), false},
      {"a longer name", response(0x1234, kResponseFlags, "ab.cd.ef", kRecordA), false},
      {"another type", response(0x1234, kResponseFlags, "ab.cd", kRecordTxt), false},
      {"another class", CMessageBuilder().Header(0x1234, kResponseFlags, 1, 0).Question("ab.cd", kRecordA, 3).Get(),
       false},
      {"two questions",
       CMessageBuilder().Header(0x1234, kResponseFlags, 2, 0).Question("ab.cd", 1).Question("ab.cd", 1).Get(), false},
      {"cut in its question", std::vector<uint8_t>(usual.begin(), usual.begin() + 20), false},
      {"the query itself", std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAnswerTo(writer.Data(), writer.Length(), c.answer.data(), c.answer.size()), c.matches) << c.what;
  }
}

}  // namespace
}  // namespace Zorv::Ng::Dns
