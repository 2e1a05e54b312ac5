// CBandwidthTestDlg: the bandwidth and quality test page (template 1018)
// over CBandwidthTestModel: three progress bars with their values, the WAN
// test's delay and lost packets, five stars for the rating and the link to
// the brand's page about it below them, and the reason of a failed test.
// Any host that drives pages holds it (the bandwidth test's frame, the
// getting-started wizard).
//
// The model reports from framework threads and from the GUI thread: each
// change is posted to the page window as a message (never waiting), and the
// handler applies it there. Posting also from the GUI thread keeps the
// changes in the order the model made them (under the framework lock): one
// made at once would overtake those still queued.
//
// GUI thread only, except the IBandwidthTestView calls.
#pragma once

#include <map>
#include <memory>

#include "ui/options/bandwidth/BandwidthTestModel.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/MyEditCtrl.h"

namespace Zorv::Options {

class CBandwidthTestDlg final : public Ui::CChildDialog, public IBandwidthTestView {
 public:
  static constexpr int kTemplate = 1018;
  static constexpr int kFilledStar = 1019, kEmptyStar = 1020, kGreyStar = 1021;
  static constexpr int kLinkText = 821;

  CBandwidthTestDlg(Ui::WindowId parent, IBandwidthTestEnvironment& environment,
                    SBandwidthPageSettings settings = DefaultBandwidthPageSettings());
  ~CBandwidthTestDlg() override;

  // The hosts' call before the page opens; the page does not depend on it.
  void Init(int value, int callerKind);

  // The page operations.
  void Start() override;
  void Stop() override;
  void Clear() override;
  bool IsBusy() override { return model_->IsRunning(); }
  // A host's outcomes: the test ran to its rating (also a failed one), or
  // was stopped.
  bool IsSucceeded() override { return model_->IsFinished(); }
  bool IsFailed() override { return model_->IsStopped(); }
  bool IsRunning() { return model_->IsRunning(); }
  bool IsStopped() { return model_->IsStopped(); }
  bool IsFinished() { return model_->IsFinished(); }
  // Cancels both tests; the state stays.
  void Close() { model_->Close(); }

  CBandwidthTestModel& Model() { return *model_; }
  int ShownRating() const { return shownRating_; }
  // The link's address (the brand's page about the rating).
  const std::string& LinkUrl() const { return linkUrl_; }

  // IBandwidthTestView: any thread.
  void SetText(int controlId, const std::string& text) override;
  void SetProgress(int barId, int percent) override;
  void EnableProgressBars() override;
  void ShowWanTestControls() override;
  void SetRating(int32_t rating) override;

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  bool OnClose() override { return true; }

 private:
  Ui::SRect ItemRect(int controlId) const;
  void ApplyText(int controlId, const std::string& text);

  std::unique_ptr<CBandwidthTestModel> model_;
  Ui::WindowId self_ = Ui::kNoWindow;  // the page window, for the model's threads
  std::map<int, std::unique_ptr<Ui::CMyEditCtrl>> edits_;
  int shownRating_ = -1;
  Ui::SRect ratingArea_{};
  Ui::CGdiImage stars_[3];
  Ui::CHtmlDraw link_;
  std::string linkUrl_;
};

}  // namespace Zorv::Options
