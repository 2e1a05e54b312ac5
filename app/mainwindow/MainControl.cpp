/*
 * Carries requests from the control interface's threads to the main window's GUI thread and brings
 * answers back. A request is wrapped in a job by Post, travels as a window message and is executed
 * by RunJob; Ask adds a typed result on top. The waiting side and the jobs share one mutex,
 * condition variable and stop flag, held by shared pointer so that a job left in the queue can
 * still use them. Stop raises that flag before it shuts the interface down, and Start clears it
 * again.
 */
#include "app/mainwindow/MainControl.h"

#include <iterator>

#include "app/WindowTimerTable.h"
#include "engine/contacts/ContactRecord.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

// One job on its way to the window. Whether it runs or is dropped with the
// message (the window gone, the interface stopped), its end tells whoever
// waits for it.
class CMainControl::CJob {
 public:
  CJob(std::shared_ptr<SWaits> waits, std::function<void()> work, std::shared_ptr<bool> done)
      : waits_(std::move(waits)), work_(std::move(work)), done_(std::move(done)) {}
  ~CJob() {
    {
      // Set under the mutex so that a waiter between testing its condition and falling asleep
      // cannot miss the change.
      std::lock_guard lock(waits_->mutex);
      *done_ = true;
    }
    waits_->changed.notify_all();
  }
  // A copy's destructor would report the job as ended while the original was still on its way.
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;

  void Run() { work_(); }

 private:
  std::shared_ptr<SWaits> waits_;
  std::function<void()> work_;
  std::shared_ptr<bool> done_;
};

// Must run on the GUI thread, because the constructing thread's id is what Post later compares
// with. The bus registration comes before the host, whose options take the resulting window id.
CMainControl::CMainControl(Ui::WindowId window, Engine::CNotificationBus& bus, Engine::CKernel& kernel,
                           SMainControlActions actions, uint32_t callMessage)
    : window_(window),
      bus_(bus),
      actions_(std::move(actions)),
      callMessage_(callMessage),
      callWindow_(bus.Register(this, false)),
      guiThread_(std::this_thread::get_id()),
      waits_(std::make_shared<SWaits>()),
      host_(api_, SControlHostOptions{callWindow_, callMessage, 0, &kernel}) {
  host_.SetWindow(this);
}

CMainControl::~CMainControl() {
  // Stopped while the members are still alive, and before the bus registration that the host's
  // calls report to is given up.
  Stop();
  bus_.Unregister(callWindow_);
}

bool CMainControl::Start(bool compatible, const std::string& socketPath) {
  {
    std::lock_guard lock(waits_->mutex);
    // A Stop before this start left the flag set; with it still up, jobs would be dropped and
    // questions would end unanswered.
    waits_->stopping = false;
  }
  if (socketPath.empty()) {
    ZORV_TRACE("CMainControl::Start - the user has no runtime folder for the socket");
    return false;
  }
  return api_.Start(compatible, &host_, socketPath);
}

void CMainControl::Stop() {
  {
    std::lock_guard lock(waits_->mutex);
    // Raised before api_.Stop: an interface thread may be waiting in Post for this very thread,
    // and the two would otherwise wait for each other.
    waits_->stopping = true;
  }
  waits_->changed.notify_all();
  // The interface's threads may wait for the framework lock that the exit
  // holds here.
  Ng::CFrameworkUnlock unlock;
  api_.Stop();
}

void CMainControl::NotifyOwnStatus(int32_t status) {
  if (api_.IsRunning()) api_.NotifyUserStatus(status);
}

void CMainControl::NotifyAudioDevices(const std::string& input, const std::string& output, bool speakerPhone) {
  if (api_.IsRunning()) api_.NotifyAudioDevices(input, output, speakerPhone);
}

void CMainControl::DevicesChanged() {
  if (api_.IsRunning()) api_.OnAudioDeviceChange();
}

int CMainControl::WaitingQuestions() {
  std::lock_guard lock(waits_->mutex);
  return waits_->waiting;
}

void CMainControl::RunJob(Ui::SAppMessage& message) {
  // The job stays owned by the message, so a waiter wakes when the payload is destroyed, not when
  // Run returns.
  auto* job = message.Payload<std::unique_ptr<CJob>>();
  if (job == nullptr || *job == nullptr) return;
  {
    std::lock_guard lock(waits_->mutex);
    // What was asked before the interface stopped is no longer wanted.
    if (waits_->stopping) return;
  }
  (*job)->Run();
}

// Without wait, true means no more than that the job was posted; with wait, it means the work ran
// to its end.
bool CMainControl::Post(std::function<void()> work, bool wait) {
  auto done = std::make_shared<bool>(false);
  // Kept apart from done, which is also set when a job is dropped without running.
  auto ran = std::make_shared<bool>(false);
  auto job = std::make_unique<CJob>(
      waits_,
      [work = std::move(work), ran] {
        work();
        *ran = true;
      },
      done);
  // On the GUI thread the work runs in place, since waiting here would block the thread that has
  // to serve the message.
  if (std::this_thread::get_id() == guiThread_) {
    job->Run();
    return true;
  }
  if (!Ui::PostAppMessage(window_, kJobMessage, 0, 0, Ui::MakePayload(std::move(job)))) {
    ZORV_TRACE("CMainControl::Post - the window is gone");
    return false;
  }
  if (!wait) return true;
  // The window may need the framework lock to answer.
  Ng::CFrameworkUnlock unlock;
  // Declared after the framework unlock, so on return this mutex is released before the framework
  // lock is taken back.
  std::unique_lock lock(waits_->mutex);
  ++waits_->waiting;
  waits_->changed.wait(lock, [&] { return *done || waits_->stopping; });
  --waits_->waiting;
  // After a stop the job may still be pending; done is tested first, so ran is read only once the
  // job has ended.
  return *done && *ran;
}

