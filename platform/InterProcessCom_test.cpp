// Real processes on the channel: this test program started again as a
// peer (ZORV_IPC_PEER names the channel), driven by lines on its standard
// input and telling what happens on its standard output.
#include "platform/InterProcessCom.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/Process.h"
#include "platform/TestSupport.h"

extern char** environ;

namespace Zorv::Platform {
namespace {

// ---- the peer: runs before main when the variable is set ----

std::mutex gPrintMutex;
void Print(const std::string& line) {
  std::lock_guard lock(gPrintMutex);
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

void OnPeerEvent(void*, int event, const uint8_t* data, uint32_t length) {
  if (event == CInterProcessCom::kMessage) {
    Print("message " + std::string(reinterpret_cast<const char*>(data), length));
  } else {
    Print("event " + std::to_string(event));
  }
}

[[noreturn]] void RunPeer(const char* name) {
  uint32_t size = static_cast<uint32_t>(std::atoi(std::getenv("ZORV_IPC_SIZE")));
  {
    CInterProcessCom channel;
    if (!channel.Open(name, size, &OnPeerEvent, nullptr)) {
      Print("open 0");
    } else {
      Print(std::string("open 1 ") + channel.Role() + " " + std::to_string(size));
    }
    for (std::string line; std::getline(std::cin, line);) {
      if (line.rfind("send ", 0) == 0) {
        const std::string text = line.substr(5);
        Print(std::string("sent ") + (channel.Send(text.data(), static_cast<uint32_t>(text.size())) ? "1" : "0"));
      } else if (line.rfind("burst ", 0) == 0) {
        const int count = std::atoi(line.c_str() + 6);
        int sent = 0;
        for (int i = 0; i < count; ++i) {
          const std::string text = "m" + std::to_string(i);
          sent += channel.Send(text.data(), static_cast<uint32_t>(text.size())) ? 1 : 0;
        }
        Print("burst sent " + std::to_string(sent));
      } else if (line == "close") {
        channel.Close();
        Print("closed");
      }
    }
  }
  std::exit(0);
}

const bool gPeer = [] {
  if (const char* name = std::getenv("ZORV_IPC_PEER"); name != nullptr) RunPeer(name);
  return false;
}();

// ---- the test's side ----

class CPeer {
 public:
  CPeer(const std::string& name, uint32_t size) {
    int input[2], output[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> variables = {"ZORV_IPC_PEER=" + name, "ZORV_IPC_SIZE=" + std::to_string(size)};
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  // The peer ends as its owner ends it (its channel closes); one that does
  // not is killed.
  ~CPeer() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !Eventually([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                                std::chrono::seconds(30))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  void Command(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Waits until the peer's output holds `line` as a line of its own after
  // what earlier waits consumed, and consumes up to it. `anywhere`: also
  // before that, consuming nothing (the answer of Open, which the worker's
  // first event may overtake).
  bool WaitForLine(const std::string& line, bool anywhere = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      for (size_t start = anywhere ? 0 : consumed_, end; (end = output_text_.find('\n', start)) != std::string::npos;
           start = end + 1) {
        if (output_text_.compare(start, end - start, line) == 0) {
          if (!anywhere) consumed_ = end + 1;
          return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output_text_.append(buffer, static_cast<size_t>(got));
    }
  }
  const std::string& Output() const { return output_text_; }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Ends the peer as its owner would: the channel closes as it goes.
  int Exit() {
    ::close(input_);
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string output_text_;
  size_t consumed_ = 0;
};

// A channel name of the test's own; what a killed side left of it (its
// lock and socket files, and the pools when no side closed last) goes with
// the object.
class CChannelName {
 public:
  CChannelName() {
    static int count = 0;
    name_ = "ipc-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  }
  ~CChannelName() {
    const std::string prefix = name_ + "-" + std::to_string(::getuid()) + " ";
    for (const char* pool : {"memory pool A", "memory pool B"}) ::shm_unlink(("/" + prefix + pool).c_str());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UserRuntimeFolder(), error)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), error);
    }
  }
  operator const std::string&() const { return name_; }

 private:
  std::string name_;
};

TEST(InterProcessCom, TwoSidesGetRolesAAndBAndAThirdIsRefused) {
  const CChannelName name;
  CPeer first(name, 256);
  ASSERT_TRUE(first.WaitForLine("open 1 A 256", true)) << first.Output();
  first.Command("send too early");
  ASSERT_TRUE(first.WaitForLine("sent 0")) << first.Output();
  // The second side adopts the size the first one chose.
  CPeer second(name, 1024);
  ASSERT_TRUE(second.WaitForLine("open 1 B 256", true)) << second.Output();
  ASSERT_TRUE(first.WaitForLine("event 0")) << first.Output();
  ASSERT_TRUE(second.WaitForLine("event 0")) << second.Output();
  CPeer third(name, 256);
  ASSERT_TRUE(third.WaitForLine("open 0", true)) << third.Output();
  // The third's attempt changed nothing between the two.
  second.Command("send hello A");
  ASSERT_TRUE(first.WaitForLine("message hello A")) << first.Output();
  first.Command("send hello B");
  ASSERT_TRUE(second.WaitForLine("message hello B")) << second.Output();
  EXPECT_EQ(first.Exit(), 0);
  ASSERT_TRUE(second.WaitForLine("event 1")) << second.Output();
}

TEST(InterProcessCom, MessagesKeepTheirOrderAndAnOversizedOneIsRefused) {
  const CChannelName name;
  CPeer a(name, 16);
  ASSERT_TRUE(a.WaitForLine("open 1 A 16", true)) << a.Output();
  CPeer b(name, 16);
  ASSERT_TRUE(b.WaitForLine("open 1 B 16", true)) << b.Output();
  ASSERT_TRUE(a.WaitForLine("event 0")) << a.Output();
  ASSERT_TRUE(b.WaitForLine("event 0")) << b.Output();
  // Back to back: most wait in the queue until the peer read the one before.
  a.Command("burst 200");
  b.Command("burst 200");
  ASSERT_TRUE(a.WaitForLine("burst sent 200", true)) << a.Output();
  ASSERT_TRUE(b.WaitForLine("burst sent 200", true)) << b.Output();
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(b.WaitForLine("message m" + std::to_string(i))) << i << "\n" << b.Output();
    ASSERT_TRUE(a.WaitForLine("message m" + std::to_string(i))) << i << "\n" << a.Output();
  }
  a.Command("send " + std::string(17, 'x'));
  ASSERT_TRUE(a.WaitForLine("sent 0")) << a.Output();
  a.Command("send " + std::string(16, 'y'));
  ASSERT_TRUE(a.WaitForLine("sent 1")) << a.Output();
  ASSERT_TRUE(b.WaitForLine("message " + std::string(16, 'y'))) << b.Output();
}

TEST(InterProcessCom, WhenSideADiesBSeesItGoneAndANewAConnects) {
  const CChannelName name;
  CPeer a(name, 64);
  ASSERT_TRUE(a.WaitForLine("open 1 A 64", true)) << a.Output();
  CPeer b(name, 64);
  ASSERT_TRUE(b.WaitForLine("open 1 B 64", true)) << b.Output();
  ASSERT_TRUE(b.WaitForLine("event 0")) << b.Output();
  a.Kill();
  ASSERT_TRUE(b.WaitForLine("event 1")) << b.Output();
  b.Command("send nobody there");
  ASSERT_TRUE(b.WaitForLine("sent 0")) << b.Output();
  CPeer again(name, 64);
  ASSERT_TRUE(again.WaitForLine("open 1 A 64", true)) << again.Output();
  ASSERT_TRUE(again.WaitForLine("event 0")) << again.Output();
  ASSERT_TRUE(b.WaitForLine("event 0")) << b.Output();
  b.Command("send welcome back");
  ASSERT_TRUE(again.WaitForLine("message welcome back")) << again.Output();
  // And B closed by its owner: A sees it go and waits for the next B.
  b.Command("close");
  ASSERT_TRUE(b.WaitForLine("closed")) << b.Output();
  ASSERT_TRUE(again.WaitForLine("event 1")) << again.Output();
  CPeer newB(name, 64);
  ASSERT_TRUE(newB.WaitForLine("open 1 B 64", true)) << newB.Output();
  ASSERT_TRUE(again.WaitForLine("event 0")) << again.Output();
}

TEST(InterProcessCom, NamesThatAreNotPlainAreRefused) {
  CInterProcessCom channel;
  for (const char* name : {"", "../escape", "with blank", "a/b"}) {
    uint32_t size = 64;
    EXPECT_FALSE(channel.Open(name, size, nullptr, nullptr)) << name;
  }
  uint32_t size = 0;
  EXPECT_FALSE(channel.Open("zero-size", size, nullptr, nullptr));
  EXPECT_EQ(channel.State(), CInterProcessCom::kClosed);
}

}  // namespace
}  // namespace Zorv::Platform
