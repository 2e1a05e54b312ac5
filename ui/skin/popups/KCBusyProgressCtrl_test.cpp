/*
 * Checks the bar's movement, its lit blocks, its window messages and its worker thread on a
 * control made inside a plain parent widget. Most tests step the bar by hand, so the exact run of
 * positions can be compared without timing. The thread test instead waits for a position to be
 * reached and then checks that the bar stands still after the end.
 */
#include "ui/skin/popups/KCBusyProgressCtrl.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <vector>

#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

class BusyBar : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    parent_ = std::make_unique<QWidget>();
    parent_->resize(300, 60);
    parentId_ = RegisterWindow(parent_.get(), "#32770");
  }
  // The default width gives 20 blocks of 10 pixels with gaps of 1. A failed assertion here leaves
  // this helper, not the calling test.
  void Make(CKCBusyProgressCtrl& bar, int width = 220) {
    ASSERT_TRUE(bar.Create(0, SRect{10, 10, 10 + width, 30}, parentId_, 1060));
  }
  // The result holds the starting position too, so it is one longer than steps; callers pass the
  // expected size less one.
  std::vector<int> Walk(CKCBusyProgressCtrl& bar, int steps) {
    std::vector<int> positions{bar.GetPosition()};
    for (int i = 0; i < steps; ++i) {
      bar.Advance();
      positions.push_back(bar.GetPosition());
    }
    return positions;
  }
  std::unique_ptr<QWidget> parent_;
  WindowId parentId_ = kNoWindow;
};

TEST_F(BusyBar, MotionsOverTwentyWholeBlocks) {
  struct Case {
    const char* name;
    int motion;
    int start;
    std::vector<int> expected;  // from `start`, after Rewind when start < 0
  };
  const std::vector<Case> cases = {
      {"bounce turns at both ends", CKCBusyProgressCtrl::kBounce, 17, {17, 18, 19, 18, 17}},
      {"bounce turns at the start", CKCBusyProgressCtrl::kBounce, 2, {2, 3, 4}},
      {"forward loop wraps to 0", CKCBusyProgressCtrl::kLoopForward, 18, {18, 19, 0, 1}},
      {"backward loop wraps to 19", CKCBusyProgressCtrl::kLoopBackward, 1, {1, 0, 19, 18}},
      {"backward loop after a rewind starts beyond the last block",
       CKCBusyProgressCtrl::kLoopBackward,
       -1,
       {20, 19, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bar for each case, so that no direction is carried over from the one before.
    CKCBusyProgressCtrl bar(20);
    Make(bar);
    // Comes before Rewind, which picks its starting end by the motion.
    bar.SetMotion(c.motion);
    if (c.start < 0) {
      bar.Rewind();
    } else {
      bar.SetPosition(c.start);
    }
    EXPECT_EQ(Walk(bar, static_cast<int>(c.expected.size()) - 1), c.expected);
  }
}

TEST_F(BusyBar, BounceRunsTheWholeWayBackAndForth) {
  CKCBusyProgressCtrl bar(20);
  Make(bar);
  bar.Rewind();
  std::vector<int> expected;
  // Up from 0 to 19, back from 18 to 0, then 1: 40 positions and 39 steps, with neither end
  // repeated at the turn.
  for (int p = 0; p < 20; ++p) expected.push_back(p);
  for (int p = 18; p >= 0; --p) expected.push_back(p);
  expected.push_back(1);
  EXPECT_EQ(Walk(bar, static_cast<int>(expected.size()) - 1), expected);
}

TEST_F(BusyBar, WhatIsLit) {
  CKCBusyProgressCtrl bar(10);
  Make(bar, 210);  // 10 blocks of 20 pixels with gaps of 1
  bar.SetPosition(4);
  std::vector<CKCBusyProgressCtrl::SBlock> blocks = bar.GetBlocks();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(blocks[i].lit, i == 4) << i;

  // Right after a rewind for the backward loop nothing is lit.
  bar.SetMotion(CKCBusyProgressCtrl::kLoopBackward);
  // Puts the position at 10, one past the last index 9.
  bar.Rewind();
  for (const auto& block : bar.GetBlocks()) EXPECT_FALSE(block.lit);

  // Progress 35 of 0..100 over 10 blocks: three lit, the fourth half filled.
  bar.SetStyleMode(CKCBusyProgressCtrl::kProgressMode);
  bar.SetBounds(0, 100);
  bar.SetPosition(35);
  blocks = bar.GetBlocks();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(blocks[i].lit, i <= 2) << i;
  // 35 percent of 10 blocks is 3.5, and half of a 20 pixel block is 10.
  EXPECT_EQ(blocks[3].partial, 10);
  // Three blocks of 20 pixels and three gaps of 1 lie before it.
  EXPECT_EQ(bar.GetBlockRect(3).left, 63);
  EXPECT_EQ(bar.GetBlockRect(3).Width(), 20);

  // Equal bounds and no blocks draw nothing lit instead of dividing by zero.
  bar.SetBounds(5, 5);
  for (const auto& block : bar.GetBlocks()) EXPECT_FALSE(block.lit);
  bar.SetBlockCount(0);
  EXPECT_TRUE(bar.GetBlocks().empty());
  UiTest::WritePng(parent_.get(), "busy-bar-progress");
}

TEST_F(BusyBar, WindowMessagesReachTheOperations) {
  CKCBusyProgressCtrl bar(20);
  Make(bar);
  SendAppMessage(bar.GetId(), CKCBusyProgressCtrl::kSetMotion, CKCBusyProgressCtrl::kLoopForward);
  SendAppMessage(bar.GetId(), CKCBusyProgressCtrl::kSetPosition, 19);
  SendAppMessage(bar.GetId(), CKCBusyProgressCtrl::kAdvance);
  // From 19 the forward loop wraps, which shows that motion, position and step all arrived.
  EXPECT_EQ(bar.GetPosition(), 0);
  SendAppMessage(bar.GetId(), CKCBusyProgressCtrl::kSetStyleMode, 7);  // ignored
  // Rewinds the bar, so the position is set after it.
  SendAppMessage(bar.GetId(), CKCBusyProgressCtrl::kSetSmoothness, CKCBusyProgressCtrl::kSubSteps);
  bar.SetPosition(50);  // half of 20 x 5 sub-steps
  int lit = 0;
  for (const auto& block : bar.GetBlocks()) lit += block.lit ? 1 : 0;
  // 50 of 100 sub-steps is half of 20 blocks, lit from the left: 0 to 9.
  EXPECT_EQ(lit, 10);
}

TEST_F(BusyBar, WorkerMovesTheBlockUntilEnded) {
  CKCBusyProgressCtrl bar(20);
  Make(bar);
  bar.SetPeriod(2);
  bar.Rewind();
  bar.BeginAnimation();
  EXPECT_TRUE(bar.IsAnimating());
  // Tests for at least 5 because the worker may move several blocks between two looks.
  ASSERT_TRUE(UiTest::WaitFor([&] { return bar.GetPosition() >= 5; }));
  bar.BeginAnimation();  // a second begin replaces the worker
  bar.EndAnimation();
  EXPECT_FALSE(bar.IsAnimating());
  const int stopped = bar.GetPosition();
  // Delivers a repaint request that may still be queued; it must redraw without moving the block.
  UiTest::ProcessEvents();
  EXPECT_EQ(bar.GetPosition(), stopped);
  // Progress mode has no animation.
  bar.SetStyleMode(CKCBusyProgressCtrl::kProgressMode);
  bar.BeginAnimation();
  EXPECT_FALSE(bar.IsAnimating());
}

}  // namespace
}  // namespace Zorv::Ui
