// A browser's request as the local proxy sees it: the parsed request line
// (method, scheme, host, port, path, version) and, once PrepareForwarding
// has run, the bytes that go to the target: the head rewritten into origin
// form with a Host header that names the target, then the stored body.
//
//   CHttpRequestInfo info;
//   if (!ParseRequestLine(reader.Head().GetFirstLine(), info)) ... refuse;
//   if (!PrepareForwarding(reader, info)) ... refuse;
//   tunnel.Write(info.forward.data(), info.forward.size());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtp/localproxy/HttpMessageReader.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {

struct CHttpRequestInfo {
  enum EMethod : int32_t { kUnknown = 0, kGet = 1, kConnect = 2, kPost = 3, kOptions = 4, kHead = 5, kPropfind = 6 };
  enum EScheme : int32_t { kHttp = 0, kHttps = 1, kFtp = 2, kOtherScheme = 3, kNoScheme = 4 };
  enum EVersion : int32_t { kHttp10 = 0, kHttp11 = 1 };
  static constexpr uint32_t kDefaultPort = 80;

  EMethod method = kUnknown;
  EScheme scheme = kNoScheme;
  EVersion version = kHttp10;
  std::string host;  // empty when the target starts with "/"
  uint32_t port = kDefaultPort;
  std::string path = "/";
  std::vector<uint8_t> forward;  // the bytes for the target (PrepareForwarding)
};

// False when the line has no method, a port that is not a number from 0 to
// 65535, or a version other than HTTP/1.0 and HTTP/1.1.
bool ParseRequestLine(const std::string& line, CHttpRequestInfo& info);
// "<method> <scheme://><host><:port><path> HTTP/<version>"; the port only
// when it is not 80.
std::string FormatRequestLine(const CHttpRequestInfo& info);
// Rewrites the reader's head for the target and builds info.forward. False
// for a scheme other than http, or a Host header that names another host.
bool PrepareForwarding(CHttpMessageReader& reader, CHttpRequestInfo& info);

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
