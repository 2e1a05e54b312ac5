#include "net/dns/WebDnsPage.h"

#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebRequest.h"
#include "platform/Event.h"

namespace Zorv::Ng::Dns {

namespace {

// Collects the reports of one web request; they arrive on its thread.
class CWebPageWait final : public IWebRequestText {
 public:
  void IWebRequest_Failed(void*, CWebRequest::CWebRequestSession*, const std::string& reason) override {
    std::lock_guard lock(mutex_);
    failure_ = reason.empty() ? "The web request failed" : reason;
    done_.Set();
  }
  void IWebRequestText_Line(void*, CWebRequest::CWebRequestSession*, const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  void IWebRequestText_Done(void*, CWebRequest::CWebRequestSession*) override { done_.Set(); }

  Platform::CEvent& Done() { return done_; }
  void Take(std::vector<std::string>& lines, std::string& failure) {
    std::lock_guard lock(mutex_);
    lines = std::move(lines_);
    failure = failure_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::string failure_;
  Platform::CEvent done_;
};

}  // namespace

EWebPage FetchWebDnsPage(const std::string& url, Platform::CEvent* stop, std::vector<std::string>& lines,
                         std::string& failure) {
  lines.clear();
  failure.clear();
  CWebPageWait wait;
  CWebRequest::CWebRequestSession* session = nullptr;
  {
    CFrameworkLock lock;
    if (!CWebRequest::GetInstance().RequestText(url.c_str(), &wait, nullptr, session)) return EWebPage::NotStarted;
  }
  const bool stopped = stop ? Platform::WaitAny({stop, &wait.Done()}, Platform::kInfinite) == 0
                            : !wait.Done().Wait(Platform::kInfinite);
  {
    // Every report runs under the framework lock: once it is ours, a report
    // in progress has left `wait`, and after a cancel none follows.
    CFrameworkLock lock;
    if (stopped && !wait.Done().IsSet()) {
      CWebRequest::GetInstance().Cancel(session);
      return EWebPage::Stopped;
    }
    // The request ended as the stop came: its outcome counts; the stop is
    // left for the caller.
    if (stopped) stop->Set();
  }
  wait.Take(lines, failure);
  return failure.empty() ? EWebPage::Read : EWebPage::Failed;
}

}  // namespace Zorv::Ng::Dns
