// The main window's control interface against a program on its socket:
// what the program asks of the window is done on the window's thread, and
// stopping while a question waits for the window, or while the window's
// thread holds the framework lock, ends at once without answering later.
#include "app/mainwindow/MainControl.h"

#include <gtest/gtest.h>

#include <QThread>
#include <string>
#include <vector>

#include "engine/Kernel.h"
#include "engine/bus/NotificationBus.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::App {
namespace {

constexpr uint32_t kCallMessage = 0x8000 + 6;

// The window the jobs are posted to; it hands them to the interface.
class CJobWindow final : public Ui::CWindow {
 public:
  CJobWindow() { EXPECT_TRUE(CreatePopup(Ui::SRect::FromSize(0, 0, 50, 50), Ui::kPopupFrameless, Ui::kNoWindow)); }
  CMainControl* control = nullptr;

 protected:
  intptr_t OnMessage(Ui::SAppMessage& message) override {
    if (message.message == CMainControl::kJobMessage && control != nullptr) control->RunJob(message);
    return 0;
  }
};

class MainControlTest : public ::testing::Test {
 protected:
  // The window below needs the application first.
  static void SetUpTestSuite() { Ui::UiTest::Application(); }

  MainControlTest() {
    SMainControlActions a;
    // Each runs on the window's thread and says so in the log.
    const auto note = [this](const std::string& what) {
      log.push_back((QThread::currentThread() == QCoreApplication::instance()->thread() ? "" : "off the GUI thread: ") +
                    what);
    };
    a.hideToTray = [note] { note("hide"); };
    a.startTimer = [note](uint32_t id) { note("timer " + std::to_string(id)); };
    a.pressKey = [this, note](uint32_t key) {
      note("key " + std::to_string(key));
      dialText += static_cast<char>(key);
    };
    a.setDialText = [this, note](const std::string& text) {
      note("dial text " + text);
      dialText = text;
    };
    a.dialText = [this, note] {
      note("read dial text");
      return dialText;
    };
    a.currentTab = [note] {
      note("read tab");
      return 1056u;
    };
    a.dial = [this, note](uint32_t type, const std::string& target, bool, bool direct, int& callId) {
      // The window takes the framework lock as it dials.
      Ng::CFrameworkLock lock;
      note("dial " + std::to_string(type) + " " + target + (direct ? " direct" : ""));
      callId = 7;
      return target != refused;
    };
    a.directCallNumbers = [note](const std::string& to, const std::string& from) { note("direct " + to + " " + from); };
    a.sendSms = [note](const std::string& to, const std::string&, const std::string& text) {
      note("sms " + to + " " + text);
      return true;
    };
    a.ownProfile = [](CContactRecord&) { return false; };
    a.setUserStatus = [note](int32_t status, bool) { note("status " + std::to_string(status)); };
    control = std::make_unique<CMainControl>(window.GetId(), bus, kernel, std::move(a), kCallMessage);
    window.control = control.get();
  }
  ~MainControlTest() override {
    window.control = nullptr;
    control.reset();
  }
  std::string Socket() const { return folder / "Plovik.VoipAPI"; }
  // The answer to `command`, the window's thread serving meanwhile.
  std::string Answer(Control::Testing::CReadingProgram& program, uint32_t id, const std::string& command) {
    EXPECT_TRUE(program.Send(id, command));
    // What the interface posted to the window before it answered is done
    // once the window's queue is through.
    EXPECT_TRUE(Ui::UiTest::WaitFor(
        [&] { return program.AnswerTo(id).has_value() && Ui::PendingAppMessages() == 0; }, 30000))
        << command;
    return program.AnswerTo(id).value_or("(no answer)");
  }

  Platform::CTestTempFolder folder;
  CJobWindow window;
  Engine::CNotificationBus bus;
  Engine::CKernel kernel;
  std::string dialText;
  std::string refused = "666";
  std::vector<std::string> log;  // the GUI thread's
  std::unique_ptr<CMainControl> control;
};

TEST_F(MainControlTest, TheProgramsCommandsAreDoneOnTheWindowsThread) {
  ASSERT_TRUE(control->Start(false, Socket()));
  Control::Testing::CReadingProgram program(Socket());
  ASSERT_TRUE(program.Connected());
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"VoipAPIDiscover", "VoipAPIAttach 0"},
      {"OPEN DIALPAD", "OPEN DIALPAD"},
      {"FOCUS", "FOCUS"},
      {"MINIMIZE", "MINIMIZE"},
      {"SET DIALTEXT 020", "DIALTEXT "},
      {"BTN_PRESSED 5", "BTN_PRESSED 5"},
      {"GET DIALTEXT", "DIALTEXT 0205"},
      {"GET ACTIVETAB", "GET ACTIVETAB ACTIVE"},
      {"SET DIRECTCALL_TO 0612345678", "SET DIRECTCALL TO 0612345678"},
      {"CALL 0205550100", "CALL 7 STATUS ROUTING"},
      {"CALL 666", "CALL 0 STATUS FAILED"},
      {"DIRECTCALL", "DIRECTCALL 7 STATUS ROUTING"},
      {"SET SMS_MESSAGE Hello", "SMS_MESSAGE Hello"},
      {"SEND SMS_MESSAGE +31612345678", "SEND SMS_MESSAGE +31612345678"},
  };
  uint32_t id = 1;
  for (const auto& c : cases) EXPECT_EQ(Answer(program, id++, c.command), c.answer) << c.command;
  EXPECT_EQ(log, (std::vector<std::string>{"timer 22", "timer 25", "hide", "dial text 020", "key 53",
                                           "read dial text", "read tab", "direct 0612345678 ", "dial 0 0205550100",
                                           "dial 0 666", "dial 0 0612345678 direct", "sms +31612345678 Hello"}));
}

// The deadlock the threads must not meet: the window's thread stops the
// interface while holding the framework lock (as the exit does), with the
// interface's thread waiting for an answer of the window's, or for the
// lock. Nothing it asked for is done afterwards.
TEST_F(MainControlTest, StoppingWhileAQuestionWaitsEndsAtOnceAndAnswersNothingLater) {
  const struct {
    const char* name;
    const char* command;
    bool waitsForTheWindow;
  } cases[] = {
      {"a call waits for the window's dialling", "CALL 0205550100", true},
      {"the dial text waits for the window", "GET DIALTEXT", true},
      {"the contacts wait for the framework lock", "SEARCH FRIENDS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(control->Start(false, Socket()));
    Control::Testing::CReadingProgram program(Socket());
    ASSERT_TRUE(program.Connected());
    EXPECT_EQ(Answer(program, 1, "VoipAPIDiscover"), "VoipAPIAttach 0");
    {
      Ng::CFrameworkLock lock;
      ASSERT_TRUE(program.Send(2, c.command));
      if (c.waitsForTheWindow) {
        ASSERT_TRUE(Platform::Eventually([&] { return control->WaitingQuestions() == 1; }));
      }
      control->Stop();
    }
    EXPECT_EQ(control->WaitingQuestions(), 0);
    EXPECT_FALSE(control->IsRunning());
    // The question posted before the stop is dropped when it arrives.
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return Ui::PendingAppMessages() == 0; }));
    EXPECT_TRUE(log.empty()) << log.front();
  }
}

}  // namespace
}  // namespace Zorv::App
