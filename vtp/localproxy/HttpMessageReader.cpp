#include "vtp/localproxy/HttpMessageReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {

namespace {

using Zorv::Platform::EqualsNoCase;
using Zorv::Platform::ToLowerAscii;

// A chunk size of more hexadecimal digits than this (leading zeros aside)
// is refused: it could not be counted in 64 bits with room to spare.
constexpr size_t kMaxChunkDigits = 15;
// A content length above this is refused for the same reason.
constexpr uint64_t kMaxContentLength = uint64_t{1} << 60;

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Where a head stands after the line feed at `at`: a carriage return and
// a line feed next end it; fewer bytes than that, which could still become
// them, leave it open.
enum class EAfterLine { kHeadEnds, kNeedMore, kNextLine };

EAfterLine AfterLineFeed(const uint8_t* bytes, size_t length, size_t at) {
  const size_t left = length - at - 1;
  if (left >= 2) {
    return bytes[at + 1] == '\r' && bytes[at + 2] == '\n' ? EAfterLine::kHeadEnds : EAfterLine::kNextLine;
  }
  if (left == 0 || bytes[at + 1] == '\r') return EAfterLine::kNeedMore;
  return EAfterLine::kNextLine;
}

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

uint64_t HexValue(uint8_t c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The chunk size of a size line's digits; false when there are none or
// too many.
bool ReadChunkSize(const std::string& digits, uint64_t& size) {
  if (digits.empty() || digits.size() > kMaxChunkDigits) return false;
  size = 0;
  for (const char c : digits) size = size * 16 + HexValue(static_cast<uint8_t>(c));
  return true;
}

// A content length: decimal digits only, within kMaxContentLength.
bool ReadContentLength(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kMaxContentLength) return false;
  }
  return true;
}

}  // namespace

// ---- CGrowableBuffer ----

void CGrowableBuffer::Append(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  Reserve(used_ + count);
  std::memcpy(data_.get() + used_, bytes, count);
  used_ += count;
}

