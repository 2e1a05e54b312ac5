/*
 * Checks with GoogleTest where the message reader ends a message, what it keeps of it and what it
 * refuses, using fixed byte strings. One table lists receives with the state, refusal flag and
 * stored body they must lead to, and a single test runs every row through three readers that
 * differ in storing or in how the stream is cut. Further tests cover the byte count Feed answers,
 * reuse after Reset and the size bounds. The header block and the growable buffer are then driven
 * directly, without a reader. Tests share only constants and small helpers, so each can run alone.
 */
#include "vtp/localproxy/HttpMessageReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vtp::InternetExplorerProxy::HttpProxy {
namespace {

// The pointer looks into `text` and copies nothing, so it is valid only while that string lives. A
// temporary made from a literal lasts just to the end of the full expression that passes the
// pointer on.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::string BodyOf(const CHttpMessageReader& reader) {
  return std::string(reinterpret_cast<const char*>(reader.BodyData()), reader.BodyLength());
}

// The buffer has exactly HeadLength() bytes, so each use also checks that Write accepts that size.
// If Write filled fewer bytes than announced, the zeros left at the end would make the comparison
// with the expected text fail.
std::string Written(const CHttpHeaderBlock& head) {
  std::string out(head.HeadLength(), '\0');
  EXPECT_TRUE(head.Write(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

// One message and the outcome after its last receive. Each string in `receives` becomes one Feed
// call, and there must be at least one, because KindOf looks at the front element.
struct SCase {
  const char* name;
  std::vector<std::string> receives;
  CHttpMessageReader::EState state;
  bool malformed;
  std::string body;     // what a storing reader keeps
};

// Answers start with their version, requests with their method.
CHttpMessageReader::EKind KindOf(const SCase& test) {
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test.
  // Only the first receive is looked at, so a response row must not be cut inside "HTTP/"; a row
  // that starts with an empty line counts as a request.
  return test.receives.front().rfind("HTTP/", 0) == 0 ? CHttpMessageReader::kResponse : CHttpMessageReader::kRequest;
}

// These strings must stay above kCases, which is built from them during the same file's
// initialisation. The first line with its line end is 29 bytes, so the table's cut at 29 falls
// right behind it and the cut at 33 falls between "Host" and its colon.
const std::string kGet = "GET http://h.test/ HTTP/1.1\r\nHost: h.test\r\n\r\n";
const std::string kPost10 = "POST http://h.test/ HTTP/1.1\r\nHost: h.test\r\nContent-Length: 10\r\n\r\n";
// Ends with the empty line. A row that needs one more header drops the last two bytes, appends the
// header and closes the head again.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A stored chunked body keeps its size lines and line ends, not just the data. In "3\r\n0\r\n\r\n"
// the size 3 covers "0\r\n", the next line end closes the chunk, and the reader waits for another
// size line. These chunked rows are answers, which are complete at the zero size line, so an empty
// line behind it is not in the expected body. Malformed rows expect an empty body, since a
// refusing reader drops what it had stored.
const SCase kCases[] = {
    {"head without a body", {kGet}, CHttpMessageReader::kComplete, false, ""},
    {"head split inside a header line", {kGet.substr(0, 33), kGet.substr(33)}, CHttpMessageReader::kComplete, false,
     ""},
    {"head split right after its first line", {kGet.substr(0, 29), kGet.substr(29)}, CHttpMessageReader::kComplete,
     false, ""},
    {"head split between the last line end and the empty line",
     {kGet.substr(0, kGet.size() - 2), "\r", "\n"}, CHttpMessageReader::kComplete, false, ""},
    {"head without header lines", {"HTTP/1.0 204 No Content\r\n\r\n"}, CHttpMessageReader::kComplete, false, ""},
    {"empty lines before the first line are skipped", {"\r\n", kGet}, CHttpMessageReader::kComplete, false, ""},
    {"a head still open", {kGet.substr(0, kGet.size() - 1)}, CHttpMessageReader::kHead, false, ""},
    {"length body with the head", {kPost10 + "0123456789"}, CHttpMessageReader::kComplete, false, "0123456789"},
    {"length body in pieces", {kPost10, "0123", "456789"}, CHttpMessageReader::kComplete, false, "0123456789"},
    {"length body short of its length", {kPost10 + "012345678"}, CHttpMessageReader::kBodyByLength, false,
     "012345678"},
    {"bytes beyond the length complete it and are not its body", {kPost10 + "0123456789AB"},
     CHttpMessageReader::kComplete, false, "0123456789"},
    {"length 0", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nxyz"}, CHttpMessageReader::kComplete, false, ""},
    {"chunks end at the zero size line", {kChunked + "5\r\nhello\r\n0\r\n"}, CHttpMessageReader::kComplete, false,
     "5\r\nhello\r\n0\r\n"},
    {"chunks in pieces", {kChunked + "5\r\nhel", "lo\r\n1", "0\r\n0123456789abcdef\r\n0\r\n\r\n"},
     CHttpMessageReader::kComplete, false, "5\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\n"},
    {"chunk size with an extension and upper-case digits", {kChunked + "A;name=v\r\n0123456789\r\n0\r\n"},
     CHttpMessageReader::kComplete, false, "A;name=v\r\n0123456789\r\n0\r\n"},
    {"data that looks like a zero size line is data", {kChunked + "3\r\n0\r\n\r\n"},
     CHttpMessageReader::kChunkSizeLine, false, "3\r\n0\r\n\r\n"},
    {"leading zeros of a chunk size", {kChunked + "0000000000000000000003\r\nabc\r\n0\r\n"},
     CHttpMessageReader::kComplete, false, "0000000000000000000003\r\nabc\r\n0\r\n"},
    {"unreadable chunk size reads up to the close", {kChunked + "zz\r\nabc"}, CHttpMessageReader::kBodyToClose, true,
     ""},
    {"chunk size beyond 64 bits", {kChunked + "1ffffffffffffffff\r\nabc"}, CHttpMessageReader::kBodyToClose, true,
     ""},
    {"largest chunk size that is counted", {kChunked + "fffffffffffffff\r\nabc"}, CHttpMessageReader::kChunkData,
     false, "fffffffffffffff\r\nabc"},
    {"other transfer coding reads up to the close", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc"},
     CHttpMessageReader::kBodyToClose, false, "abc"},
    {"transfer coding wins over a length", {kChunked.substr(0, kChunked.size() - 2) + "Content-Length: 3\r\n\r\n0\r\n"},
     CHttpMessageReader::kComplete, false, "0\r\n"},
    {"answer without length or coding reads up to the close", {"HTTP/1.0 200 OK\r\nServer: s\r\n\r\n", "abc"},
     CHttpMessageReader::kBodyToClose, false, "abc"},
    {"answer whose status has no body", {"HTTP/1.1 304 Not Modified\r\nServer: s\r\n\r\n"},
     CHttpMessageReader::kComplete, false, ""},
    {"request without length or coding ends with its head", {kGet + "GET /next"}, CHttpMessageReader::kComplete,
     false, ""},
    {"length beyond 64 bits", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
     CHttpMessageReader::kBodyToClose, true, ""},
    {"length that is not a number", {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nx"},
     CHttpMessageReader::kBodyToClose, true, ""},
    {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}, CHttpMessageReader::kBodyToClose, true, ""},
    {"lines ended by line feeds alone", {"GET http://h.test/ HTTP/1.1\nHost: h.test\n\n"}, CHttpMessageReader::kHead,
     true, ""},
    {"a header line without a colon", {"GET http://h.test/ HTTP/1.1\r\nHost\r\n\r\n"}, CHttpMessageReader::kHead, true,
     ""},
    {"a refused head takes no more bytes", {"GET / HTTP/1.1\n\n", kGet}, CHttpMessageReader::kHead, true, ""},
};

TEST(HttpMessageReader, FollowsMessagesHoweverTheyAreCut) {
  for (const SCase& test : kCases) {
    SCOPED_TRACE(test.name);
    CHttpMessageReader reader(KindOf(test));
    std::string stream;
    for (const std::string& receive : test.receives) {
      // The count Feed answers is ignored here, so later receives are passed on even after the
      // message was refused. The row with a refused head relies on this: a good request follows
      // and must change nothing.
      reader.Feed(Bytes(receive), receive.size(), true);
      stream += receive;
    }
    EXPECT_EQ(reader.State(), test.state);
    EXPECT_EQ(reader.IsMalformed(), test.malformed);
    EXPECT_EQ(BodyOf(reader), test.body);

    // Whether the body is kept must not influence where the message ends, so the same final state
    // is expected with nothing stored.
    CHttpMessageReader notStoring(KindOf(test));
    for (const std::string& receive : test.receives) notStoring.Feed(Bytes(receive), receive.size(), false);
    EXPECT_EQ(notStoring.State(), test.state);
    EXPECT_EQ(notStoring.BodyLength(), 0u);

    CHttpMessageReader byteWise(KindOf(test));
    // `stream` holds the same bytes as the receives, now with a cut at every place, including
    // inside line ends and size lines. Rows with bytes behind their message go on feeding a
    // completed reader, which must stay complete.
    for (const char c : stream) byteWise.Feed(reinterpret_cast<const uint8_t*>(&c), 1, true);
    EXPECT_EQ(byteWise.State(), test.state) << "one byte per receive";
    EXPECT_EQ(byteWise.IsMalformed(), test.malformed) << "one byte per receive";
  }
}

// A pipelining browser sends its next request behind the first: the reader
// takes only the first message's bytes and leaves the rest to its caller.
TEST(HttpMessageReader, LeavesTheBytesBehindAMessageToTheCaller) {
  const std::string kNext = "GET http://other.test/ HTTP/1.1\r\nHost: other.test\r\n\r\n";
  const std::string kChunkedPost = "POST http://h.test/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct SRow {
    const char* name;
    std::string message;  // one request, whole
    std::string body;     // what the reader keeps of it
  };
  // The chunked rows are requests, so the message reaches past the zero size line to the empty
  // line after the trailers, and those bytes belong to the stored body too.
  const SRow kRows[] = {
      {"head without a body", kGet, ""},
      {"body by length", kPost10 + "0123456789", "0123456789"},
      {"chunked body", kChunkedPost + "3\r\nabc\r\n0\r\n\r\n", "3\r\nabc\r\n0\r\n\r\n"},
      {"chunked body with trailers", kChunkedPost + "3\r\nabc\r\n0\r\nT: 1\r\n\r\n",
       "3\r\nabc\r\n0\r\nT: 1\r\n\r\n"},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string stream = row.message + kNext;
    // Whole, and cut at every place.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      CHttpMessageReader reader;
      size_t used = reader.Feed(Bytes(stream), cut, true);
      ASSERT_LE(used, cut);
      // The second piece is fed only if the first was taken whole and the message is still open.
      // For the 45 bytes of kGet, a cut at 40 gives 40 and then 5; a cut at 45 completes the
      // message at once, and a later cut leaves the surplus untaken.
      if (used == cut && !reader.IsComplete()) used += reader.Feed(Bytes(stream) + cut, stream.size() - cut, true);
      ASSERT_TRUE(reader.IsComplete()) << "cut at " << cut;
      EXPECT_EQ(used, row.message.size()) << "cut at " << cut;
      EXPECT_EQ(BodyOf(reader), row.body) << "cut at " << cut;
      reader.Reset();
      // Reset has to come first, as the reader is still complete from the message before. `used`
      // is then the offset of the next request, which is the last in the stream, so every
      // remaining byte must be taken.
      EXPECT_EQ(reader.Feed(Bytes(stream) + used, stream.size() - used, true), stream.size() - used);
      EXPECT_TRUE(reader.IsComplete());
      EXPECT_EQ(reader.Head().GetFirstLine(), "GET http://other.test/ HTTP/1.1");
    }
  }
}

TEST(HttpMessageReader, KeepsTheParsedHeadAndStartsOverOnReset) {
  CHttpMessageReader reader;
  // The repeated header differs in case between its two lines, and the connection header has a
  // capitalised name and value with spaces around the value. Lookups must see through all of this.
  const std::string head =
      "POST http://h.test/form HTTP/1.1\r\nHost: h.test\r\nX-Twice: one\r\nCONNECTION:  Close \r\n"
      "x-twice: two\r\nContent-Length: 3\r\n\r\nabc";
  reader.Feed(Bytes(head), head.size(), true);
  ASSERT_TRUE(reader.IsComplete());
  EXPECT_EQ(reader.Head().GetFirstLine(), "POST http://h.test/form HTTP/1.1");
  std::string value;
  size_t count = 0;
  EXPECT_TRUE(reader.Head().GetHeader("X-TWICE", value, 1, &count));
  EXPECT_EQ(value, "two");
  EXPECT_EQ(count, 2u);
  // Two values have the indexes 0 and 1, so index 2 fails although the name is present.
  EXPECT_FALSE(reader.Head().GetHeader("x-twice", value, 2, &count));
  EXPECT_TRUE(reader.IsConnectionClose());
  EXPECT_FALSE(reader.IsProxyConnectionClose());

  reader.Reset();
  EXPECT_EQ(reader.State(), CHttpMessageReader::kHead);
  EXPECT_EQ(reader.BodyLength(), 0u);
  EXPECT_FALSE(reader.Head().GetHeader("host", value));
  reader.Feed(Bytes(kGet), kGet.size(), true);
  EXPECT_TRUE(reader.IsComplete());
}

TEST(HttpMessageReader, RefusesAHeadLongerThanItsBound) {
  CHttpMessageReader reader;
  const std::string start = "GET http://h.test/ HTTP/1.1\r\nX-Long: ";
  reader.Feed(Bytes(start), start.size(), true);
  const std::string filler(1000, 'a');
  // The start is 37 bytes, so the 65th filler brings the head to 65037 bytes, still under the
  // bound of 65536, and the 66th to 66037. The check before each Feed shows that the refusal does
  // not come early.
  for (size_t sent = start.size(); sent < CHttpMessageReader::kMaxHeadBytes; sent += filler.size()) {
    EXPECT_FALSE(reader.IsMalformed());
    reader.Feed(Bytes(filler), filler.size(), true);
  }
  EXPECT_TRUE(reader.IsMalformed());
  EXPECT_EQ(reader.State(), CHttpMessageReader::kHead);

  // A head just within the bound is read, with its body behind it.
  CHttpMessageReader fits(CHttpMessageReader::kResponse);
  std::string head = "HTTP/1.1 200 OK\r\nX-Long: ";
  // The filler leaves room for the four closing bytes, which makes the head exactly kMaxHeadBytes
  // long: 25 + 65507 + 4 = 65536. The single receive is longer than that because of the tail, so
  // the bound must count the head alone.
  head += std::string(CHttpMessageReader::kMaxHeadBytes - head.size() - 4, 'a') + "\r\n\r\n";
  const std::string stream = head + "tail";
  fits.Feed(Bytes(stream), stream.size(), true);
  EXPECT_FALSE(fits.IsMalformed());
  EXPECT_EQ(fits.State(), CHttpMessageReader::kBodyToClose);
  EXPECT_EQ(BodyOf(fits), "tail");
}

TEST(HttpMessageReader, RefusesToStoreABodyBeyondItsBound) {
  CHttpMessageReader reader;
  // The announced 40000000 bytes exceed the bound of 33554432, yet the length alone must not cause
  // a refusal; only bytes really stored count.
  const std::string head = "POST http://h.test/ HTTP/1.1\r\nHost: h.test\r\nContent-Length: 40000000\r\n\r\n";
  reader.Feed(Bytes(head), head.size(), true);
  const std::string piece(1 << 20, 'b');
  // 32 pieces of 1 MiB fill the bound exactly, which is still accepted. The single byte fed
  // afterwards is the one that tips it over, and the whole stored body is then dropped.
  for (size_t sent = 0; sent < CHttpMessageReader::kMaxStoredBodyBytes; sent += piece.size()) {
    reader.Feed(Bytes(piece), piece.size(), true);
  }
  EXPECT_FALSE(reader.IsMalformed());
  EXPECT_FALSE(reader.IsTooLarge());
  reader.Feed(Bytes(piece), 1, true);
  EXPECT_TRUE(reader.IsMalformed());
  EXPECT_TRUE(reader.IsTooLarge());
  EXPECT_EQ(reader.BodyLength(), 0u);
}

TEST(HttpHeaderBlock, WritesLowerCasedSortedHeadersOfItsLength) {
  CHttpHeaderBlock head;
  const std::string text = "GET / HTTP/1.1\r\nUser-Agent: ua\r\nAccept: */*\r\nHost: h\r\naccept: text/html\r\n\r\n";
  size_t consumed = 0;
  ASSERT_EQ(head.Parse(Bytes(text), text.size(), consumed), CHttpHeaderBlock::kComplete);
  EXPECT_EQ(consumed, text.size());
  // Both spellings of the accept header fall under one name, and their values stay in arrival
  // order while the names are sorted.
  EXPECT_EQ(Written(head), "GET / HTTP/1.1\r\naccept: */*\r\naccept: text/html\r\nhost: h\r\nuser-agent: ua\r\n\r\n");

  head.SetFirstLine("GET /longer/path HTTP/1.1");
  head.SetHeader("X-New", "1");
  // Written sizes its buffer from HeadLength(), so this also shows that changing the first line
  // and adding a header keep that length up to date.
  EXPECT_EQ(Written(head),
            "GET /longer/path HTTP/1.1\r\naccept: */*\r\naccept: text/html\r\nhost: h\r\nuser-agent: ua\r\n"
            "x-new: 1\r\n\r\n");
  // One byte too few. The 0xAA fill would be overwritten by the "G" of the first line if Write
  // started before checking the size.
  std::vector<uint8_t> small(head.HeadLength() - 1, 0xAA);
  EXPECT_FALSE(head.Write(small.data(), small.size()));
  EXPECT_EQ(small.front(), 0xAA);
}

TEST(HttpHeaderBlock, ParseStopsAtTheEmptyLineAndSaysWhatIsMissing) {
  struct SParse {
    const char* text;
    CHttpHeaderBlock::EParse result;
    size_t consumed;
  };
  // The consumed length counts the closing empty line but not the body: 17 + 6 + 2 = 25 in the
  // first row. A lone carriage return at the end is incomplete, because its line feed may still
  // come, but one followed by another character is malformed. The zeros in the other rows are not
  // compared.
  const SParse kParses[] = {
      {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody", CHttpHeaderBlock::kComplete, 25},
      {"HTTP/1.1 200 OK\r\n\r\n", CHttpHeaderBlock::kComplete, 19},
      {"HTTP/1.1 200 OK\r\n", CHttpHeaderBlock::kIncomplete, 0},
      {"HTTP/1.1 200 OK\r\nA: 1\r\n\r", CHttpHeaderBlock::kIncomplete, 0},
      {"HTTP/1.1 200 OK\r\nA: 1\n\n", CHttpHeaderBlock::kMalformed, 0},
      {"HTTP/1.1 200 OK\r\n\rA: 1\r\n\r\n", CHttpHeaderBlock::kMalformed, 0},
  };
  for (const SParse& test : kParses) {
    SCOPED_TRACE(test.text);
    CHttpHeaderBlock head;
    size_t consumed = 0;
    EXPECT_EQ(head.Parse(Bytes(test.text), std::string(test.text).size(), consumed), test.result);
    if (test.result == CHttpHeaderBlock::kComplete) {
      EXPECT_EQ(consumed, test.consumed);
    }
  }
}

TEST(GrowableBuffer, GrowsInPagesAtLeastDoubling) {
  CGrowableBuffer buffer;
  EXPECT_EQ(buffer.Capacity(), 0u);
  std::vector<uint8_t> bytes(5000, 7);
  buffer.Append(bytes.data(), bytes.size());
  // 5000 bytes need two pages of 4096. The second append needs 10000, for which three pages
  // (12288) would do, but doubling 8192 gives 16384.
  EXPECT_EQ(buffer.Capacity(), 8192u);
  buffer.Append(bytes.data(), bytes.size());
  EXPECT_EQ(buffer.Capacity(), 16384u);
  EXPECT_EQ(buffer.Used(), 10000u);
  EXPECT_EQ(buffer.Data()[9999], 7);
  buffer.Free();
  EXPECT_EQ(buffer.Used(), 0u);
  EXPECT_EQ(buffer.Capacity(), 0u);
}

}  // namespace
}  // namespace Vtp::InternetExplorerProxy::HttpProxy
