// For the test client's runs: plovik-testclient as a child process, driven
// through its standard input and read from its standard output, with what
// its process holds (memory, threads, descriptors) read from /proc.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/testclient/TestClientProcess.h"

namespace Zorv::Tools::Test {

// plovik-testclient as a child process in a folder of its own: commands to
// its standard input, its lines gathered from its standard output.
class CClientProcess {
 public:
  // An environment variable of the client's own (before Start), in place of
  // the test's.
  void SetEnvironment(const std::string& name, const std::string& value) { process_.SetEnvironment(name, value); }
  // Runs the client inside a network namespace (by name, as `ip netns`
  // keeps them) through `ip netns exec` (before Start).
  void SetNetworkNamespace(const std::string& ip, const std::string& name) { netns_ = {ip, "netns", "exec", name}; }

  // Over UDP to `server`:`port`; `extra`: more switches (-vstun:ADDRESS:PORT).
  ::testing::AssertionResult Start(const std::string& server, uint16_t port, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> switches = {"-udp", "-server:" + server, "-port:" + std::to_string(port)};
    switches.insert(switches.end(), extra.begin(), extra.end());
    return Start(switches);
  }

  // With the whole command line after the program's name.
  ::testing::AssertionResult Start(const std::vector<std::string>& switches) {
    std::string error;
    std::string program = ZORV_TESTCLIENT_PROGRAM;
    std::vector<std::string> args = switches;
    if (!netns_.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), netns_.begin() + 1, netns_.end());
      program = netns_.front();
    }
    if (!process_.Start(program, args, folder_.Path(), &error)) {
      return ::testing::AssertionFailure() << error;
    }
    return ::testing::AssertionSuccess();
  }

  void Send(const std::string& command) { process_.Send(command); }
  // The client's process id (-1 before Start).
  pid_t Pid() const { return process_.Pid(); }
  // Waits for a line that starts with `prefix` after the `from`th line; its
  // index, or -1 after `timeoutMs` (a minute unless told).
  int WaitFor(const std::string& prefix, size_t from = 0, int timeoutMs = 60000) {
    return process_.WaitFor(prefix, from, timeoutMs);
  }
  // Waits for the answer to a command: "ok VERB" or "error VERB ..."; true for ok.
  ::testing::AssertionResult Reply(const std::string& verb, size_t from = 0) {
    std::string failure;
    if (process_.Answer(verb, from, &failure)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure;
  }
  // Sends `command` and returns its line that starts with `prefix` ("" when none came).
  std::string Ask(const std::string& command, const std::string& prefix) { return process_.Ask(command, prefix); }
  // The fake speaker's power at `hz` over its last `ms` (dB of full scale).
  double HeardDb(int hz, int ms) {
    const std::string text =
        process_.Ask("heard " + std::to_string(hz) + " " + std::to_string(ms), "heard " + std::to_string(hz) + " ");
    const size_t space = text.rfind(' ');
    return text.empty() || space == std::string::npos ? -200 : std::stod(text.substr(space + 1));
  }
  // The call's state and voice statistics, for a failure's message.
  std::string CallReport() {
    return process_.Ask("status", "status", 10000) + "\n" + process_.Ask("stats", "stats", 10000) + "\n" +
           process_.Ask("heard 1000 1000 whole", "heard 1000 ", 10000) + " (1000 Hz, phase kept)\n" +
           process_.Ask("heard 1500 1000 whole", "heard 1500 ", 10000) + " (1500 Hz, phase kept)\n";
  }
  std::string Line(int index) { return process_.Line(index); }
  size_t Count() { return process_.Count(); }
  std::string Transcript() { return process_.Transcript(); }
  // The client's exit status after "quit" (-1: killed or not ended in time).
  int Quit() { return process_.Quit(); }

  // What the client's process holds now, from /proc (-1 where unreadable).
  struct SResources {
    long rssKb = -1;
    long threads = -1;
    long files = -1;  // open descriptors: sockets, pipes, files
    std::vector<std::string> threadNames;
  };
  SResources Resources() const {
    SResources now;
    if (process_.Pid() <= 0) return now;
    const std::string proc = "/proc/" + std::to_string(process_.Pid());
    if (FILE* status = std::fopen((proc + "/status").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) now.rssKb = std::atol(line + 6);
      }
      std::fclose(status);
    }
    now.threads = Entries(proc + "/task");
    if (DIR* tasks = ::opendir((proc + "/task").c_str())) {
      while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        if (FILE* comm = std::fopen((proc + "/task/" + task->d_name + "/comm").c_str(), "r")) {
          char name[64] = {};
          if (std::fgets(name, sizeof name, comm) != nullptr) {
            std::string text = name;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            now.threadNames.push_back(text);
          }
          std::fclose(comm);
        }
      }
      ::closedir(tasks);
    }
    now.files = Entries(proc + "/fd");
    return now;
  }

 private:
  static long Entries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
  }

  std::vector<std::string> netns_;  // the program and arguments that run the client in a namespace
  Platform::CTestTempFolder folder_;
  CTestClientProcess process_;  // ends before its folder goes
};

}  // namespace Zorv::Tools::Test