void CGrowableBuffer::Reserve(size_t needed) {
  if (capacity_ >= needed) return;
  const size_t pages = (needed + kStep - 1) / kStep * kStep;
  const size_t capacity = std::max(pages, capacity_ * 2);
  auto data = std::make_unique<uint8_t[]>(capacity);
  if (used_ != 0) std::memcpy(data.get(), data_.get(), used_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void CGrowableBuffer::Free() {
  data_.reset();
  used_ = 0;
  capacity_ = 0;
}

// ---- CHttpHeaderBlock ----

void CHttpHeaderBlock::Clear() {
  headers_.clear();
  firstLine_.clear();
  headLength_ = 4;  // the first line's line end and the closing empty line
}

void CHttpHeaderBlock::SetFirstLine(const std::string& line) {
  headLength_ = headLength_ - firstLine_.size() + line.size();
  firstLine_ = line;
}

bool CHttpHeaderBlock::GetHeader(const std::string& name, std::string& value, size_t index, size_t* count) const {
  const auto found = headers_.find(ToLowerAscii(name));
  if (found == headers_.end()) return false;
  if (count) *count = found->second.size();
  if (index >= found->second.size()) return false;
  value = found->second[index];
  return true;
}

void CHttpHeaderBlock::SetHeader(const std::string& name, const std::string& value) {
  const std::string lower = ToLowerAscii(name);
  headers_[lower].push_back(value);
  headLength_ += lower.size() + value.size() + 4;
}

CHttpHeaderBlock::EParse CHttpHeaderBlock::Parse(const uint8_t* bytes, size_t length, size_t& consumed) {
  Clear();
  enum { kFirstLine, kName, kValue } phase = kFirstLine;
  std::string firstLine;
  std::string name;
  std::string value;
  for (size_t at = 0; at < length; ++at) {
    const uint8_t c = bytes[at];
    if (phase == kName) {
      if (c == '\r' || c == '\n') return kMalformed;
      if (c == ':') {
        phase = kValue;
      } else if (c != ' ' && c != '\t') {
        name += static_cast<char>(c);
      }
      continue;
    }
    if (c == '\r') continue;
    if (c != '\n') {
      (phase == kFirstLine ? firstLine : value) += static_cast<char>(c);
      continue;
    }
    if (phase == kFirstLine) {
      SetFirstLine(TrimBlanks(firstLine));
    } else {
      AddHeader(name, TrimBlanks(value));
      name.clear();
      value.clear();
    }
    switch (AfterLineFeed(bytes, length, at)) {
      case EAfterLine::kHeadEnds:
        consumed = at + 3;
        return kComplete;
      case EAfterLine::kNeedMore:
        Clear();
        return kIncomplete;
      case EAfterLine::kNextLine:
        phase = kName;
        break;
    }
  }
  Clear();
  return kIncomplete;
}

bool CHttpHeaderBlock::Write(uint8_t* buffer, size_t size) const {
  if (size < headLength_) return false;
  uint8_t* out = buffer;
  const auto put = [&out](const std::string& text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put(firstLine_);
  put("\r\n");
  for (const auto& [name, values] : headers_) {
    for (const std::string& value : values) {
      put(name);
      put(": ");
      put(value);
      put("\r\n");
    }
  }
  put("\r\n");
  return true;
}

// ---- CHttpMessageReader ----

void CHttpMessageReader::Reset() {
  state_ = kHead;
  remaining_ = 0;
  chunkDigits_.clear();
  chunkLineInvalid_ = false;
  chunkRemaining_ = 0;
  trailerLineLength_ = 0;
  malformed_ = false;
  tooLarge_ = false;
  noBody_ = false;
  head_.Clear();
  body_.Free();
  pendingHead_.clear();
  scanned_ = 0;
}

size_t CHttpMessageReader::Feed(const uint8_t* bytes, size_t length, bool store) {
  if (length == 0) return 0;
  switch (state_) {
    case kHead:
      return malformed_ ? length : FeedHead(bytes, length, store);
    case kComplete:
      return 0;
    default:
      return FeedBody(bytes, length, store);
  }
}

void CHttpMessageReader::Refuse() {
  malformed_ = true;
  body_.Free();
  pendingHead_.clear();
  pendingHead_.shrink_to_fit();
  scanned_ = 0;
}

CHttpMessageReader::EHeadEnd CHttpMessageReader::FindHeadEnd(size_t& end) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pendingHead_.data());
  const size_t length = pendingHead_.size();
  for (size_t at = scanned_; at < length; ++at) {
    if (bytes[at] != '\n') continue;
    // Look at this line feed again once the bytes behind it have come.
    if (at + 1 == length || (at + 2 == length && bytes[at + 1] == '\r')) {
      scanned_ = at;
      return EHeadEnd::kNotYet;
    }
    if (bytes[at + 1] == '\n') return EHeadEnd::kMalformed;  // lines ended by line feeds alone
    if (bytes[at + 1] != '\r') continue;
    if (bytes[at + 2] != '\n') return EHeadEnd::kMalformed;  // a header line that starts with a carriage return
    end = at + 3;
    return EHeadEnd::kFound;
  }
  scanned_ = length;
  return EHeadEnd::kNotYet;
}

size_t CHttpMessageReader::FeedHead(const uint8_t* bytes, size_t length, bool store) {
  const size_t given = length;
  // Empty lines before a message's first line are not part of it (a client
  // may send one after a body).
  if (pendingHead_.empty()) {
    while (length != 0 && (*bytes == '\r' || *bytes == '\n')) {
      ++bytes;
      --length;
    }
    if (length == 0) return given;
  }
  const size_t take = std::min(length, kMaxHeadBytes - pendingHead_.size());
  pendingHead_.append(reinterpret_cast<const char*>(bytes), take);
  size_t end = 0;
  switch (FindHeadEnd(end)) {
    case EHeadEnd::kMalformed:
      Refuse();
      return given;
    case EHeadEnd::kNotYet:
      if (pendingHead_.size() >= kMaxHeadBytes) Refuse();
      return given;
    case EHeadEnd::kFound:
      break;
  }
  size_t consumed = 0;
  if (head_.Parse(reinterpret_cast<const uint8_t*>(pendingHead_.data()), end, consumed) !=
      CHttpHeaderBlock::kComplete) {
    head_.Clear();
    Refuse();
    return given;
  }
  // The bytes behind the head: the gathered ones, then the rest of this
  // receive. The head ends in this receive (the receives before did not
  // complete it), so whatever the body leaves of them is this receive's
  // tail.
  std::string rest = pendingHead_.substr(end);
  rest.append(reinterpret_cast<const char*>(bytes) + take, length - take);
  pendingHead_.clear();
  pendingHead_.shrink_to_fit();
  scanned_ = 0;
  const size_t left = rest.size() - StartBody(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), store);
  return given - std::min(left, length);
}

