#include "voice/Conferencer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice {
namespace {

// Streams that record what is done to them in one shared log.
struct TLog {
  std::vector<std::string> lines;
  bool inputCreates = true, inputInits = true, outputCreates = true, outputInits = true;
};

class CFakeInput final : public IConferenceInputStream {
 public:
  CFakeInput(TLog* log, int n) : log_(log), n_(n) {}
  ~CFakeInput() override { log_->lines.push_back("delete input " + std::to_string(n_)); }
  bool Init(void* owner, int codecType, int rate, int speakerMs, int reserve) override {
    log_->lines.push_back("input " + std::to_string(n_) + " init owner=" + static_cast<const char*>(owner) +
                          " codec=" + std::to_string(codecType) + " rate=" + std::to_string(rate) +
                          " speaker=" + std::to_string(speakerMs) + " reserve=" + std::to_string(reserve));
    return log_->inputInits;
  }

 private:
  TLog* log_;
  int n_;
};

class CFakeOutput final : public IConferenceOutputStream {
 public:
  CFakeOutput(TLog* log, int n) : log_(log), n_(n) {}
  ~CFakeOutput() override { log_->lines.push_back("delete output " + std::to_string(n_)); }
  bool Init(void* pipeline, void* conference, TConferenceFrameCallback callback, int codecType, int memberId, int rate,
            int reserve) override {
    log_->lines.push_back("output " + std::to_string(n_) + " init pipeline=" + static_cast<const char*>(pipeline) +
                          " conference=" + static_cast<const char*>(conference) +
                          " callback=" + (callback ? "set" : "none") + " codec=" + std::to_string(codecType) +
                          " member=" + std::to_string(memberId) + " rate=" + std::to_string(rate) +
                          " reserve=" + std::to_string(reserve));
    return log_->outputInits;
  }

 private:
  TLog* log_;
  int n_;
};

class CFakeFactory final : public IConferenceStreamFactory {
 public:
  explicit CFakeFactory(TLog* log) : log_(log) {}
  IConferenceInputStream* CreateInputStream() override {
    return log_->inputCreates ? new CFakeInput(log_, ++inputs_) : nullptr;
  }
  IConferenceOutputStream* CreateOutputStream() override {
    return log_->outputCreates ? new CFakeOutput(log_, ++outputs_) : nullptr;
  }

 private:
  TLog* log_;
  int inputs_ = 0, outputs_ = 0;
};

void OnFrame(void*, void*, int, uint8_t*, int) {}

char kOwner[] = "engine", kPipeline[] = "pipeline", kConference[] = "conference";

TEST(ConferencerTest, FirstMemberIsLocalOthersGetStreamsAndReleaseDeletesThemInOrder) {
  TLog log;
  CFakeFactory factory(&log);
  CConferencer conferencer(&factory);
  EXPECT_FALSE(conferencer.IsStarted());
  ASSERT_TRUE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 16000, 320, 18));
  EXPECT_EQ(conferencer.LocalMemberId(), -1);
  EXPECT_EQ(conferencer.Adder().Length(), 320);

  int id = 0;
  IConferenceInputStream* input = nullptr;
  bool local = false;
  ASSERT_TRUE(conferencer.Add(6, kConference, &id, &input, &local));
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(local);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(conferencer.LocalMemberId(), 1);
  EXPECT_TRUE(log.lines.empty()) << "no streams for the local member";

  ASSERT_TRUE(conferencer.Add(1, kConference, &id, &input, &local));
  EXPECT_EQ(id, 2);
  EXPECT_FALSE(local);
  ASSERT_NE(input, nullptr);
  const CConferencer::TMember* member = conferencer.Find(2);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->input, input);
  EXPECT_EQ(member->adder.Length(), 320);
  EXPECT_EQ(member->codecType, 1);
  EXPECT_EQ(member->conference, kConference);
  EXPECT_FALSE(member->removed);
  ASSERT_TRUE(conferencer.Add(16, kConference, &id, &input, &local));
  EXPECT_EQ(id, 3);
  EXPECT_EQ(conferencer.MemberCount(), 3);

  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "input 1 init owner=engine codec=1 rate=16000 speaker=3000 reserve=18",
                           "output 1 init pipeline=pipeline conference=conference callback=set codec=1 member=2 "
                           "rate=16000 reserve=18",
                           "input 2 init owner=engine codec=16 rate=16000 speaker=3000 reserve=18",
                           "output 2 init pipeline=pipeline conference=conference callback=set codec=16 member=3 "
                           "rate=16000 reserve=18",
                       }));
  log.lines.clear();
  conferencer.Release();
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"delete input 1", "delete output 1", "delete input 2", "delete output 2"}));
  EXPECT_FALSE(conferencer.IsStarted());
  EXPECT_EQ(conferencer.MemberCount(), 0);
  EXPECT_TRUE(conferencer.Adder().IsEmpty());
  log.lines.clear();
  conferencer.Release();  // a second release does nothing
  EXPECT_TRUE(log.lines.empty());
}

