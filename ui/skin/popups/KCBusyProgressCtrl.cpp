/*
 * Shows a row of blocks whose lit part follows a position, moved by hand or by a worker thread.
 * Setters and window messages change the same settings; a step changes the position, and painting
 * works out afresh from it which blocks are lit. The worker does not paint: it posts a message,
 * and the window's own thread invalidates the bar. Starting and stopping the worker go through one
 * mutex and condition, and a stop returns after the thread has ended.
 */
#include "ui/skin/popups/KCBusyProgressCtrl.h"

#include <chrono>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

// Posted by the worker; the window repaints on its own thread.
constexpr uint32_t kRepaintMessage = kUserMessage + 99;

}  // namespace

// The factor 5 matches the initial subdivisions_, so 20 blocks start with 100 sub-steps.
CKCBusyProgressCtrl::CKCBusyProgressCtrl(int blockCount, int position)
    : blocks_(blockCount),
      position_(position),
      subSteps_(blockCount * 5),
      background_(GetSysColor(ESysColor::kBtnFace)) {}

// The worker uses the members, and destroying a std::thread that is still joinable ends the
// program, so it is joined first.
CKCBusyProgressCtrl::~CKCBusyProgressCtrl() { EndAnimation(); }

bool CKCBusyProgressCtrl::Create(uint32_t style, const SRect& rect, WindowId parent, int controlId) {
  if (!CreateControl("Static", std::string(), style, rect, parent, controlId)) return false;
  SetPaintsEverything(true);
  // Needs the client rectangle, so it comes after the control is made.
  Relayout();
  return true;
}

void CKCBusyProgressCtrl::PreSubclassWindow() { Relayout(); }

void CKCBusyProgressCtrl::Repaint() {
  if (HasWindow()) Invalidate();
}

// The block width depends on the count, so the layout is redone before the repaint.
void CKCBusyProgressCtrl::SetBlockCount(int count) {
  blocks_ = count;
  Relayout();
  Repaint();
}

void CKCBusyProgressCtrl::SetPosition(int position) {
  position_ = position;
  Repaint();
}

void CKCBusyProgressCtrl::SetGap(int pixels) {
  gap_ = pixels;
  Relayout();
  Repaint();
}

// A running worker reads this at its next wait; a wait already begun keeps the old length.
void CKCBusyProgressCtrl::SetPeriod(int ms) { period_ = ms; }

