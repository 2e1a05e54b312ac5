// For the web-request tests only: the loopback peers they fetch from, each
// on its own random 127.x.y.z address with its configuration in a temporary
// folder, stopped by process id when the object goes.
//
//   CAnswerServer     testdata/answers.py: statuses, lengths, held answers
//   CNginx            static files, and chunked answers under /chunked/
//   CTlsFileServer    openssl s_server -HTTP: each file holds a whole answer
//   CTinyproxy        the user's proxy (optionally with Basic authentication)
//   CProxyEnvironment http_proxy and https_proxy for the scope
//   CTraceCapture     every trace line written meanwhile
//   TestCertificates  server certificates for one address, made once per test program
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/trace/TraceTestSupport.h"
#include "net/web/WebSettings.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Web::Testing {

using TestPeers::CPeerProcess;
using TestPeers::FindProgram;
using TestPeers::FreeTcpPort;
using TestPeers::PickLoopbackAddress;

// Test files need no sync to the disk (which a loaded machine makes slow).
inline bool WriteTestFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  file.close();
  return file.good();
}

// The bytes answers.py sends for /bytes/N (byte i is i % 251).
inline std::string Pattern(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class CAnswerServer {
 public:
  bool Start(const std::string& folder) {
    address_ = PickLoopbackAddress();
    const std::string script = std::string(ZORV_SOURCE_DIR) + "/net/web/testdata/answers.py";
    // Debian's own: a version manager's wrapper in $PATH costs a second per start.
    if (!process_.Start({FindProgram("/usr/bin/python3"), "-u", script, address_}, folder)) return false;
    if (!process_.WaitForOutput("port ")) return false;
    const std::string output = process_.Output();
    port_ = static_cast<uint16_t>(std::stoi(output.substr(output.find("port ") + 5)));
    return port_ != 0;
  }
  std::string Url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
  }
  // Waits until the server has printed `text` (a request seen, a held
  // connection closed).
  bool WaitFor(const std::string& text) { return process_.WaitForOutput(text); }
  std::string Output() const { return process_.Output(); }

 private:
  CPeerProcess process_;
  std::string address_;
  uint16_t port_ = 0;
};

class CNginx {
 public:
  // Serves `folder`/www; answers under /chunked/ come without Content-Length.
  bool Start(const std::string& folder) {
    address_ = PickLoopbackAddress();
    port_ = FreeTcpPort(address_);
    const std::string conf = folder + "/nginx.conf";
    if (!Platform::CreateFolders(folder)) return false;
    const std::string text = Platform::Format(
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
        "error_log %s/nginx-error.log;\nevents { worker_connections 64; }\n"
        "http {\n  access_log off;\n  default_type application/octet-stream;\n"
        "  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
        "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
        "  server {\n    listen %s:%u;\n    root %s/www;\n"
        // A filter that may change the body drops the length: chunked.
        "    location /chunked/ { sub_filter_types *; sub_filter 'no-such-text' 'x'; }\n"
        "  }\n}\n",
        folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str(),
        folder.c_str(), address_.c_str(), port_, folder.c_str());
    if (!Platform::WriteFileAtomically(conf, text) || !Platform::CreateFolders(folder + "/www/chunked")) {
      return false;
    }
    www_ = folder + "/www";
    return process_.Start({FindProgram("nginx"), "-e", folder + "/nginx-error.log", "-p", folder, "-c", conf},
                          folder) &&
           process_.WaitForTcp(address_, port_);
  }
  // A file under the served folder ("chunked/lines.txt").
  bool Put(const std::string& path, const std::string& contents) const {
    return WriteTestFile(www_ + "/" + path, contents);
  }
  const std::string& Www() const { return www_; }
  std::string Url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
  }

 private:
  CPeerProcess process_;
  std::string address_, www_;
  uint16_t port_ = 0;
};

