// The HTTP message reader of the local proxy: it follows one HTTP message on
// a byte stream, fed one receive at a time, and says when the message is
// complete. The head is gathered across receives (up to kMaxHeadBytes) and
// parsed into a CHttpHeaderBlock; the body is delimited by its length, by
// its chunks or by the end of the connection, and kept only when the caller
// asks for it (the request side keeps bodies to forward them, the response
// side does not).
//
//   CHttpMessageReader reader(CHttpMessageReader::kRequest);
//   size_t used = reader.Feed(bytes, length, true);   // each receive of the browser
//   if (reader.IsMalformed()) ... refuse;
//   if (reader.IsComplete()) ... reader.Head().GetFirstLine(), reader.GetBody() ...
//   reader.Reset();                           // ready for the next request
//   ... bytes + used: the start of the next request (a pipelining browser)
//
// Sizes the peer announces are read with checked arithmetic and never
// allocate up front: a stored body grows as its bytes arrive, under
// kMaxStoredBodyBytes.
//
// Threads: none of its own; its owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vtp::InternetExplorerProxy::HttpProxy {

// A byte buffer that grows in whole pages of 4096 bytes, at least doubling,
// so that a body appended in many small pieces is copied only a few times.
class CGrowableBuffer {
 public:
  static constexpr size_t kStep = 4096;

  CGrowableBuffer() = default;
  CGrowableBuffer(const CGrowableBuffer&) = delete;
  CGrowableBuffer& operator=(const CGrowableBuffer&) = delete;

  void Append(const uint8_t* bytes, size_t count);
  void Reserve(size_t needed);
  void Free();

  const uint8_t* Data() const { return data_.get(); }
  size_t Used() const { return used_; }
  size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// The parsed head of one message: its first line and its header lines under
// lower-cased names (a repeated header keeps its values in arrival order).
// Write puts the head back on the wire with the names lower-cased and
// sorted.
class CHttpHeaderBlock {
 public:
  enum EParse { kComplete, kIncomplete, kMalformed };

  CHttpHeaderBlock() { Clear(); }

  // Parses a head that starts at bytes[0]. kComplete: `consumed` is the
  // head's length with its closing empty line. kIncomplete: the bytes end
  // before the head does. kMalformed: a header line without a name or
  // colon, or a head whose lines end in line feeds alone.
  EParse Parse(const uint8_t* bytes, size_t length, size_t& consumed);
  void Clear();

  const std::string& GetFirstLine() const { return firstLine_; }
  void SetFirstLine(const std::string& line);
  // False when the name is absent or has no value at `index`; `count`
  // receives the number of values whenever the name is present.
  bool GetHeader(const std::string& name, std::string& value, size_t index = 0, size_t* count = nullptr) const;
  // Adds a value under the (lower-cased) name, after any it has already.
  void SetHeader(const std::string& name, const std::string& value);
  void AddHeader(const std::string& name, const std::string& value) { SetHeader(name, value); }

  // The bytes Write produces.
  size_t HeadLength() const { return headLength_; }
  // False, writing nothing, when `size` is below HeadLength().
  bool Write(uint8_t* buffer, size_t size) const;

 private:
  std::map<std::string, std::vector<std::string>> headers_;
  size_t headLength_ = 0;
  std::string firstLine_;
};

class CHttpMessageReader {
 public:
  // A head longer than this is refused.
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  // A stored body longer than this is refused (the request is buffered
  // whole before it is forwarded).
  static constexpr size_t kMaxStoredBodyBytes = 32 * 1024 * 1024;

  // What the reader follows: a message without a length or a transfer
  // coding ends with its head when it is a request, and with the connection
  // when it is a response (unless its status has no body).
  enum EKind { kRequest, kResponse };

  enum EState : int32_t {
    kHead = 0,
    kBodyByLength = 1,
    kChunkSizeLine = 2,
    kChunkData = 3,
    kBodyToClose = 4,
    kComplete = 5,
    // A request's chunked body after its zero size line: the trailer lines
    // up to the empty line that ends the message.
    kTrailers = 6,
  };

  explicit CHttpMessageReader(EKind kind = kRequest) : kind_(kind) {}

  // One receive's bytes; `store` keeps the body bytes. Answers how many of
  // them belong to this message: a message ends where its head or body
  // ends, and the bytes behind it (the next message of a pipelining client)
  // are left to the caller. A malformed message takes every byte.
  size_t Feed(const uint8_t* bytes, size_t length, bool store);
  bool IsComplete() const { return state_ == kComplete; }
  // The message cannot be followed: its head is malformed or too long, a
  // size in it cannot be read, or its stored body passed the bound. The
  // reader then keeps nothing and takes no more bytes of a head; past the
  // head it reads up to the close.
  bool IsMalformed() const { return malformed_; }
  // Malformed because the stored body passed kMaxStoredBodyBytes.
  bool IsTooLarge() const { return tooLarge_; }
  void Reset();

  // The response answers a HEAD request: it ends with its head whatever its
  // length says. Until the next Reset.
  void ExpectNoBody() { noBody_ = true; }
  EState State() const { return state_; }
  const CHttpHeaderBlock& Head() const { return head_; }
  CHttpHeaderBlock& Head() { return head_; }
  const uint8_t* BodyData() const { return body_.Data(); }
  size_t BodyLength() const { return body_.Used(); }
  const CGrowableBuffer& Body() const { return body_; }

  // The first value of "Connection" (or "Proxy-Connection") is "close".
  bool IsConnectionClose() const;
  bool IsProxyConnectionClose() const;

 private:
  // Each answers how many of the bytes it took.
  size_t FeedHead(const uint8_t* bytes, size_t length, bool store);
  enum class EHeadEnd { kFound, kNotYet, kMalformed };
  EHeadEnd FindHeadEnd(size_t& end);
  size_t StartBody(const uint8_t* rest, size_t restLength, bool store);
  size_t FeedBody(const uint8_t* bytes, size_t length, bool store);
  size_t ScanChunks(const uint8_t* bytes, size_t length, size_t position);
  void Store(const uint8_t* bytes, size_t length, bool store);
  void Refuse();

  bool ResponseWithoutBody() const;

  const EKind kind_;
  EState state_ = kHead;
  uint64_t remaining_ = 0;
  std::string chunkDigits_;
  bool chunkLineInvalid_ = false;
  uint64_t chunkRemaining_ = 0;
  size_t trailerLineLength_ = 0;
  bool malformed_ = false;
  bool tooLarge_ = false;
  bool noBody_ = false;
  CHttpHeaderBlock head_;
  CGrowableBuffer body_;
  // The head's bytes gathered so far, and how far they have been searched
  // for the head's end.
  std::string pendingHead_;
  size_t scanned_ = 0;
};

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
