// Our one reader of DNS messages (RFC 1035, section 4), for the answers of
// the framework's DNS requests and for raw answers that other resolvers
// hand over.
//
// Answers come from outside, so the reader is bounded: it never reads past
// the message, refuses labels over 63 bytes, names over 255 bytes and
// compression pointers that do not lead strictly backwards (which rules out
// loops), and takes each record's data only within its RDLENGTH. A message
// that breaks a rule or ends early is read up to that point: the results
// found before stay, and `malformed` says the rest was lost.
//
//   SDnsAnswer answer;
//   ReadDnsAnswer(data, length, answer);
//   if (EqualNamesNoCase(answer.question, name) && !answer.results.empty()) ...
//
// Free functions without state; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Dns {

// Record types on the wire.
inline constexpr uint16_t kRecordA = 1;
inline constexpr uint16_t kRecordNs = 2;
inline constexpr uint16_t kRecordCname = 5;
inline constexpr uint16_t kRecordPtr = 12;
inline constexpr uint16_t kRecordMx = 15;
inline constexpr uint16_t kRecordTxt = 16;

inline constexpr size_t kHeaderLength = 12;
inline constexpr size_t kMaxLabelLength = 63;
// On the wire: every label with its length byte, and the final 0 byte.
inline constexpr size_t kMaxNameLength = 255;

// What a request takes from an answer: the question's name and the results
// of the answer records of every type, in record order (A: dotted IPv4
// text; PTR and MX: the target name; TXT: each string). Names are given
// without the dots at their ends; the authority and additional sections
// are not read.
struct SDnsAnswer {
  std::string question;
  std::vector<std::string> results;
  bool malformed = false;
};
void ReadDnsAnswer(const uint8_t* data, size_t length, SDnsAnswer& answer);

struct SDnsQuestion {
  std::string name;
  uint16_t type = 0;
  uint16_t recordClass = 0;
};

// One answer record in full.
struct SDnsRecord {
  std::string owner;
  uint16_t type = 0;
  uint16_t recordClass = 0;
  uint32_t ttl = 0;
  // A: the dotted address; CNAME, NS, PTR, MX: the target name; else empty.
  std::string data;
  uint16_t preference = 0;         // MX
  std::vector<std::string> texts;  // TXT: its strings
};

struct SDnsMessage {
  uint16_t id = 0;
  uint16_t flags = 0;
  std::vector<SDnsQuestion> questions;
  std::vector<SDnsRecord> answers;
  bool malformed = false;
};
// Every question and answer record; false when the message is malformed
// (what was read before stays in `message`).
bool ReadDnsMessage(const uint8_t* data, size_t length, SDnsMessage& message);

// True when `answer` is a response to `query`: the same message id and
// exactly the query's one question (the name without regard to ASCII case,
// the type and the class).
bool IsAnswerTo(const uint8_t* query, size_t queryLength, const uint8_t* answer, size_t answerLength);

// Names compare without regard to ASCII case.
bool EqualNamesNoCase(const std::string& a, const std::string& b);

}  // namespace Zorv::Ng::Dns