void CKCBusyProgressCtrl::SetBounds(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

// The animation ends first, even when the mode turns out to be unknown and is then ignored.
// Progress mode resets the direction so that Advance counts upwards.
void CKCBusyProgressCtrl::SetStyleMode(int mode) {
  EndAnimation();
  if (mode != kBusyMode && mode != kProgressMode) return;
  mode_ = mode;
  if (mode == kProgressMode) direction_ = 1;
}

// The motion is stored in either mode, but the direction follows it just in busy mode. A change to
// bounce keeps the present direction until an end is reached.
void CKCBusyProgressCtrl::SetMotion(int motion) {
  motion_ = motion;
  if (mode_ != kBusyMode) return;
  if (motion == kLoopForward) direction_ = 1;
  if (motion == kLoopBackward) direction_ = -1;
}

void CKCBusyProgressCtrl::SetSmoothness(int smoothness) {
  if (mode_ == kProgressMode) return;
  smoothness_ = smoothness;
  // The position counts blocks in one setting and sub-steps in the other, so the old number would
  // mean another place after a change.
  Rewind();
  if (smoothness == kSubSteps) subSteps_ = blocks_ * subdivisions_;
}

void CKCBusyProgressCtrl::SetSubdivisions(int count) {
  subdivisions_ = count;
  // Goes through SetSmoothness to renew the number of sub-steps, which also rewinds the bar. In
  // progress mode the count is just stored.
  SetSmoothness(smoothness_);
}

void CKCBusyProgressCtrl::SetBackgroundColour(ColorRef color) {
  background_ = color;
  Repaint();
}

void CKCBusyProgressCtrl::SetBlockFill(ColorRef color) {
  unlitFill_ = color;
  Repaint();
}

void CKCBusyProgressCtrl::SetBlockFrame(ColorRef color) {
  unlitFrame_ = color;
  Repaint();
}

void CKCBusyProgressCtrl::SetLitFill(ColorRef color) {
  litFill_ = color;
  Repaint();
}

void CKCBusyProgressCtrl::SetLitFrame(ColorRef color) {
  litFrame_ = color;
  Repaint();
}

void CKCBusyProgressCtrl::FollowSystemColour(bool follow) {
  followSystemColour_ = follow;
  if (follow) background_ = GetSysColor(ESysColor::kBtnFace);
  Repaint();
}

// Every block takes its width plus one gap: 210 pixels, 10 blocks and a gap of 1 give (210 - 10) /
// 10 = 20. The width stays fractional so that rounding does not add up along the bar.
void CKCBusyProgressCtrl::Relayout() {
  if (bar_.IsEmpty() && HasWindow()) bar_ = GetClientRect();
  const int count = blocks_;
  // A bar without blocks shows its background only.
  blockWidth_ = count > 0 ? static_cast<double>(bar_.Width() - count * gap_) / count : 0;
  blockHeight_ = bar_.Height();
}

int CKCBusyProgressCtrl::Limit() const { return smoothness_ == kSubSteps ? subSteps_.load() : blocks_.load(); }

void CKCBusyProgressCtrl::Rewind() {
  if (mode_ == kBusyMode) {
    const bool backward = motion_ == kLoopBackward;
    // Starts one place past the end, so with 20 whole blocks nothing is lit at 20 and the first
    // step lights block 19.
    position_ = backward ? Limit() : 0;
    direction_ = backward ? -1 : 1;
  } else {
    position_ = 0;
    direction_ = 1;
  }
}

void CKCBusyProgressCtrl::Advance() {
  Step();
  Repaint();
}

// Turns or wraps first and moves afterwards. The loops set a place just outside the range, and the
// common addition at the end brings it in: with 20 blocks, forward goes from 19 over -1 to 0,
// backward from 0 over 20 to 19.
void CKCBusyProgressCtrl::Step() {
  if (mode_ == kBusyMode) {
    const int limit = Limit();
    const int position = position_;
    switch (motion_) {
      case kBounce:
        if (position >= limit - 1) direction_ = -1;
        // The order matters for a single block: at 0 both tests hold and this one wins, so the
        // position goes to 1 and then back to 0.
        if (position <= 0) direction_ = 1;
        break;
      case kLoopForward:
        if (position == limit - 1) position_ = -1;
        break;
      case kLoopBackward:
        if (position == 0) position_ = limit;
        break;
      default:
        break;
    }
  }
  position_ += direction_;
}

void CKCBusyProgressCtrl::BeginAnimation() {
  if (mode_ != kBusyMode) return;
  // Assigning to a std::thread that is still joinable ends the program, so an earlier worker has
  // to be joined before the new one is stored.
  EndAnimation();
  repaintTarget_ = GetId();
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    // Must be set before the thread starts, or its loop could end at once.
    running_ = true;
  }
  worker_ = std::thread([this] { RunWorker(); });
}

// Moves first and waits afterwards, so the first step comes without a delay. The lock is held
// while running_ is read and given up while stepping and posting.
void CKCBusyProgressCtrl::RunWorker() {
  std::unique_lock<std::mutex> hold(wakeLock_);
  while (running_) {
    hold.unlock();
    Step();
    // One repaint request in flight at a time is enough.
    if (!repaintPending_.exchange(true)) PostAppMessage(repaintTarget_, kRepaintMessage);
    hold.lock();
    // The condition is tested before sleeping too, so a stop made while the lock was free is not
    // missed.
    wake_.wait_for(hold, std::chrono::milliseconds(period_.load()), [this] { return !running_; });
  }
}

void CKCBusyProgressCtrl::EndAnimation() {
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    running_ = false;
  }
  wake_.notify_all();
  // The lock is already released here; the worker needs it to leave its wait, and joining under it
  // would hang. With no worker running there is nothing to join.
  if (worker_.joinable()) worker_.join();
}

std::vector<CKCBusyProgressCtrl::SBlock> CKCBusyProgressCtrl::GetBlocks() const {
  const int count = blocks_;
  std::vector<SBlock> result(count > 0 ? count : 0);
  if (count <= 0) return result;
  const int position = position_;
  if (mode_ == kBusyMode && smoothness_ == kWholeBlocks) {
    // A paint may fall between the two writes of a wrapping step and see -1 or count; then no
    // block is lit.
    if (position >= 0 && position < count) result[position].lit = true;
    return result;
  }
  double fraction = 0;
  if (mode_ == kBusyMode) {
    fraction = subSteps_ > 0 ? static_cast<double>(position) / subSteps_ : 0;
  } else if (upper_ != lower_) {
    fraction = static_cast<double>(position) / (upper_ - lower_);
  }
  // full is the index of the last lit block, -1 for none. Position 35 of 0 to 100 over 10 blocks
  // gives 3.5: full is 2, rest is 0.5, and block 3 gets half its 20 pixels.
  const int full = static_cast<int>(count * fraction) - 1;
  const double rest = count * fraction - 1 - full;
  const int partial = static_cast<int>(blockWidth_ * rest);
  for (int i = 0; i < count; ++i) result[i].lit = i <= full;
  // A full bar has no next block, so the index is checked before the write.
  if (full + 1 >= 0 && full + 1 < count) result[full + 1].partial = partial;
  return result;
}

