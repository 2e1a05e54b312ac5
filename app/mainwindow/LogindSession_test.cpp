// The session manager's sleep announcements and the sleep inhibitor against
// a fake logind on a private bus (a dbus-daemon of the test's own): the
// inhibitor is taken while a call runs, the sleep's question is asked while
// it is still held and it is released after the answer; after the sleep the
// client signs in and takes it again; a shutdown ends the program.
#include "app/mainwindow/LogindSession.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <fstream>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "app/MainMessagesTestSupport.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/dialogs/SuspendRequestDlg.h"

namespace Zorv::App {
namespace {

// logind's manager as far as the client uses it; the locks it hands out are
// pipes whose other end tells when the client has let go.
class CFakeLogind final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  ~CFakeLogind() override {
    for (const int fd : readEnds_) ::close(fd);
  }
  struct SInhibit {
    std::string what, who, why, mode;
  };
  std::vector<SInhibit> Inhibits() {
    std::lock_guard lock(mutex_);
    return inhibits_;
  }
  // Locks handed out whose holders have not closed them.
  int HeldLocks() {
    std::lock_guard lock(mutex_);
    int held = 0;
    for (const int fd : readEnds_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) ++held;  // no end of file yet
    }
    return held;
  }

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    QDBusUnixFileDescriptor lock(fds[1]);  // a copy goes to the caller
    ::close(fds[1]);
    std::lock_guard guard(mutex_);
    readEnds_.push_back(fds[0]);
    inhibits_.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
    return lock;
  }

 private:
  std::mutex mutex_;
  std::vector<SInhibit> inhibits_;
  std::vector<int> readEnds_;
};

class LogindSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ui::UiTest::Application();
    const std::string socket = folder_.Path() + "/bus";
    std::ofstream(folder_.Path() + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    ASSERT_TRUE(bus_.Start(TestPeers::EndingWithTest({TestPeers::FindProgram("dbus-daemon"), "--nofork",
                                                        "--config-file=" + folder_.Path() + "/bus.conf"}),
                           folder_.Path()));
    address_ = QString::fromStdString("unix:path=" + socket);
    // A connection that failed stays failed under its name: each try is a new one.
    ASSERT_TRUE(Platform::Eventually([&] {
      const bool connected = QDBusConnection::connectToBus(address_, "probe").isConnected();
      QDBusConnection::disconnectFromBus("probe");
      return connected;
    })) << bus_.Output();

    // The fake serves from this thread's event loop, as the client waits
    // for nothing.
    fake_ = std::make_unique<CFakeLogind>();
    fakeBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "fake-logind"));
    ASSERT_TRUE(fakeBus_->registerService("org.freedesktop.login1"));
    ASSERT_TRUE(fakeBus_->registerObject("/org/freedesktop/login1", fake_.get(), QDBusConnection::ExportAllSlots));

    session_ = std::make_unique<CLogindSession>(address_);
    ASSERT_TRUE(session_->IsConnected());
    guard_ = std::make_unique<CSuspendGuard>(messages_, *session_, [this] { return calls_; });
    session_->SetHandlers([this](bool start) { guard_->OnPrepareForSleep(start); },
                          [this](bool start) { guard_->OnPrepareForShutdown(start); });
  }
  void TearDown() override {
    guard_.reset();
    session_.reset();
    if (fakeBus_) {
      fakeBus_->unregisterObject("/org/freedesktop/login1");
      fakeBus_.reset();
      QDBusConnection::disconnectFromBus("fake-logind");
    }
    fake_.reset();
    bus_.Stop();
  }

  void Announce(const char* signal, bool start) {
    QDBusMessage message = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                      QString::fromLatin1(signal));
    message << start;
    ASSERT_TRUE(fakeBus_->send(message));
  }
  // Copies of a lock's descriptor that the bus library kept for its messages
  // go a moment after the messages: the fake sees the end of the lock then.
  bool NoLockHeld() {
    return Platform::Eventually([&] {
      Ui::UiTest::ProcessEvents();
      return fake_->HeldLocks() == 0;
    });
  }
  bool LockCame() {
    return Platform::Eventually([&] {
      Ui::UiTest::ProcessEvents();
      return session_->HasLock();
    });
  }
  // Runs the event loop until the log holds `line`.
  bool Until(const std::string& line) {
    return Platform::Eventually([&] {
      Ui::UiTest::ProcessEvents();
      return std::find(log_.begin(), log_.end(), line) != log_.end();
    });
  }

  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess bus_;
  QString address_;
  std::unique_ptr<CFakeLogind> fake_;
  std::unique_ptr<QDBusConnection> fakeBus_;
  Testing::ViewLog log_;
  Testing::CFakeBoxes boxes_{log_};
  Testing::CRecordingMessagesHost host_{log_};
  CMainMessages messages_{boxes_, host_};
  int calls_ = 0;
  std::unique_ptr<CLogindSession> session_;
  std::unique_ptr<CSuspendGuard> guard_;
};

