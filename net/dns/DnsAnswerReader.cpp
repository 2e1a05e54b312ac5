#include "net/dns/DnsAnswerReader.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace Zorv::Ng::Dns {

namespace {

constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint8_t kPointerBits = 0xC0;

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A read position over one message. A read that needs more bytes than
// remain, or that breaks a rule, sets the failed flag and gives 0; every
// later read then gives 0 too, so loops over counts run out harmlessly.
class CCursor {
 public:
  CCursor(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  size_t Position() const { return position_; }
  // To a position within the message (the end of a record's data).
  void MoveTo(size_t position) {
    if (failed_ || position > length_) {
      failed_ = true;
      return;
    }
    position_ = position;
  }
  bool Has(size_t count) {
    if (!failed_ && length_ - position_ >= count) return true;
    failed_ = true;
    return false;
  }
  uint8_t Read8() { return Has(1) ? data_[position_++] : 0; }
  uint16_t Read16() {
    if (!Has(2)) return 0;
    const uint16_t value = Platform::GetBigEndian16(data_ + position_);
    position_ += 2;
    return value;
  }
  uint32_t Read32() {
    if (!Has(4)) return 0;
    const uint32_t value = Platform::GetBigEndian32(data_ + position_);
    position_ += 4;
    return value;
  }
  void Skip(size_t count) {
    if (Has(count)) position_ += count;
  }
  const uint8_t* Here() const { return data_ + position_; }

  enum class EForm { Text, Wire };
  // Reads a name that starts here and ends before `limit` (its labels in
  // line; compression pointers may lead anywhere before). The cursor ends
  // behind the name as it stands here. Text form: labels joined by dots;
  // wire form: each label behind its length byte, without the final 0.
  // Null `out` only checks and skips.
  void ReadName(std::string* out, size_t limit, EForm form = EForm::Text);

 private:
  const uint8_t* const data_;
  const size_t length_;
  size_t position_ = 0;
  bool failed_ = false;
};

void CCursor::ReadName(std::string* out, size_t limit, EForm form) {
  if (failed_) return;
  if (limit > length_) limit = length_;
  size_t p = position_;
  // A pointer must lead before the labels read since the last jump, so
  // every jump goes strictly backwards and the reading ends.
  size_t segmentStart = p;
  bool jumped = false;
  size_t wireLength = 1;  // the final 0 byte
  for (;;) {
    if (p >= limit) return Fail();
    const uint8_t length = data_[p];
    if (length == 0) {
      if (!jumped) position_ = p + 1;
      return;
    }
    if ((length & kPointerBits) == kPointerBits) {
      if (p + 1 >= limit) return Fail();
      const size_t target = static_cast<size_t>(length & ~kPointerBits) << 8 | data_[p + 1];
      if (target >= segmentStart) return Fail();
      if (!jumped) position_ = p + 2;
      jumped = true;
      p = segmentStart = target;
      limit = length_;
      continue;
    }
    // 0x40 and 0x80 mark label types that are not in use: refused too.
    if (length > kMaxLabelLength || limit - p - 1 < length) return Fail();
    wireLength += length + 1u;
    if (wireLength > kMaxNameLength) return Fail();
    if (out) {
      if (form == EForm::Wire) {
        out->push_back(static_cast<char>(length));
      } else if (!out->empty()) {
        out->push_back('.');
      }
      out->append(reinterpret_cast<const char*>(data_ + p + 1), length);
    }
    p += length + 1u;
  }
}

// Leading and trailing dots off: a label may hold a dot of its own.
void TrimDots(std::string& name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == '.') --end;
  size_t begin = 0;
  while (begin < end && name[begin] == '.') ++begin;
  if (begin > 0 || end < name.size()) name = name.substr(begin, end - begin);
}

void AppendDecimal(char*& out, uint8_t value) {
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
}

std::string DottedAddress(const uint8_t* bytes) {
  char text[16];
  char* out = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *out++ = '.';
    AppendDecimal(out, bytes[i]);
  }
  return std::string(text, out);
}

// A name inside a record's data, which ends at `end`.
bool ReadDataName(CCursor& cursor, size_t end, std::string& name) {
  cursor.ReadName(&name, end);
  if (cursor.Failed()) return false;
  TrimDots(name);
  return true;
}

struct SRecordHeader {
  uint16_t type = 0;
  uint16_t recordClass = 0;
  uint32_t ttl = 0;
  size_t dataEnd = 0;
};

// The fixed part of a record behind its owner name; false when the record
// or its data runs past the message.
bool ReadRecordHeader(CCursor& cursor, size_t length, SRecordHeader& header) {
  header.type = cursor.Read16();
  header.recordClass = cursor.Read16();
  header.ttl = cursor.Read32();
  const uint16_t dataLength = cursor.Read16();
  if (cursor.Failed()) return false;
  header.dataEnd = cursor.Position() + dataLength;
  if (header.dataEnd > length) {
    cursor.Fail();
    return false;
  }
  return true;
}

// The strings of a TXT record's data, each behind its length byte.
template <typename F>
void ReadTexts(CCursor& cursor, size_t end, F take) {
  while (!cursor.Failed() && cursor.Position() < end) {
    const uint8_t length = cursor.Read8();
    if (end - cursor.Position() < length) return cursor.Fail();
    take(std::string(reinterpret_cast<const char*>(cursor.Here()), length));
    cursor.Skip(length);
  }
}

