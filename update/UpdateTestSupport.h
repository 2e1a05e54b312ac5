// For the live-update tests only: the update server (testdata/
// update_server.py) over HTTPS on a loopback address with the web tests'
// certificates, an installation description that points at it, and a
// listener that records every version-check call.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/File.h"
#include "support/testpaths/TestPaths.h"
#include "update/VersionChecker.h"

namespace Zorv::Update::Testing {

using Ng::Web::Testing::TestCertificates;

constexpr auto kWaitLimit = std::chrono::seconds(30);

class CUpdateServer {
 public:
  // Serves `folder`; the CA of TestCertificates() is trusted for the
  // object's life.
  bool Start(const std::string& folder) {
    const auto& certs = TestCertificates();
    if (!certs.error.empty()) return false;
    folder_ = folder;
    address_ = certs.address;
    Ng::Web::SWebSettings settings;
    settings.caFile = certs.certs.caCert;
    settings.connectTimeoutMs = 30000;
    scope_ = std::make_unique<Ng::Web::Testing::CWebSettingsScope>(settings);
    const std::string script = std::string(ZORV_SOURCE_DIR) + "/update/testdata/update_server.py";
    if (!Platform::CreateFolders(folder)) return false;
    if (!process_.Start({TestPeers::FindProgram("/usr/bin/python3"), "-u", script, address_, certs.certs.serverCert,
                         certs.certs.serverKey, folder},
                        folder)) {
      return false;
    }
    if (!process_.WaitForOutput("port ")) return false;
    const std::string output = process_.Output();
    port_ = static_cast<uint16_t>(std::stoi(output.substr(output.find("port ") + 5)));
    return port_ != 0;
  }
  // "https://address:port"
  std::string BaseUrl() const { return "https://" + address_ + ":" + std::to_string(port_); }
  std::string HostAndPort() const { return address_ + ":" + std::to_string(port_); }
  // A file the server serves ("latestversion.aspx", "files/a.zip").
  bool Put(const std::string& path, const std::string& contents) const {
    Platform::CreateFolders(Platform::FolderOf(folder_ + "/" + path));
    return Ng::Web::Testing::WriteTestFile(folder_ + "/" + path, contents);
  }
  // Every request line so far ("GET /path?query").
  std::string Requests() const { return process_.Output(); }
  bool WaitFor(const std::string& text) { return process_.WaitForOutput(text); }

 private:
  TestPeers::CPeerProcess process_;
  std::unique_ptr<Ng::Web::Testing::CWebSettingsScope> scope_;
  std::string folder_, address_;
  uint16_t port_ = 0;
};

class CFixedInstallation final : public VersionChecker::IVersionCheckEnvironment {
 public:
  VersionChecker::SInstallation DescribeInstallation() override { return installation; }
  VersionChecker::SInstallation installation;
};

// Records each listener call as a text and the file records; waits for the
// final call.
class CCheckRecorder final : public VersionChecker::IVersionCheckerCheck, public VersionChecker::IVersionCheckerFiles {
 public:
  using Request = VersionChecker::CVersionCheckRequest;
  void IVersionChecker_Failed(void*, Request*, const std::string& reason) override { Add("Failed:" + reason, true); }
  void IVersionCheckerCheck_UpdateAvailable(void*, Request*) override { Add("UpdateAvailable", true); }
  void IVersionCheckerCheck_NoUpdateAvailable(void*, Request*) override { Add("NoUpdateAvailable", true); }
  void IVersionCheckerFiles_Directory(void*, Request*, const std::string& folder) override {
    Add("Directory:" + folder, false);
  }
  void IVersionCheckerFiles_File(void*, Request*, const VersionChecker::CNewFile& file) override {
    {
      std::lock_guard lock(mutex_);
      files_.push_back(file);
    }
    Add("File:" + file.name + " " + file.oldVersion + " > " + file.newVersion + (file.deleteFlag ? " delete" : ""),
        false);
  }
  void IVersionCheckerFiles_Done(void*, Request*) override { Add("Done", true); }

  bool WaitForFinal() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [this] { return finals_ > 0; });
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<VersionChecker::CNewFile> Files() {
    std::lock_guard lock(mutex_);
    return files_;
  }
  // Empty when every call was made under the framework lock.
  std::string Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  void Add(const std::string& call, bool final) {
    std::lock_guard lock(mutex_);
    if (!Ng::FrameworkLock().IsHeldByCurrentThread()) faults_ += "without the lock: " + call + "\n";
    if (finals_ > 0) faults_ += "after the final call: " + call + "\n";
    calls_.push_back(call);
    if (final) ++finals_;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<VersionChecker::CNewFile> files_;
  std::string faults_;
  int finals_ = 0;
};

}  // namespace Zorv::Update::Testing