TEST_F(LogindSessionTest, SleepDuringACallIsAskedWhileTheInhibitorHoldsItAndReleasedAfterTheAnswer) {
  calls_ = 1;
  host_.activeCalls = 1;
  guard_->OnCallsChanged();
  ASSERT_TRUE(session_->Held());
  ASSERT_TRUE(LockCame());
  ASSERT_EQ(fake_->Inhibits().size(), 1u);
  EXPECT_EQ(fake_->Inhibits()[0].what, "sleep");
  EXPECT_EQ(fake_->Inhibits()[0].mode, "delay");
  EXPECT_EQ(fake_->Inhibits()[0].why, "A call is in progress");
  EXPECT_EQ(fake_->HeldLocks(), 1);

  int heldDuringQuestion = -1;
  host_.duringQuestion = [&] { heldDuringQuestion = fake_->HeldLocks(); };
  host_.allowSuspend = true;
  Announce("PrepareForSleep", true);
  ASSERT_TRUE(Until("logoff 11 Windows was suspended, either automatic or manual.")) << bus_.Output();
  EXPECT_EQ(heldDuringQuestion, 1) << "asked while the sleep waits";
  EXPECT_FALSE(session_->Held()) << "let go after the answer";
  EXPECT_TRUE(NoLockHeld());

  // Awake with the call still there: signed in again, the inhibitor back.
  host_.loggedOn = false;
  Announce("PrepareForSleep", false);
  ASSERT_TRUE(Until("sign in"));
  ASSERT_TRUE(LockCame());
  EXPECT_EQ(fake_->Inhibits().size(), 2u);
  EXPECT_EQ(fake_->HeldLocks(), 1);

  calls_ = 0;
  guard_->OnCallsChanged();
  EXPECT_TRUE(NoLockHeld());

  Announce("PrepareForShutdown", true);
  ASSERT_TRUE(Until("exit 7 The session for this windows user was ended"));
}

// The question the main window asks (CSuspendRequestDlg) answers the
// session manager's sleep: No keeps the calls and the logon, Yes logs off;
// the inhibitor is held while it is open and let go after either answer.
TEST_F(LogindSessionTest, TheSuspendQuestionsButtonsAnswerTheSleep) {
  calls_ = 1;
  host_.activeCalls = 1;
  guard_->OnCallsChanged();
  ASSERT_TRUE(LockCame());
  struct Case {
    const char* button;
    bool logsOff;
  };
  for (const Case c : {Case{"No", false}, Case{"Yes", true}}) {
    SCOPED_TRACE(c.button);
    const std::string logoff = "logoff 11 Windows was suspended, either automatic or manual.";
    log_.clear();
    int heldWhileAsked = -1;
    std::string caption;
    host_.duringQuestion = [&] {
      QTimer::singleShot(0, [&] {
        ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
        QWidget* question = QApplication::activeModalWidget();
        caption = question->windowTitle().toStdString();
        heldWhileAsked = fake_->HeldLocks();
        for (QAbstractButton* button : question->findChildren<QAbstractButton*>()) {
          if (button->text() == QLatin1String(c.button)) button->click();
        }
      });
      host_.allowSuspend = Views::CSuspendRequestDlg::Ask(Ui::kNoWindow, [this] { return calls_; }) ==
                           Views::CSuspendRequestModel::kYes;
    };
    Announce("PrepareForSleep", true);
    ASSERT_TRUE(Until("ask suspend")) << bus_.Output();
    EXPECT_EQ(caption.find(" - System message"), caption.size() - 17) << caption;
    EXPECT_EQ(heldWhileAsked, 1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), logoff), c.logsOff ? 1 : 0);
    EXPECT_TRUE(NoLockHeld());

    // Awake again with the call: the inhibitor comes back for the next sleep.
    Announce("PrepareForSleep", false);
    ASSERT_TRUE(Until("sms limited"));
    ASSERT_TRUE(LockCame());
  }
}

TEST_F(LogindSessionTest, WithoutCallsNoInhibitorIsTakenAndNoQuestionAsked) {
  guard_->OnCallsChanged();
  EXPECT_TRUE(fake_->Inhibits().empty());
  Announce("PrepareForSleep", true);
  ASSERT_TRUE(Until("logoff 11 Windows was suspended, either automatic or manual."));
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "ask suspend"), 0);

  // Awake; a call that ends before its lock came: the lock is let go as it comes.
  Announce("PrepareForSleep", false);
  ASSERT_TRUE(Until("sms limited"));
  calls_ = 1;
  guard_->OnCallsChanged();
  calls_ = 0;
  guard_->OnCallsChanged();
  ASSERT_TRUE(Platform::Eventually([&] {
    Ui::UiTest::ProcessEvents();
    return fake_->Inhibits().size() == 1 && !session_->Held();
  }));
  EXPECT_TRUE(NoLockHeld());
  EXPECT_FALSE(session_->HasLock());
}

TEST(LogindSession, WithoutABusNothingIsHeld) {
  Ui::UiTest::Application();
  CLogindSession session(QStringLiteral("unix:path=/nonexistent/zorv-no-bus"));
  EXPECT_FALSE(session.IsConnected());
  EXPECT_FALSE(session.Take());
  EXPECT_FALSE(session.Held());
}

}  // namespace
}  // namespace Zorv::App

#include "LogindSession_test.moc"