class CTlsFileServer {
 public:
  // Each file below `folder` holds a whole answer, head and body.
  bool Start(const std::string& folder, const std::string& address, const std::string& cert,
             const std::string& key) {
    address_ = address;
    port_ = FreeTcpPort(address_);
    return process_.Start({FindProgram("openssl"), "s_server", "-accept", address_ + ":" + std::to_string(port_),
                           "-cert", cert, "-key", key, "-HTTP", "-quiet"},
                          folder) &&
           process_.WaitForTcp(address_, port_);
  }
  // Writes the file for `name`: a 200 answer with `body`, with or without its length.
  static bool Put(const std::string& folder, const std::string& name, const std::string& body,
                  bool withLength = true) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return WriteTestFile(folder + "/" + name, head + "\r\n" + body);
  }
  std::string Url(const std::string& path) const {
    return "https://" + address_ + ":" + std::to_string(port_) + path;
  }

 private:
  CPeerProcess process_;
  std::string address_;
  uint16_t port_ = 0;
};

class CTinyproxy {
 public:
  // With a user, clients must authenticate (Basic).
  bool Start(const std::string& folder, const std::string& user = {}, const std::string& password = {}) {
    address_ = PickLoopbackAddress();
    port_ = FreeTcpPort(address_);
    std::string conf = Platform::Format(
        "Port %u\nListen %s\nTimeout 60\nMaxClients 20\nAllow 127.0.0.0/8\nLogLevel Info\n"
        "PidFile \"%s/tinyproxy.pid\"\nDisableViaHeader Yes\n",
        port_, address_.c_str(), folder.c_str());
    if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
    const std::string path = folder + "/tinyproxy.conf";
    return Platform::WriteFileAtomically(path, conf) &&
           process_.Start({FindProgram("tinyproxy"), "-d", "-c", path}, folder) &&
           process_.WaitForTcp(address_, port_);
  }
  std::string Url() const { return "http://" + address_ + ":" + std::to_string(port_); }
  std::string Output() const { return process_.Output(); }

 private:
  CPeerProcess process_;
  std::string address_;
  uint16_t port_ = 0;
};

// Points libcurl's own proxy reading at `proxyUrl` for the scope (nothing
// bypasses it), then puts the variables back.
class CProxyEnvironment {
 public:
  explicit CProxyEnvironment(const std::string& proxyUrl) {
    for (const char* name : kNames) saved_.emplace_back(name, Platform::GetEnv(name));
    for (const char* name : kNames) Platform::UnsetEnv(name);
    Platform::SetEnv("http_proxy", proxyUrl);
    Platform::SetEnv("https_proxy", proxyUrl);
  }
  ~CProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        Platform::SetEnv(name, *value);
      } else {
        Platform::UnsetEnv(name);
      }
    }
  }
  CProxyEnvironment(const CProxyEnvironment&) = delete;
  CProxyEnvironment& operator=(const CProxyEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using LogTrace::Testing::CTraceCapture;

// Certificates for TLS servers on `address` (see MakeTestCertificates),
// made at the first call of the program: making them takes a second or
// two, and repeated runs of a test in one program share them.
struct SWebTestCertificates {
  std::string address;
  TestPeers::STestCertificates certs;
  std::string error;  // empty when they were made
};
inline const SWebTestCertificates& TestCertificates() {
  static Platform::CTestTempFolder folder;
  static const SWebTestCertificates made = [] {
    SWebTestCertificates result;
    result.address = PickLoopbackAddress();
    if (!TestPeers::MakeTestCertificates(folder.Path(), result.address, "web.test", result.certs, &result.error) &&
        result.error.empty()) {
      result.error = "the certificates could not be made";
    }
    return result;
  }();
  return made;
}

// The web settings for the scope, put back afterwards.
class CWebSettingsScope {
 public:
  explicit CWebSettingsScope(const SWebSettings& settings) : saved_(GetWebSettings()) { SetWebSettings(settings); }
  ~CWebSettingsScope() { SetWebSettings(saved_); }
  CWebSettingsScope(const CWebSettingsScope&) = delete;
  CWebSettingsScope& operator=(const CWebSettingsScope&) = delete;

 private:
  SWebSettings saved_;
};

}  // namespace Zorv::Ng::Web::Testing
