// For the tests of what sends problem reports: a report page over TLS on
// loopback (app/testdata/report_server.py) that tells each request it got,
// and a report host with the test's answers.
//
//   CReportPage page;
//   ASSERT_TRUE(page.Start()) << page.Output();
//   CFakeReportHost host;
//   SetProblemReportSettings(page.Settings(host));
//   ... SendMailText(...) ...
//   SRequest request;
//   ASSERT_TRUE(page.WaitFor("Unable%20to%20load%20menu", request));
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ProblemReport.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::App::Testing {

class CFakeReportHost final : public IProblemReportHost {
 public:
  uint32_t GetHeartbeatIntervalMs() override { return 25000; }
  bool IsLoggedOn() override { return !user.empty(); }
  std::string GetConnectionTypeText() override { return "VTP"; }
  std::string GetLoggedOnUserName() override { return user; }
  std::string user;
};

inline const TestPeers::STestCertificates& ReportPageCertificates(std::string& address) {
  static Platform::CTestTempFolder folder(Platform::CTestTempFolder::kRemoveAtExit);
  static std::string made = TestPeers::PickLoopbackAddress();
  static TestPeers::STestCertificates certs;
  static const bool ok = TestPeers::MakeTestCertificates(folder.Path(), made, "report.test", certs);
  EXPECT_TRUE(ok);
  address = made;
  return certs;
}

// One request as the page got it.
struct SRequest {
  std::string method, path, agent, body;
  std::vector<std::pair<std::string, std::string>> parameters;  // decoded, in order
  std::string Get(const std::string& name) const {
    for (const auto& [key, value] : parameters) {
      if (key == name) return value;
    }
    return "(none)";
  }
};

// The report page: answers every request and tells what came.
class CReportPage {
 public:
  // `answer`: the body of every answer ("ok" when empty).
  bool Start(int status = 200, const std::string& answer = "") {
    const TestPeers::STestCertificates& certs = ReportPageCertificates(address_);
    const std::string script = std::string(ZORV_SOURCE_DIR) + "/app/testdata/report_server.py";
    if (!process_.Start({TestPeers::FindProgram("/usr/bin/python3"), "-u", script, address_, certs.serverCert,
                         certs.serverKey, std::to_string(status), answer.empty() ? "ok" : answer},
                        folder_.Path())) {
      return false;
    }
    if (!process_.WaitForOutput("port ")) return false;
    const std::string output = process_.Output();
    port_ = std::stoi(output.substr(output.find("port ") + 5));
    return true;
  }
  SProblemReportSettings Settings(IProblemReportHost& host) const {
    SProblemReportSettings settings;
    settings.pageUrl = "https://" + address_ + ":" + std::to_string(port_) + "/MailTextV2.aspx";
    std::string unused;
    settings.web.caFile = ReportPageCertificates(unused).caCert;
    settings.web.proxy.mode = Ng::Web::SWebProxy::EMode::Direct;
    settings.host = &host;
    return settings;
  }
  // The request whose subject is `subject` (as encoded), once it came.
  bool WaitFor(const std::string& subject, SRequest& request) { return WaitForPath("subject=" + subject, request); }
  // The request whose path holds `fragment` (as encoded), once it came.
  bool WaitForPath(const std::string& fragment, SRequest& request) {
    if (!process_.WaitForOutput(fragment)) return false;
    std::istringstream lines(process_.Output());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string word, agent, body;
      if (!(fields >> word) || word != "request") continue;
      fields >> request.method >> request.path >> agent >> body;
      if (request.path.find(fragment) == std::string::npos) continue;
      request.agent = FromHex(agent);
      request.body = FromHex(body);
      const std::string query = request.path.substr(request.path.find('?') + 1);
      std::istringstream pairs(query);
      for (std::string pair; std::getline(pairs, pair, '&');) {
        const size_t equals = pair.find('=');
        request.parameters.emplace_back(pair.substr(0, equals), Decode(pair.substr(equals + 1)));
      }
      return true;
    }
    return false;
  }
  std::string Output() const { return process_.Output(); }

 private:
  static std::string FromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }
  static std::string Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess process_;
  std::string address_;
  int port_ = 0;
};

}  // namespace Zorv::App::Testing
