// The local proxy's HTTP message reader on outside bytes: however the
// stream is cut into receives, the head reads the same, the message ends in
// the same way, and the stored body is the stream behind the head; a head
// written back reads back to itself, and a request line formatted from its
// parse parses to the same fields.
//
// Input: a seed for the cutting (its top bit: a response), then the stream.
#include <algorithm>
#include <random>
#include <string>

#include "support/fuzz/FuzzTarget.h"
#include "vtp/localproxy/HttpRequestInfo.h"

namespace {

using Vtp::InternetExplorerProxy::HttpProxy::CHttpHeaderBlock;
using Vtp::InternetExplorerProxy::HttpProxy::CHttpMessageReader;
using Vtp::InternetExplorerProxy::HttpProxy::CHttpRequestInfo;

std::string Written(const CHttpHeaderBlock& head) {
  std::string out(head.HeadLength(), '\0');
  ZORV_FUZZ_CHECK(head.Write(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

std::string Body(const CHttpMessageReader& reader) {
  return std::string(reinterpret_cast<const char*>(reader.BodyData()), reader.BodyLength());
}

// Feeds the stream in pieces until the message takes less than a piece;
// answers the bytes it took.
template <typename Cut>
size_t FeedAll(CHttpMessageReader& reader, const std::string& stream, Cut cut) {
  size_t used = 0;
  for (size_t at = 0; at < stream.size();) {
    const size_t size = std::min(cut(), stream.size() - at);
    const size_t took = reader.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), size, true);
    ZORV_FUZZ_CHECK(took <= size);
    used += took;
    if (took < size) break;
    at += size;
  }
  return used;
}

void CheckHeadRoundTrip(const CHttpHeaderBlock& head) {
  const std::string written = Written(head);
  CHttpHeaderBlock again;
  size_t consumed = 0;
  ZORV_FUZZ_CHECK(again.Parse(reinterpret_cast<const uint8_t*>(written.data()), written.size(), consumed) ==
                  CHttpHeaderBlock::kComplete);
  ZORV_FUZZ_CHECK(consumed == written.size());
  ZORV_FUZZ_CHECK(Written(again) == written);
}

void CheckRequestLine(const std::string& line) {
  CHttpRequestInfo info;
  if (!ParseRequestLine(line, info)) return;
  if (info.method == CHttpRequestInfo::kUnknown || info.scheme == CHttpRequestInfo::kOtherScheme) return;
  CHttpRequestInfo again;
  ZORV_FUZZ_CHECK(ParseRequestLine(FormatRequestLine(info), again));
  ZORV_FUZZ_CHECK(again.method == info.method && again.scheme == info.scheme && again.host == info.host &&
                  again.port == info.port && again.path == info.path && again.version == info.version);
}

}  // namespace

ZORV_FUZZ_TARGET(HttpMessageReader) {
  if (size < 1) return 0;
  const std::string stream(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 200000));

  const auto kind = data[0] & 0x80 ? CHttpMessageReader::kResponse : CHttpMessageReader::kRequest;
  CHttpMessageReader whole(kind);
  const size_t used = whole.Feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), true);
  ZORV_FUZZ_CHECK(used <= stream.size());
  ZORV_FUZZ_CHECK(used == stream.size() || whole.IsComplete());
  std::minstd_rand random(data[0]);
  CHttpMessageReader cut(kind);
  const size_t cutUsed = FeedAll(cut, stream, [&] { return size_t{1} + random() % (data[0] % 4 == 0 ? 3 : 200); });

  ZORV_FUZZ_CHECK(cut.IsMalformed() == whole.IsMalformed());
  ZORV_FUZZ_CHECK(Written(cut.Head()) == Written(whole.Head()));
  if (whole.State() == CHttpMessageReader::kHead) {
    ZORV_FUZZ_CHECK(cut.State() == CHttpMessageReader::kHead);
    return 0;
  }
  CheckHeadRoundTrip(whole.Head());
  CheckRequestLine(whole.Head().GetFirstLine());

  ZORV_FUZZ_CHECK(cut.State() == whole.State());
  // A storing reader keeps the stream behind the head, up to the message's
  // end; the bytes behind that are the next message's.
  const std::string body = Body(whole);
  ZORV_FUZZ_CHECK(used >= body.size() && stream.compare(used - body.size(), body.size(), body) == 0);
  if (whole.IsComplete() && !whole.IsMalformed()) {
    ZORV_FUZZ_CHECK(cutUsed == used);
    ZORV_FUZZ_CHECK(Body(cut) == body);
  }
  const std::string cutBody = Body(cut);
  ZORV_FUZZ_CHECK(cutBody.size() <= body.size() && body.compare(0, cutBody.size(), cutBody) == 0);
  if (!cut.IsComplete() && !cut.IsMalformed()) ZORV_FUZZ_CHECK(cutBody == body);

  CHttpRequestInfo info;
  if (whole.IsComplete() && ParseRequestLine(whole.Head().GetFirstLine(), info) &&
      PrepareForwarding(whole, info)) {
    ZORV_FUZZ_CHECK(info.forward.size() == whole.Head().HeadLength() + whole.BodyLength());
    const std::string forward(info.forward.begin(), info.forward.end());
    ZORV_FUZZ_CHECK(forward.compare(forward.size() - body.size(), body.size(), body) == 0);
  }
  return 0;
}
