/*
 * Drives the web request wrapper from the caller's side and checks the exact sequence of
 * callbacks, the files left on disk and the number of requests still open. The first group of
 * tests runs on recorded sessions: a request is started, the session is connected, encoded gateway
 * answers are fed in and the session is ended by hand, with callbacks and session actions landing
 * in one log in order. The second group runs the same kinds of request through a real VTP link and
 * directly against a loopback nginx, where answers arrive on other threads and must be waited for.
 * In both, requests, Cancel and Count are called under the framework lock, because the wrapper has
 * none of its own.
 */
#include "vtp/sessions/WebRequestVtpWrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <sys/resource.h>

#include <csignal>
#include <mutex>

#include "net/web/WebTestPeers.h"
#include "platform/File.h"
#include "tools/vtpproxy/WebGatewayService.h"
#include "vtp/WebGatewayMsg.h"
#include "vtp/sessions/SessionTestSupport.h"
#include "vtp/sessions/VtpLinkTestSupport.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
using EType = CWebGatewayMsg::CIEMessageType::EMessageType;
using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::CTestTempFolder;
using Request = CWebRequestVtpWrapper::CRequest;

class CEnvironment final : public IWebRequestVtpEnvironment {
 public:
  bool IsVtpConnected() override { return connected; }
  std::string GetUserName() override { return "dave"; }
  std::string GetProductName() override { return "Plovik"; }
  std::string GetProductVersion() override { return "3.1 build 722"; }
  // Read by the wrapper to choose a request's path, so a test changes it only between requests.
  // True sends requests to the gateway, false makes them go directly.
  bool connected = true;
};

// The caller: every callback as a line, the final one noted.
class CCaller final : public IWebRequestVtpWrapperText, public IWebRequestVtpWrapperSize, public IWebRequestVtpWrapperFile {
 public:
  explicit CCaller(CEventLog& log) : log_(log) {}
  void IWebRequestVtpWrapper_Failed(void*, Request*, const std::string& reason) override { Final("Failed " + reason); }
  void IWebRequestVtpWrapperText_Line(void*, Request*, const std::string& line) override { log_.Add("Line " + line); }
  void IWebRequestVtpWrapperText_Done(void*, Request*) override { Final("Done"); }
  // A size is not final over VTP, where the session's end still follows, so it sets its own flag
  // and leaves finished_ alone.
  void IWebRequestVtpWrapperSize_Size(void*, Request*, uint32_t size) override {
    log_.Add("Size " + std::to_string(size));
    std::lock_guard lock(mutex_);
    sized_ = true;
  }
  void IWebRequestVtpWrapperFile_Done(void*, Request*) override { Final("Done"); }
  void IWebRequestVtpWrapperFile_Progress(void*, Request*, uint32_t soFar, uint32_t total) override {
    // Only the log line is optional. How a download is cut into chunks can differ between runs and
    // paths, so tests over a real link turn it off to get comparable lists.
    if (logProgress) log_.Add("Progress " + std::to_string(soFar) + " " + std::to_string(total));
  }
  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  bool Sized() {
    std::lock_guard lock(mutex_);
    return sized_;
  }

  bool logProgress = true;

