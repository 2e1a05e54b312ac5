/*
 * Checks the request line in both directions and the message built from it. Parsing and formatting
 * are driven with bare strings, while the forwarding cases pass a whole request through a real
 * CHttpMessageReader, so they also depend on how the reader stores and writes headers. Tables hold
 * the cases, and each row starts from a fresh CHttpRequestInfo so that no field carries over.
 */
#include "vtp/localproxy/HttpRequestInfo.h"

#include <gtest/gtest.h>

namespace Vtp::InternetExplorerProxy::HttpProxy {
namespace {

using R = CHttpRequestInfo;

TEST(HttpRequestInfo, ParsesRequestLines) {
  struct SLine {
    const char* line;
    R::EMethod method;
    R::EScheme scheme;
    const char* host;
    uint32_t port;
    const char* path;
    R::EVersion version;
  };
  // Method, scheme and "HTTP/" match in any case. The port is 80 whenever the line names none, for
  // https and ftp too, and a "://" inside a query leaves the scheme unset.
  const SLine kLines[] = {
      {"GET http://h.test:8080/a?b=1 HTTP/1.0", R::kGet, R::kHttp, "h.test", 8080, "/a?b=1", R::kHttp10},
      {"CONNECT h.test:443 HTTP/1.1", R::kConnect, R::kNoScheme, "h.test", 443, "/", R::kHttp11},
      {"get HTTPS://h.test/x http/1.1", R::kGet, R::kHttps, "h.test", 80, "/x", R::kHttp11},
      {"POST ftp://h.test/f HTTP/1.1", R::kPost, R::kFtp, "h.test", 80, "/f", R::kHttp11},
      {"OPTIONS gopher://h.test/ HTTP/1.1", R::kOptions, R::kOtherScheme, "h.test", 80, "/", R::kHttp11},
      {"HEAD http://h.test HTTP/1.1", R::kHead, R::kHttp, "h.test", 80, "/", R::kHttp11},
      {"PROPFIND http://h.test/ HTTP/1.1", R::kPropfind, R::kHttp, "h.test", 80, "/", R::kHttp11},
      {"TRACE http://h.test/ HTTP/1.1", R::kUnknown, R::kHttp, "h.test", 80, "/", R::kHttp11},
      {"GET /index.html HTTP/1.1", R::kGet, R::kNoScheme, "", 80, "/index.html", R::kHttp11},
      {"GET /go?to=http://other.test/ HTTP/1.1", R::kGet, R::kNoScheme, "", 80, "/go?to=http://other.test/",
       R::kHttp11},
      {"GET http://h.test:/ HTTP/1.1", R::kGet, R::kHttp, "h.test", 80, "/", R::kHttp11},
  };
  // In order: a port of five digits above 65535, a letter in the port, an unsupported version,
  // another protocol name, no version, and no blank after the method.
  const char* const kRefused[] = {"GET http://h.test:99999/ HTTP/1.1", "GET http://h.test:8o/ HTTP/1.1",
                                  "GET http://h.test/ HTTP/2.0",       "GET http://h.test/ FTP/1.1",
                                  "GET http://h.test/",                "GET"};
  for (const SLine& test : kLines) {
    SCOPED_TRACE(test.line);
    R info;
    ASSERT_TRUE(ParseRequestLine(test.line, info));
    EXPECT_EQ(info.method, test.method);
    EXPECT_EQ(info.scheme, test.scheme);
    EXPECT_EQ(info.host, test.host);
    EXPECT_EQ(info.port, test.port);
    EXPECT_EQ(info.path, test.path);
    EXPECT_EQ(info.version, test.version);
  }
  for (const char* line : kRefused) {
    R info;
    EXPECT_FALSE(ParseRequestLine(line, info)) << line;
  }
}

TEST(HttpRequestInfo, FormatsWhatItParsed) {
  // The formatter writes the path each time, so the CONNECT line needs its "/" here to come back
  // unchanged; "CONNECT h.test:443" would gain one.
  for (const char* line : {"GET http://h.test:8080/a?b=1 HTTP/1.0", "POST https://h.test/ HTTP/1.1",
                           "CONNECT h.test:443/ HTTP/1.1", "HEAD ftp://h.test/f HTTP/1.1"}) {
    R info;
    ASSERT_TRUE(ParseRequestLine(line, info)) << line;
    EXPECT_EQ(FormatRequestLine(info), line);
  }
  // An unknown method and an unlisted scheme both format as nothing, which leaves the leading
  // blank; port 80 is dropped, and path and version are the defaults.
  R unknown;
  unknown.method = R::kUnknown;
  unknown.scheme = R::kOtherScheme;
  unknown.host = "h";
  EXPECT_EQ(FormatRequestLine(unknown), " h/ HTTP/1.0");
}

struct SForward {
  bool ok = false;
  R info;
  std::string bytes;
};

// Runs the calls in the order the proxy needs: feed the reader, parse its first line, then
// prepare. EXPECT is used because the ASSERT macros cannot return from a function that yields a
// value.
SForward Forward(const std::string& request) {
  CHttpMessageReader reader;
  reader.Feed(reinterpret_cast<const uint8_t*>(request.data()), request.size(), true);
  EXPECT_TRUE(reader.IsComplete());
  SForward result;
  EXPECT_TRUE(ParseRequestLine(reader.Head().GetFirstLine(), result.info));
  result.ok = PrepareForwarding(reader, result.info);
  result.bytes.assign(result.info.forward.begin(), result.info.forward.end());
  return result;
}

TEST(HttpRequestInfo, PreparesTheOriginFormForTheTarget) {
  struct SCase {
    const char* name;
    std::string request;
    bool ok;
    std::string forward;
  };
  // The expected heads show the reader's form: header names in lower case and sorted, values
  // untouched, so "H.TEST:8080" keeps its capitals. The first line loses scheme and host and
  // becomes HTTP/1.1.
  const SCase kCases[] = {
      {"absolute target with a port and a matching host",
       "GET http://h.test:8080/a?b=1 HTTP/1.0\r\nUser-Agent: ua\r\nHost: H.TEST:8080\r\nAccept: */*\r\n\r\n", true,
       "GET /a?b=1 HTTP/1.1\r\naccept: */*\r\nhost: H.TEST:8080\r\nuser-agent: ua\r\n\r\n"},
      {"host added when the request has none", "GET http://h.test/x HTTP/1.0\r\nAccept: */*\r\n\r\n", true,
       "GET /x HTTP/1.1\r\naccept: */*\r\nhost: h.test\r\n\r\n"},
      {"host with its port added", "GET http://h.test:81/ HTTP/1.0\r\n\r\n", true,
       "GET / HTTP/1.1\r\nhost: h.test:81\r\n\r\n"},
      {"body follows the head", "POST http://h.test/f HTTP/1.1\r\nHost: h.test\r\nContent-Length: 3\r\n\r\nabc",
       true, "POST /f HTTP/1.1\r\ncontent-length: 3\r\nhost: h.test\r\n\r\nabc"},
      {"host header naming another host", "GET http://h.test/ HTTP/1.1\r\nHost: other.test\r\n\r\n", false, ""},
      {"host header without the target's port", "GET http://h.test:8080/ HTTP/1.1\r\nHost: h.test\r\n\r\n", false,
       ""},
      {"https target", "GET https://h.test/ HTTP/1.1\r\nHost: h.test\r\n\r\n", false, ""},
      {"origin form", "GET / HTTP/1.1\r\nHost: h.test\r\n\r\n", false, ""},
  };
  for (const SCase& test : kCases) {
    SCOPED_TRACE(test.name);
    const SForward result = Forward(test.request);
    EXPECT_EQ(result.ok, test.ok);
    // Refused rows leave their forward text empty and it is not compared; for them the result
    // alone counts.
    if (test.ok) {
      EXPECT_EQ(result.bytes, test.forward);
    }
  }
}

}  // namespace
}  // namespace Vtp::InternetExplorerProxy::HttpProxy
