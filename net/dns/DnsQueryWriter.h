// The query message of a framework DNS request (RFC 1035, section 4): one
// question, recursion desired, no EDNS. The message is written into a fixed
// buffer inside the request, so writing a query allocates nothing.
//
//   CDnsQueryWriter writer;
//   std::string name = "10.1.2.3";
//   if (writer.Write(id, kTypePointer, name)) ...   // name is now 3.2.1.10.in-addr.arpa
//   send(writer.Data(), writer.Length());
//
// Owned by one request; not shared between threads.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Dns::_Private {

class CDnsQueryWriter {
 public:
  // Room for the longest name (255 bytes) with header and question.
  static constexpr uint32_t kCapacity = 1024;

  // Writes the query for `name` with the message id `id` and the request's
  // record type (Dns.h). A PTR request asks for the reverse name of a dotted
  // address and replaces `name` by that name (without its final dot), so
  // the answer's question can be compared with it. False, with nothing
  // written, for an unknown type or a name that no DNS message can carry:
  // an empty label ("a..b"), a label over 63 bytes, a name over 255 bytes.
  bool Write(uint16_t id, uint32_t type, std::string& name);

  const uint8_t* Data() const { return buffer_; }
  uint32_t Length() const { return length_; }

  // "3.2.1.10.in-addr.arpa." for "10.1.2.3": up to four decimal numbers
  // from the front of `address`, numbers that cannot be read taken as 0.
  static std::string ReverseName(const std::string& address);

 private:
  bool WriteName(const std::string& name);
  void Put16(uint16_t value);

  uint8_t buffer_[kCapacity];
  uint32_t length_ = 0;
};

}  // namespace Zorv::Ng::Dns::_Private