struct SHeader {
  uint16_t id = 0;
  uint16_t flags = 0;
  uint16_t questions = 0;
  uint16_t answers = 0;
};

SHeader ReadHeader(CCursor& cursor) {
  SHeader header;
  header.id = cursor.Read16();
  header.flags = cursor.Read16();
  header.questions = cursor.Read16();
  header.answers = cursor.Read16();
  cursor.Skip(4);  // authority and additional counts: not read
  return header;
}

}  // namespace

bool EqualNamesNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

void ReadDnsAnswer(const uint8_t* data, size_t length, SDnsAnswer& answer) {
  answer.question.clear();
  answer.results.clear();
  CCursor cursor(data, length);
  const SHeader header = ReadHeader(cursor);
  // With several questions the last one names the answer.
  for (uint32_t i = 0; i < header.questions && !cursor.Failed(); ++i) {
    answer.question.clear();
    cursor.ReadName(&answer.question, length);
    cursor.Skip(4);  // type and class
  }
  TrimDots(answer.question);
  for (uint32_t i = 0; i < header.answers && !cursor.Failed(); ++i) {
    cursor.ReadName(nullptr, length);  // the owner: records of every owner count
    SRecordHeader record;
    if (!ReadRecordHeader(cursor, length, record)) break;
    switch (record.type) {
      case kRecordA:
        if (record.dataEnd - cursor.Position() == 4) answer.results.push_back(DottedAddress(cursor.Here()));
        break;
      case kRecordPtr: {
        std::string name;
        if (ReadDataName(cursor, record.dataEnd, name)) answer.results.push_back(std::move(name));
        break;
      }
      case kRecordMx: {
        cursor.Skip(2);  // the preference: not used
        std::string name;
        if (ReadDataName(cursor, record.dataEnd, name)) answer.results.push_back(std::move(name));
        break;
      }
      case kRecordTxt:
        ReadTexts(cursor, record.dataEnd, [&](std::string text) { answer.results.push_back(std::move(text)); });
        break;
      default:  // CNAME among them: the chain's end carries the results
        break;
    }
    cursor.MoveTo(record.dataEnd);
  }
  answer.malformed = cursor.Failed();
}

bool ReadDnsMessage(const uint8_t* data, size_t length, SDnsMessage& message) {
  message = SDnsMessage();
  CCursor cursor(data, length);
  const SHeader header = ReadHeader(cursor);
  message.id = header.id;
  message.flags = header.flags;
  for (uint32_t i = 0; i < header.questions && !cursor.Failed(); ++i) {
    SDnsQuestion question;
    cursor.ReadName(&question.name, length);
    TrimDots(question.name);
    question.type = cursor.Read16();
    question.recordClass = cursor.Read16();
    if (!cursor.Failed()) message.questions.push_back(std::move(question));
  }
  for (uint32_t i = 0; i < header.answers && !cursor.Failed(); ++i) {
    SDnsRecord record;
    cursor.ReadName(&record.owner, length);
    TrimDots(record.owner);
    SRecordHeader fixed;
    if (!ReadRecordHeader(cursor, length, fixed)) break;
    record.type = fixed.type;
    record.recordClass = fixed.recordClass;
    record.ttl = fixed.ttl;
    switch (record.type) {
      case kRecordA:
        if (fixed.dataEnd - cursor.Position() == 4) record.data = DottedAddress(cursor.Here());
        break;
      case kRecordMx:
        record.preference = cursor.Read16();
        [[fallthrough]];
      case kRecordNs:
      case kRecordCname:
      case kRecordPtr:
        ReadDataName(cursor, fixed.dataEnd, record.data);
        break;
      case kRecordTxt:
        ReadTexts(cursor, fixed.dataEnd, [&](std::string text) { record.texts.push_back(std::move(text)); });
        break;
      default:
        break;
    }
    cursor.MoveTo(fixed.dataEnd);
    if (!cursor.Failed()) message.answers.push_back(std::move(record));
  }
  message.malformed = cursor.Failed();
  return !message.malformed;
}

bool IsAnswerTo(const uint8_t* query, size_t queryLength, const uint8_t* answer, size_t answerLength) {
  CCursor ours(query, queryLength);
  CCursor theirs(answer, answerLength);
  const SHeader asked = ReadHeader(ours);
  const SHeader answered = ReadHeader(theirs);
  if (ours.Failed() || theirs.Failed() || asked.questions != 1 || answered.questions != 1 ||
      answered.id != asked.id || (answered.flags & kFlagResponse) == 0) {
    return false;
  }
  std::string askedName, answeredName;
  ours.ReadName(&askedName, queryLength, CCursor::EForm::Wire);
  theirs.ReadName(&answeredName, answerLength, CCursor::EForm::Wire);
  const uint32_t askedTypeAndClass = ours.Read32();
  const uint32_t answeredTypeAndClass = theirs.Read32();
  return !ours.Failed() && !theirs.Failed() && askedTypeAndClass == answeredTypeAndClass &&
         EqualNamesNoCase(askedName, answeredName);
}

}  // namespace Zorv::Ng::Dns
