// Answers come from any server on the path: the reader must take any bytes,
// never read outside them, and the two readings of one message must agree.
#include <cctype>
#include <string>
#include <vector>

#include "net/dns/Dns.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsQueryWriter.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(DnsAnswerReader) {
  using namespace Zorv::Ng::Dns;
  SDnsAnswer answer;
  ReadDnsAnswer(data, size, answer);
  SDnsMessage message;
  const bool whole = ReadDnsMessage(data, size, message);
  // The message reader reads CNAME and NS targets too, which the answer
  // reader skips: it may find a fault the other does not.
  if (whole) ZORV_FUZZ_CHECK(!answer.malformed);
  ZORV_FUZZ_CHECK(answer.question.size() < kMaxNameLength);
  // Every result stands for at least one byte (an empty TXT string's length).
  ZORV_FUZZ_CHECK(answer.results.size() <= size);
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
  // The message as an answer to a query for its own question, when that is
  // one label of letters, digits and hyphens in line (a dot inside a label
  // reads back as two labels).
  if (whole && message.questions.size() == 1 && message.questions[0].type == kRecordA &&
      message.questions[0].recordClass == 1 && (message.flags & 0x8000) != 0) {
    const size_t label = data[kHeaderLength];
    bool plain = label > 0 && size > kHeaderLength + 1 + label && data[kHeaderLength + 1 + label] == 0;
    for (size_t i = 0; plain && i < label; ++i) {
      const char c = static_cast<char>(data[kHeaderLength + 1 + i]);
      plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    }
    std::string name = message.questions[0].name;
    Zorv::Ng::Dns::_Private::CDnsQueryWriter writer;
    if (plain && writer.Write(message.id, kTypeAddress, name)) {
      ZORV_FUZZ_CHECK(IsAnswerTo(writer.Data(), writer.Length(), data, size));
    }
  }
  return 0;
}