// Both edges are cut from the exact place. Blocks 9.75 wide with a gap of 1 run from 0 to 9, 10 to
// 20 and 21 to 31.
SRect CKCBusyProgressCtrl::GetBlockRect(int index) const {
  const double left = index * (gap_ + blockWidth_);
  return SRect{static_cast<int>(left), 0, static_cast<int>(left + blockWidth_), static_cast<int>(blockHeight_)};
}

void CKCBusyProgressCtrl::DrawBackground(CPainter& dc, const SRect& rect) { dc.FillSolidRect(rect, background_); }

void CKCBusyProgressCtrl::DrawBlock(CPainter& dc, const SRect& rect) {
  dc.FillSolidRect(rect, unlitFill_);
  dc.FrameRect(rect, unlitFrame_);
}

void CKCBusyProgressCtrl::DrawLitBlock(CPainter& dc, const SRect& rect) {
  dc.FillSolidRect(rect, litFill_);
  dc.FrameRect(rect, litFrame_);
}

// Stays inside the frame drawn before it: width 10 in a block from 63 to 83 fills 64 to 74, and
// the right end stops at 82 at most.
void CKCBusyProgressCtrl::DrawPartialBlock(CPainter& dc, const SRect& rect, int width) {
  SRect inner = rect;
  inner.Inflate(-1, -1);
  inner.right = std::min(inner.left + width, rect.right - 1);
  if (!inner.IsEmpty()) dc.FillSolidRect(inner, litFill_);
}

void CKCBusyProgressCtrl::DrawBlocks(CPainter& dc) {
  const std::vector<SBlock> blocks = GetBlocks();
  for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
    const SRect rect = GetBlockRect(i);
    if (blocks[i].lit) {
      DrawLitBlock(dc, rect);
      continue;
    }
    DrawBlock(dc, rect);
    if (blocks[i].partial != 0) DrawPartialBlock(dc, rect, blocks[i].partial);
  }
}

bool CKCBusyProgressCtrl::OnPaint(CPainter& dc) {
  DrawBackground(dc, GetClientRect());
  DrawBlocks(dc);
  return true;
}

intptr_t CKCBusyProgressCtrl::OnMessage(SAppMessage& message) {
  const int value = static_cast<int>(message.wParam);
  switch (message.message) {
    case kRepaintMessage:
      // Cleared on receipt so that the worker can post again; left set, its later steps would ask
      // for no repaint.
      repaintPending_ = false;
      Repaint();
      break;
    case kSetBlockCount:
      SetBlockCount(value);
      break;
    case kSetPosition:
      SetPosition(value);
      break;
    case kSetGap:
      SetGap(value);
      break;
    case kSetPeriod:
      SetPeriod(value);
      break;
    case kSetBounds:
      SetBounds(value, static_cast<int>(message.lParam));
      break;
    case kSetStyleMode:
      SetStyleMode(value);
      break;
    case kBeginAnimation:
      BeginAnimation();
      break;
    case kEndAnimation:
      EndAnimation();
      break;
    case kAdvance:
      Advance();
      break;
    case kSetMotion:
      SetMotion(value);
      break;
    case kSetSmoothness:
      SetSmoothness(value);
      break;
    case kSetSubdivisions:
      SetSubdivisions(value);
      break;
    case kSetBackgroundColour:
      SetBackgroundColour(static_cast<ColorRef>(message.wParam));
      break;
    case kSetBlockFill:
      SetBlockFill(static_cast<ColorRef>(message.wParam));
      break;
    case kSetBlockFrame:
      SetBlockFrame(static_cast<ColorRef>(message.wParam));
      break;
    case kSetLitFill:
      SetLitFill(static_cast<ColorRef>(message.wParam));
      break;
    case kSetLitFrame:
      SetLitFrame(static_cast<ColorRef>(message.wParam));
      break;
    case kRelayout:
      Relayout();
      break;
    case kRewind:
      Rewind();
      break;
    case kFollowSystemColour:
      FollowSystemColour(message.wParam != 0);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace Zorv::Ui