TEST(ConferencerTest, ReleaseWithOnlyTheLocalMemberDeletesItsRecordAndNoStreams) {
  TLog log;
  CFakeFactory factory(&log);
  {
    CConferencer conferencer(&factory);
    ASSERT_TRUE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 8000, 160, 0));
    int id;
    IConferenceInputStream* input;
    bool local;
    ASSERT_TRUE(conferencer.Add(1, kConference, &id, &input, &local));
    conferencer.Release();
    EXPECT_EQ(conferencer.MemberCount(), 0);
    EXPECT_TRUE(log.lines.empty());
    // Set up again: numbering starts over, and the first member is local.
    ASSERT_TRUE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 16000, 320, 18));
    ASSERT_TRUE(conferencer.Add(1, kConference, &id, &input, &local));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(local);
    ASSERT_TRUE(conferencer.Add(1, kConference, &id, &input, &local));
    // Set up once more without a release: the members go first.
    ASSERT_TRUE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 16000, 320, 18));
    EXPECT_EQ(conferencer.MemberCount(), 0);
    EXPECT_EQ(conferencer.MemberCounter(), 0);
  }  // the destructor releases
  EXPECT_EQ(log.lines.back(), "delete output 1");
}

TEST(ConferencerTest, AFailedAddDeletesWhatItMadeAndUsesUpTheNumber) {
  struct Case {
    const char* name;
    void (*fail)(TLog&);
    std::vector<std::string> log;
    const char* trace;
  } cases[] = {
      {"no input stream",
       [](TLog& l) { l.inputCreates = false; },
       {},
       "CConferencer::Add - Can not create conference input stream, probably not enough memory"},
      {"input stream set-up fails", [](TLog& l) { l.inputInits = false; }, {"input 1 init", "delete input 1"}, ""},
      {"no output stream",
       [](TLog& l) { l.outputCreates = false; },
       {"input 1 init", "delete input 1"},
       "CConferencer::Add - Can not create conference output stream, probably not enough memory"},
      {"output stream set-up fails",
       [](TLog& l) { l.outputInits = false; },
       {"input 1 init", "output 1 init", "delete input 1", "delete output 1"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLog log;
    CFakeFactory factory(&log);
    Testing::CRecordingTrace trace;
    CConferencer conferencer(&factory);
    ASSERT_TRUE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 16000, 320, 18));
    int id = 0;
    IConferenceInputStream* input = nullptr;
    bool local = false;
    ASSERT_TRUE(conferencer.Add(1, kConference, &id, &input, &local));
    c.fail(log);
    id = 0;
    EXPECT_FALSE(conferencer.Add(1, kConference, &id, &input, &local));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(conferencer.MemberCounter(), 2);
    EXPECT_EQ(conferencer.MemberCount(), 1);
    std::vector<std::string> heads;  // each line up to " init"
    for (const std::string& line : log.lines) {
      const size_t init = line.find(" init");
      heads.push_back(init == std::string::npos ? line : line.substr(0, init + 5));
    }
    EXPECT_EQ(heads, c.log);
    if (*c.trace) {
      EXPECT_TRUE(trace.Contains(c.trace));
    }
  }
}

TEST(ConferencerTest, SetUpFailsWithoutAFrameAdderAndAddThenRefuses) {
  TLog log;
  CFakeFactory factory(&log);
  Testing::CRecordingTrace trace;
  CConferencer conferencer(&factory);
  EXPECT_FALSE(conferencer.Init(kOwner, kPipeline, &OnFrame, 3000, 16000, INT_MAX, 18));
  EXPECT_FALSE(conferencer.IsStarted());
  EXPECT_TRUE(trace.Lines().empty()) << "the callers trace";
  int id = 0;
  IConferenceInputStream* input = nullptr;
  bool local = false;
  EXPECT_FALSE(conferencer.Add(1, kConference, &id, &input, &local));
  EXPECT_TRUE(trace.Contains("CConferencer::Add - Not started"));
  conferencer.Release();
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace Zorv::Voice