 private:
  // The line is logged before the flag is set, so a thread that sees Finished() return true will
  // also find the final line in the log.
  void Final(const std::string& line) {
    log_.Add(line);
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  // Not owned: the log must be declared before the caller so that it outlives it.
  CEventLog& log_;
  // Guards the two flags, which callbacks set on a worker or session thread while the test thread
  // polls them.
  std::mutex mutex_;
  bool finished_ = false;
  bool sized_ = false;
};

// The wrapper's own enum of this name is private, so the tests need one to choose among the three
// public request calls.
enum class EKind { kText, kSize, kFile };

// Starts one request of the given kind with a null context and returns whether it was accepted.
// The path matters only for a file, and the lock is released on return, so callbacks from other
// threads can then proceed.
bool Start(CWebRequestVtpWrapper& wrapper, CCaller& caller, EKind kind, const std::string& url,
           const std::string& path, Request*& handle) {
  CFrameworkLock lock;
  switch (kind) {
    case EKind::kText: return wrapper.RequestText(url.c_str(), &caller, nullptr, handle);
    case EKind::kSize: return wrapper.RequestSize(url.c_str(), &caller, nullptr, handle);
    case EKind::kFile: return wrapper.RequestFile(url.c_str(), path, &caller, nullptr, handle);
  }
  return false;
}

// The files beside the download's target whose names start with the
// target's: what a download left behind.
Lines PartialFiles(const std::string& path) {
  Lines found;
  const std::filesystem::path target(path);
  // Iteration order is unspecified, hence the sort below. For "/t/update.bin" the entry
  // "update.bin.part" is listed, while "update.bin" itself and "victim" are not.
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name != target.filename().string() && name.rfind(target.filename().string(), 0) == 0) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A gateway answer.
struct SAnswer {
  int32_t type = -1;  // -1: no MessageType
  const char* line = nullptr;
  const char* data = nullptr;
  // Wider than the 32-bit size it carries, so that -1 can mean absent while 0 and every uint32_t
  // value remain usable.
  int64_t size = -1;
};

// Sets only the parts the answer names, so incomplete messages can be built on purpose: {2} gives
// a binary data message with no data in it.
std::string Encode(const SAnswer& a) {
  CWebGatewayMsg message;
  if (a.type >= 0) {
    message.m_cMessageType.SetPresent(true);
    // The cast lets a number outside the known types through, as the case with type 9 needs.
    message.m_cMessageType.Value.Set(EType(a.type));
  }
  if (a.line != nullptr) {
    message.m_cTextLine.SetPresent(true);
    message.m_cTextLine.Line.Set(a.line);
  }
  if (a.data != nullptr) {
    message.m_cBinaryData.SetPresent(true);
    // The length comes from strlen, so test data must not contain a zero byte; anything after one
    // would be dropped.
    message.m_cBinaryData.Value.Set(a.data, uint32_t(strlen(a.data)), true);
  }
  if (a.size >= 0) {
    message.m_cSize.SetPresent(true);
    message.m_cSize.Value.Set(uint32_t(a.size));
  }
  return EncodedText(message);
}

const std::string kUndecodable = "\x7f\x01\x02";

// Decodes the same bytes with the codec itself to learn its reason, so the expected text follows
// the codec instead of being copied here.
std::string CodecError() {
  CWebGatewayMsg message;
  message.Decode(reinterpret_cast<const uint8_t*>(kUndecodable.data()), uint32_t(kUndecodable.size()));
  return message.GetErrorText();
}

// The wrapper over TCP server sessions on a recording transport.
struct SWrapperBench : SRecordingSessions {
  // Both steps are needed for a request to take the VTP path: the service must have an address,
  // and without an environment every request goes directly.
  SWrapperBench() {
    configuration.IOs_Configuration_SetWellKnownServerAddressList("VtpWebGateway", {{"10.0.0.6", 3200}});
    wrapper.SetEnvironment(&environment);
  }
  // The text becomes the caller's failure reason when the code is not 0: End(7) leads to "Failed
  // ended 7".
  void End(int32_t code) { Stop(code, "ended " + std::to_string(code)); }