template <class T>
std::optional<T> CMainControl::Ask(std::function<T()> question) {
  // Shared with the job because a stop lets this function return while the job still holds the
  // pointer.
  auto answer = std::make_shared<std::optional<T>>();
  if (!Post([answer, question = std::move(question)] { *answer = question(); }, true)) return std::nullopt;
  std::lock_guard lock(waits_->mutex);
  return *answer;
}

// ---- IControlWindow

void CMainControl::BringToFront() {
  Post([this] { actions_.startTimer(WindowTimer::kBringUp); }, false);
}

void CMainControl::HideToTray() {
  Post([this] { actions_.hideToTray(); }, false);
}

void CMainControl::ShowTab(uint32_t tabId) {
  // An id below kFirstTab wraps to a huge index, hence the separate test. For example, kFirstTab +
  // 2 starts timer 22, while kFirstTab + 7 is past the seven entries and is ignored.
  const uint32_t index = tabId - kFirstTab;
  if (tabId < kFirstTab || index >= std::size(kTabTimers)) return;
  Post([this, index] { actions_.startTimer(kTabTimers[index]); }, false);
}

void CMainControl::PostKey(uint32_t key) {
  Post([this, key] { actions_.pressKey(key); }, false);
}

void CMainControl::ClearDialText() {
  Post([this] { actions_.startTimer(WindowTimer::kClearNumber); }, false);
}

void CMainControl::SetDialText(const std::string& text) {
  // Captures the text by value: nobody waits for this job, so the caller's string may be gone when
  // it runs.
  Post([this, text] { actions_.setDialText(text); }, false);
}

std::string CMainControl::GetDialText() {
  return Ask<std::string>([this] { return actions_.dialText(); }).value_or(std::string());
}

uint32_t CMainControl::GetCurrentTab() {
  return Ask<uint32_t>([this] { return actions_.currentTab(); }).value_or(0);
}

void CMainControl::ShowDirectCallNumbers(const std::string& to, const std::string& from) {
  Post([this, to, from] { actions_.directCallNumbers(to, from); }, false);
}

bool CMainControl::DialDirect(uint32_t callType, const std::string& target, uint32_t& callId) {
  const std::optional<int> id = Ask<int>([this, callType, target] {
    // Stays -1 if the window dials without giving an id, which then counts as refused just like a
    // false result; callId is left untouched in both cases.
    int placed = -1;
    return actions_.dial(callType, target, false, true, placed) ? placed : -1;
  });
  // Refused, or started without an id the program could follow (a
  // click-to-call the service did not take).
  if (!id || *id < 0) return false;
  callId = static_cast<uint32_t>(*id);
  return true;
}

std::optional<bool> CMainControl::Dial(uint32_t callType, const std::string& target, bool destinationIsContact,
                                       uint32_t& callId) {
  const std::optional<int> id = Ask<int>([this, callType, target, destinationIsContact] {
    int placed = -1;
    return actions_.dial(callType, target, destinationIsContact, false, placed) ? placed : -1;
  });
  // Unanswered (the window gone or the interface stopping): refused, never
  // dialled a second way. A call without an id is none the program could
  // follow.
  if (!id || *id < 0) return false;
  callId = static_cast<uint32_t>(*id);
  return true;
}

bool CMainControl::SendSms(const std::string& recipients, const std::string& originator, const std::string& text) {
  return Ask<bool>([this, recipients, originator, text] { return actions_.sendSms(recipients, originator, text); })
      .value_or(false);
}

void CMainControl::SetUserStatus(int32_t status, bool forgetPassword) {
  Post([this, status, forgetPassword] { actions_.setUserStatus(status, forgetPassword); }, false);
}

bool CMainControl::GetOwnProfile(CContactRecord& profile) {
  // Two levels: the outer optional is empty when the window did not answer, the inner one when it
  // has no profile to give. Either way the caller's record stays unchanged.
  const std::optional<std::optional<CContactRecord>> own = Ask<std::optional<CContactRecord>>([this] {
    CContactRecord record;
    return actions_.ownProfile(record) ? std::optional<CContactRecord>(record) : std::nullopt;
  });
  if (!own || !*own) return false;
  profile = **own;
  return true;
}

// ---- The calls the host placed

void CMainControl::Receive(Engine::WindowId, Engine::SNotification notification) {
  // Other codes arriving on this bus registration are not for the host.
  if (notification.message != callMessage_) return;
  host_.OnCallMessage(notification.wParam, static_cast<int>(notification.lParam));
}

}  // namespace Zorv::App