size_t CHttpMessageReader::StartBody(const uint8_t* rest, size_t restLength, bool store) {
  std::string value;
  if (kind_ == kResponse && noBody_) {
    state_ = kComplete;
    return 0;
  }
  if (head_.GetHeader("transfer-encoding", value)) {
    state_ = EqualsNoCase(value, "chunked") ? kChunkSizeLine : kBodyToClose;
    return FeedBody(rest, restLength, store);
  }
  if (head_.GetHeader("content-length", value)) {
    uint64_t length = 0;
    if (!ReadContentLength(value, length)) {
      Refuse();
      state_ = kBodyToClose;
      return FeedBody(rest, restLength, store);
    }
    if (length == 0) {
      state_ = kComplete;
      return 0;
    }
    remaining_ = length;
    state_ = kBodyByLength;
    return FeedBody(rest, restLength, store);
  }
  // Neither: a request has no body; a response's body ends with the
  // connection, whatever the receives look like.
  if (kind_ == kRequest || ResponseWithoutBody()) {
    state_ = kComplete;
    return 0;
  }
  state_ = kBodyToClose;
  return FeedBody(rest, restLength, store);
}

bool CHttpMessageReader::ResponseWithoutBody() const {
  // "HTTP/1.1 204 ...": the status code after the first blank.
  const std::string& line = head_.GetFirstLine();
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || line.size() < blank + 4) return false;
  const std::string status = line.substr(blank + 1, 3);
  return status[0] == '1' || status == "204" || status == "304";
}

void CHttpMessageReader::Store(const uint8_t* bytes, size_t length, bool store) {
  if (!store || length == 0) return;
  if (malformed_) return;
  if (body_.Used() + length > kMaxStoredBodyBytes) {
    Refuse();
    tooLarge_ = true;
    return;
  }
  body_.Append(bytes, length);
}

size_t CHttpMessageReader::FeedBody(const uint8_t* bytes, size_t length, bool store) {
  if (length == 0) return 0;
  size_t taken = length;
  switch (state_) {
    case kBodyByLength:
      taken = static_cast<size_t>(std::min<uint64_t>(remaining_, length));
      remaining_ -= taken;
      if (remaining_ == 0) state_ = kComplete;
      break;
    case kChunkSizeLine:
    case kChunkData:
    case kTrailers:
      taken = ScanChunks(bytes, length, 0);
      break;
    default:
      break;
  }
  Store(bytes, taken, store);
  return taken;
}

size_t CHttpMessageReader::ScanChunks(const uint8_t* bytes, size_t length, size_t position) {
  size_t at = position;
  while (at < length) {
    if (state_ == kTrailers) {
      const uint8_t c = bytes[at++];
      if (c == '\n') {
        if (trailerLineLength_ == 0) {
          state_ = kComplete;
          return at;
        }
        trailerLineLength_ = 0;
      } else if (c != '\r') {
        ++trailerLineLength_;
      }
      continue;
    }
    if (state_ == kChunkData) {
      const uint64_t rest = length - at;
      if (rest < chunkRemaining_) {
        chunkRemaining_ -= rest;
        return length;
      }
      at += chunkRemaining_;
      chunkRemaining_ = 0;
      state_ = kChunkSizeLine;
      continue;
    }
    const uint8_t c = bytes[at];
    if (c == '\n') {
      uint64_t size = 0;
      const bool readable = ReadChunkSize(chunkDigits_, size);
      chunkDigits_.clear();
      chunkLineInvalid_ = false;
      if (!readable) {
        Refuse();
        state_ = kBodyToClose;
        return length;
      }
      if (size == 0) {
        // An answer is relayed as it comes: its trailer lines and final
        // empty line are not waited for (the next answer's head passes over
        // the empty line). A request is forwarded from what the reader
        // kept: it ends with the empty line after its trailers.
        ++at;
        if (kind_ == kResponse) {
          state_ = kComplete;
          return at;
        }
        state_ = kTrailers;
        trailerLineLength_ = 0;
        continue;
      }
      // This line feed, the chunk's data, and the line end behind them.
      const uint64_t need = size + 3;
      const uint64_t rest = length - at;
      if (rest >= need) {
        at += need;
        continue;
      }
      chunkRemaining_ = need - rest;
      state_ = kChunkData;
      return length;
    }
    if (IsHexDigit(c)) {
      if (!chunkLineInvalid_) {
        if (chunkDigits_ == "0") chunkDigits_.clear();  // leading zeros count for nothing
        if (chunkDigits_.size() <= kMaxChunkDigits) chunkDigits_ += static_cast<char>(c);
      }
    } else {
      // A carriage return or an extension after ';' ends the size.
      chunkLineInvalid_ = true;
    }
    ++at;
  }
  return length;
}

bool CHttpMessageReader::IsConnectionClose() const {
  std::string value;
  return head_.GetHeader("connection", value) && EqualsNoCase(value, "close");
}

bool CHttpMessageReader::IsProxyConnectionClose() const {
  std::string value;
  return head_.GetHeader("proxy-connection", value) && EqualsNoCase(value, "close");
}

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