  // Members are destroyed in reverse order, so the wrapper goes before the environment it points
  // to and before the folder that holds its downloads.
  CTestTempFolder folder;
  CEnvironment environment;
  CWebRequestVtpWrapper wrapper{&sessions};
  CCaller caller{log};
};

// What the gateway's answers and the session's end give the caller, and
// that a failure found in an answer stops the session.
TEST(WebRequestVtpWrapper, GatewayAnswersAndFailures) {
  struct Case {
    const char* name;
    EKind kind;
    std::vector<SAnswer> answers;
    int32_t endCode;  // -1: the session is not ended by the gateway
    Lines expected;
  };
  // A text message without a line is skipped, but a data or size message without its content fails
  // the request. Progress is cumulative: chunks "ab" and "cde" report 2, then 5, with a total of
  // 0.
  const Case cases[] = {
      {"lines then success", EKind::kText, {{1, "one"}, {1}, {1, "two"}}, 0, {"Line one", "Line two", "Done"}},
      {"lines then a failed end", EKind::kText, {{1, "one"}}, 7, {"Line one", "Failed ended 7"}},
      {"no message type", EKind::kText, {{-1, "one"}}, -1,
       {"Failed No messagetype available in decoded message", "cancel ch1"}},
      {"an unknown type is ignored", EKind::kText, {{9, "x"}}, 0, {"Done"}},
      {"answers of another kind are ignored", EKind::kText, {{2, nullptr, "x"}, {3, nullptr, nullptr, 5}}, 0,
       {"Done"}},
      {"data without data", EKind::kFile, {{2, nullptr, "ab"}, {2}}, -1,
       {"Progress 2 0", "Failed No binary data in message", "cancel ch1"}},
      {"data then success", EKind::kFile, {{2, nullptr, "ab"}, {2, nullptr, "cde"}}, 0,
       {"Progress 2 0", "Progress 5 0", "Done"}},
      {"size stays open until the end", EKind::kSize, {{3, nullptr, nullptr, 42}}, 0, {"Size 42"}},
      {"size then a failed end", EKind::kSize, {{3, nullptr, nullptr, 42}}, 3, {"Size 42", "Failed ended 3"}},
      {"a size message without a size", EKind::kSize, {{3}}, -1, {"Failed No size in message", "cancel ch1"}},
      {"an end without a size", EKind::kSize, {}, 0, {"Failed No size in message"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SWrapperBench bench;
    const std::string path = bench.folder.Path() + "/update.bin";
    Request* handle = nullptr;
    ASSERT_TRUE(Start(bench.wrapper, bench.caller, c.kind, "http://example.test/x", path, handle));
    bench.control.Connected();
    // Drops what opening and connecting the session logged, so the expected lists hold only the
    // effects of the answers and the end.
    bench.log.Take();
    for (const SAnswer& answer : c.answers) bench.Receive(Encode(answer));
    if (c.endCode >= 0) bench.End(c.endCode);
    EXPECT_EQ(bench.log.Take(), c.expected);
    // With endCode -1 the gateway never ends the session, so a count of 0 there shows that the
    // failure itself freed the request.
    EXPECT_EQ(bench.wrapper.Count(), c.endCode < 0 && c.kind == EKind::kSize && c.expected.size() == 1 ? 1u : 0u);
    if (c.kind == EKind::kFile) {
      std::string contents;
      const bool done = c.expected.back() == "Done";
      // The target may exist only after "Done"; a failed download must leave neither it nor a
      // partial file.
      EXPECT_EQ(Zorv::Platform::ReadWholeFile(path, contents), done);
      EXPECT_EQ(contents, done ? "abcde" : "");
      EXPECT_EQ(PartialFiles(path), Lines{});
    }
  }
}

TEST(WebRequestVtpWrapper, UndecodableAnswersFailWithTheCodecsReason) {
  SWrapperBench bench;
  Request* handle = nullptr;
  ASSERT_TRUE(Start(bench.wrapper, bench.caller, EKind::kText, "http://example.test/x", "", handle));
  bench.control.Connected();
  bench.log.Take();
  bench.Receive(kUndecodable);
  // An empty reason would let the comparison below pass without proving that the codec's text was
  // handed on.
  ASSERT_FALSE(CodecError().empty());
  EXPECT_EQ(bench.log.Take(), (Lines{"Failed " + CodecError(), "cancel ch1"}));
}

// A disk that takes no more: the write of a chunk fails at once, a short
// chunk that stayed in the file's buffer fails when the download completes.
TEST(WebRequestVtpWrapper, ADownloadTheDiskRefusesFailsAndLeavesNothing) {
  struct Case {
    const char* name;
    // 64 KiB is meant to exceed the stdio buffer and reach the disk during the write, while 3
    // bytes stay buffered until the file is flushed, after progress was already reported.
    std::string chunk;
    int32_t endCode;
    Lines expected;
  };
  const Case cases[] = {
      // Refused at once: no progress is reported for bytes not written.
      {"a large chunk", std::string(64 * 1024, 'x'), -1, {"Failed Error writing to file", "cancel ch1"}},
      {"a short chunk", "abc", 0, {"Progress 3 0", "Failed Error writing to file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SWrapperBench bench;
    const std::string path = bench.folder.Path() + "/update.bin";
    Request* handle = nullptr;
    ASSERT_TRUE(Start(bench.wrapper, bench.caller, EKind::kFile, "http://example.test/x", path, handle));
    bench.control.Connected();
    bench.log.Take();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which by default kills the process. Ignored,
    // it lets the write return an error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    // Only the soft limit is lowered, so the saved value can be restored without privileges. It is
    // set after the request has started, so the failure comes from writing and not from creating
    // the partial file.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    bench.Receive(Encode({2, nullptr, c.chunk.c_str()}));
    if (c.endCode >= 0) bench.End(c.endCode);
    // The limit covers the whole process, including test output sent to a file, so it is lifted
    // before any check can print.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(bench.log.Take(), c.expected);
    std::string contents;
    EXPECT_FALSE(Zorv::Platform::ReadWholeFile(path, contents));
    EXPECT_EQ(PartialFiles(path), Lines{});
    EXPECT_EQ(bench.wrapper.Count(), 0u);
  }
}

// A download writes a partial file of its own: a link planted where a
// partial file might be is not followed, and a second download to the same
// path does not share the first one's file.
TEST(WebRequestVtpWrapper, ADownloadsPartialFileIsItsOwn) {
  SWrapperBench bench;
  const std::string path = bench.folder.Path() + "/update.bin";
  const std::string victim = bench.folder.Path() + "/victim";
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(victim, "precious"));
  // The second name is a mkstemp-style template with its X's not yet filled in, which would be hit
  // if the template were used literally as a file name.
  for (const char* planted : {".part", ".partXXXXXX"}) {
    ASSERT_EQ(::symlink(victim.c_str(), (path + planted).c_str()), 0);
  }
  Request* earlier = nullptr;
  Request* download = nullptr;
  ASSERT_TRUE(Start(bench.wrapper, bench.caller, EKind::kFile, "http://example.test/x", path, earlier));
  ASSERT_TRUE(Start(bench.wrapper, bench.caller, EKind::kFile, "http://example.test/x", path, download));
  EXPECT_EQ(PartialFiles(path).size(), 4u);  // the two links and one file per download
  {
    CFrameworkLock lock;
    // Cancelling one of two downloads to the same target must leave the other's partial file
    // intact; the answers below then complete the remaining one.
    bench.wrapper.Cancel(earlier);
  }
  bench.control.Connected();
  bench.Receive(Encode({2, nullptr, "fresh"}));
  bench.End(0);
  std::string contents;
  ASSERT_TRUE(Zorv::Platform::ReadWholeFile(path, contents));
  EXPECT_EQ(contents, "fresh");
  ASSERT_TRUE(Zorv::Platform::ReadWholeFile(victim, contents));
  EXPECT_EQ(contents, "precious");
  // The planted links are still there and the downloads' own files are gone. The finished target
  // is not listed, as its name equals the one searched for.
  EXPECT_EQ(PartialFiles(path), (Lines{"update.bin.part", "update.bin.partXXXXXX"}));
}

// The request that goes out, and a cancelled download that leaves nothing.
TEST(WebRequestVtpWrapper, RequestsCarryTheUserAndProductAndCancelLeavesNothing) {
  SWrapperBench bench;
  const std::string path = bench.folder.Path() + "/update.bin";
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(path, "old version"));
  Request* handle = nullptr;
  ASSERT_TRUE(Start(bench.wrapper, bench.caller, EKind::kFile, "http://example.test/u.bin", path, handle));
  bench.control.Connected();
  const Lines sent = bench.log.Take();
  ASSERT_EQ(sent.size(), 2u);
  // The second logged line carries the message after two space-separated words. Searching from
  // index 5 passes the first space, and everything beyond the next one is the encoded request.
  const std::string bytes = sent[1].substr(sent[1].find(' ', 5) + 1);
  CWebGatewayMsg request;
  ASSERT_TRUE(request.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
  EXPECT_EQ(request.m_cMessageType.Value.Get(), EType::WebRequestData);
  EXPECT_EQ(request.m_cURL.Value.Get(), "http://example.test/u.bin");
  EXPECT_EQ(request.m_cUsername.Value.Get(), "dave");
  EXPECT_EQ(request.m_cLabel.Value.Get(), "Plovik");
  EXPECT_EQ(request.m_cVersion.Value.Get(), "3.1 build 722");

  bench.Receive(Encode({2, nullptr, "partial"}));
  {
    CFrameworkLock lock;
    bench.wrapper.Cancel(handle);
  }
  bench.End(0);  // too late: the session is gone
  EXPECT_EQ(bench.log.Take(), (Lines{"Progress 7 0", "cancel ch1"}));
  std::string contents;
  // The target existed with older content before the request, and that content does not survive
  // the cancelled download either.
  EXPECT_FALSE(Zorv::Platform::ReadWholeFile(path, contents));
  EXPECT_EQ(PartialFiles(path), Lines{});
  EXPECT_EQ(bench.wrapper.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Through a real VTP link and the stand-in's gateway, and directly: the same
// answers from a loopback nginx.

using Zorv::Ng::Web::Testing::CNginx;

constexpr size_t kFileBytes = 300000;

class WebRequestsOverVtpTest : public CVtpLinkTest {
 protected:
  // A failed ASSERT returns from here at once, and GoogleTest then skips the test body. The
  // address given to the configuration must equal the one the gateway is registered under, or
  // sessions would not reach it.
  void SetUp() override {
    ASSERT_TRUE(nginx.Start(folder.Path() + "/nginx"));
    ASSERT_TRUE(nginx.Put("lines.txt", "first\r\nsecond\n\nlast"));
    ASSERT_TRUE(nginx.Put("chunked/lines.txt", "alpha\nbeta\n"));
    ASSERT_TRUE(nginx.Put("data.bin", Zorv::Ng::Web::Testing::Pattern(kFileBytes)));
    configuration.IOs_Configuration_SetWellKnownServerAddressList("VtpWebGateway", {{"10.20.0.6", 3200}});
    proxy.RegisterService("10.20.0.6:3200", gateway);
    wrapper.SetEnvironment(&environment);
    CVtpLinkTest::SetUp();
    ASSERT_TRUE(TransportUp());
  }
  // The caller's lines for one request run to its end (a size: until reported).
  Lines Fetch(EKind kind, const std::string& url, const std::string& path = {}) {
    CEventLog lines;
    CCaller caller(lines);
    caller.logProgress = false;
    Request* handle = nullptr;
    EXPECT_TRUE(Start(wrapper, caller, kind, url, path, handle));
    EXPECT_TRUE(Zorv::Platform::Eventually([&] { return caller.Finished() || caller.Sized(); }));
    // Over VTP a size arrives before its session ends, and until then the request still points to
    // the local caller. Callbacks run under the framework lock, so reading 0 while holding it
    // means none is still running and the caller may go out of scope.
    EXPECT_TRUE(Zorv::Platform::Eventually([&] {
      CFrameworkLock lock;
      return wrapper.Count() == 0;
    }));
    return lines.Take();
  }

  // Declared before nginx, which runs from a subfolder of it, so the server is gone before the
  // folder is removed.
  CTestTempFolder folder;
  CNginx nginx;
  std::shared_ptr<Zorv::VtpProxy::CWebGatewayService> gateway =
      std::make_shared<Zorv::VtpProxy::CWebGatewayService>(proxy);
  CEnvironment environment;
  CWebRequestVtpWrapper wrapper{&sessions};
};

TEST_F(WebRequestsOverVtpTest, TheGatewayAndTheDirectPathGiveTheSameAnswers) {
  struct Case {
    EKind kind;
    const char* path;
    Lines expected;
  };
  // Lines are split at "\n" alone: a "\r" stays in the line, an empty line is reported, a last
  // line without a newline counts, and a closing newline adds no extra line.
  const Case cases[] = {
      {EKind::kText, "/lines.txt", {"Line first\r", "Line second", "Line ", "Line last", "Done"}},
      {EKind::kText, "/chunked/lines.txt", {"Line alpha", "Line beta", "Done"}},
      {EKind::kSize, "/data.bin", {"Size " + std::to_string(kFileBytes)}},
      {EKind::kFile, "/data.bin", {"Done"}},
  };
  for (const bool viaVtp : {true, false}) {
    environment.connected = viaVtp;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(viaVtp ? "via VTP " : "direct ") + c.path);
      // Each path gets its own target, so a file left by the VTP pass cannot satisfy the direct
      // one.
      const std::string target = folder.Path() + (viaVtp ? "/vtp.bin" : "/direct.bin");
      EXPECT_EQ(Fetch(c.kind, nginx.Url(c.path), target), c.expected);
      if (c.kind == EKind::kFile) {
        std::string contents;
        EXPECT_TRUE(Zorv::Platform::ReadWholeFile(target, contents));
        // Compared as a bool, so a mismatch does not print two strings of 300000 bytes.
        EXPECT_TRUE(contents == Zorv::Ng::Web::Testing::Pattern(kFileBytes));
      }
    }
  }
  // Eight requests ran but only the four of the VTP pass may reach the gateway. A silent fallback
  // to the direct path would give the same answers and show up only here.
  EXPECT_EQ(gateway->Requests().size(), 4u);
}

TEST_F(WebRequestsOverVtpTest, WithoutAGatewaySessionTheRequestGoesDirectly) {
  // The environment still reports VTP as connected, so it is the missing address that prevents the
  // session and sends the request directly.
  configuration.IOs_Configuration_SetWellKnownServerAddressList("VtpWebGateway", {});
  EXPECT_EQ(Fetch(EKind::kText, nginx.Url("/chunked/lines.txt")), (Lines{"Line alpha", "Line beta", "Done"}));
  // A gateway answering with a failed fetch: its end reason reaches the caller.
  configuration.IOs_Configuration_SetWellKnownServerAddressList("VtpWebGateway", {{"10.20.0.6", 3200}});
  EXPECT_EQ(Fetch(EKind::kText, nginx.Url("/missing.txt")), (Lines{"Failed HTTP status 404"}));
  // Only the second request was seen by the gateway, which confirms that the first one went around
  // it.
  EXPECT_EQ(gateway->Requests().size(), 1u);
}

}  // namespace
}  // namespace Vtp::Test
