// Answers come from any server on the path: the reader must take any bytes,
// never read outside them, and the two readings of one message must agree.
#include <string>
#include <vector>

#include "net/dns/Dns.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsQueryWriter.h"
#include "tools/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(DnsAnswerReader) {
  using namespace Zorv::Ng::Dns;
  SDnsAnswer answer;
  ReadDnsAnswer(data, size, answer);
  SDnsMessage message;
  const bool whole = ReadDnsMessage(data, size, message);
  ZORV_FUZZ_CHECK(whole == !answer.malformed);
  ZORV_FUZZ_CHECK(answer.question.size() < kMaxNameLength);
  // Every result needs at least a record's fixed part of 10 bytes.
  ZORV_FUZZ_CHECK(answer.results.size() * 10 <= size);
  for (const SDnsRecord& record : message.answers) {
    ZORV_FUZZ_CHECK(record.owner.size() < kMaxNameLength && record.data.size() < kMaxNameLength);
  }
  if (whole) {
    std::vector<std::string> expected;
    for (const SDnsRecord& record : message.answers) {
      switch (record.type) {
        case kRecordA:
          if (!record.data.empty()) expected.push_back(record.data);
          break;
        case kRecordPtr:
        case kRecordMx:
          expected.push_back(record.data);
          break;
        case kRecordTxt:
          expected.insert(expected.end(), record.texts.begin(), record.texts.end());
          break;
        default:
          break;
      }
    }
    ZORV_FUZZ_CHECK(expected == answer.results);
    if (!message.questions.empty()) ZORV_FUZZ_CHECK(message.questions.back().name == answer.question);
  }
  // The message as an answer to a query for its own question.
  if (message.questions.size() == 1 && message.questions[0].type == kRecordA) {
    Zorv::Ng::Dns::_Private::CDnsQueryWriter writer;
    std::string name = message.questions[0].name;
    if (writer.Write(message.id, kTypeAddress, name) && message.questions[0].recordClass == 1 &&
        (message.flags & 0x8000) != 0 && name.find('.') == std::string::npos) {
      ZORV_FUZZ_CHECK(IsAnswerTo(writer.Data(), writer.Length(), data, size));
    }
  }
  return 0;
}
