// CKCBusyProgressCtrl: a bar of separate blocks that shows waiting. In busy
// mode a lit block (or a lit stretch of sub-steps) bounces or loops, moved
// by a worker thread of its own; in progress mode the blocks fill from the
// left by a position within a range. The add-contact and search dialogs
// show it while a search runs, the wait dialog as its animation.
//
//   CKCBusyProgressCtrl bar(20);
//   bar.SubclassItem(1060, dialog.GetId());
//   bar.SetPeriod(75);
//   bar.Rewind();
//   bar.BeginAnimation();                  // until EndAnimation or the end
//
// Every setter also answers its window message (kUserMessage + 1 to + 20,
// in the order of the constants below), so a dialog can drive a bar it
// only knows by id. GUI thread, except the worker, which moves the position
// and asks the window to repaint by a posted message; position, direction
// and the settings it reads are atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

class CPainter;

class CKCBusyProgressCtrl : public CStaticWindow {
 public:
  // Modes, motions, smoothness.
  static constexpr int kBusyMode = 1;
  static constexpr int kProgressMode = 2;
  static constexpr int kBounce = 1;
  static constexpr int kLoopForward = 2;
  static constexpr int kLoopBackward = 4;
  static constexpr int kWholeBlocks = 1;
  static constexpr int kSubSteps = 2;

  // The messages that reach the operations of the same order.
  static constexpr uint32_t kSetBlockCount = kUserMessage + 1;
  static constexpr uint32_t kSetPosition = kUserMessage + 2;
  static constexpr uint32_t kSetGap = kUserMessage + 3;
  static constexpr uint32_t kSetPeriod = kUserMessage + 4;
  static constexpr uint32_t kSetBounds = kUserMessage + 5;
  static constexpr uint32_t kSetStyleMode = kUserMessage + 6;
  static constexpr uint32_t kBeginAnimation = kUserMessage + 7;
  static constexpr uint32_t kEndAnimation = kUserMessage + 8;
  static constexpr uint32_t kAdvance = kUserMessage + 9;
  static constexpr uint32_t kSetMotion = kUserMessage + 10;
  static constexpr uint32_t kSetSmoothness = kUserMessage + 11;
  static constexpr uint32_t kSetSubdivisions = kUserMessage + 12;
  static constexpr uint32_t kSetBackgroundColour = kUserMessage + 13;
  static constexpr uint32_t kSetBlockFill = kUserMessage + 14;
  static constexpr uint32_t kSetBlockFrame = kUserMessage + 15;
  static constexpr uint32_t kSetLitFill = kUserMessage + 16;
  static constexpr uint32_t kSetLitFrame = kUserMessage + 17;
  static constexpr uint32_t kRelayout = kUserMessage + 18;
  static constexpr uint32_t kRewind = kUserMessage + 19;
  static constexpr uint32_t kFollowSystemColour = kUserMessage + 20;

  explicit CKCBusyProgressCtrl(int blockCount = 20, int position = 0);
  ~CKCBusyProgressCtrl() override;

  virtual bool Create(uint32_t style, const SRect& rect, WindowId parent, int controlId);

  void SetBlockCount(int count);
  void SetPosition(int position);
  void SetGap(int pixels);
  void SetPeriod(int ms);
  void SetBounds(int lower, int upper);
  void SetStyleMode(int mode);
  void BeginAnimation();
  void EndAnimation();
  void Advance();
  void SetMotion(int motion);
  void SetSmoothness(int smoothness);
  void SetSubdivisions(int count);
  void SetBackgroundColour(ColorRef color);
  void SetBlockFill(ColorRef color);
  void SetBlockFrame(ColorRef color);
  void SetLitFill(ColorRef color);
  void SetLitFrame(ColorRef color);
  void Relayout();
  void Rewind();
  void FollowSystemColour(bool follow);

  int GetPosition() const { return position_; }
  int GetDirection() const { return direction_; }
  int GetBlockCount() const { return blocks_; }
  bool IsAnimating() const { return worker_.joinable(); }

  // What the bar draws: per block whether it is lit and the width of a
  // partial fill (0 for none); and a block's rectangle.
  struct SBlock {
    bool lit = false;
    int partial = 0;
  };
  std::vector<SBlock> GetBlocks() const;
  SRect GetBlockRect(int index) const;

 protected:
  virtual void DrawBackground(CPainter& dc, const SRect& rect);
  virtual void DrawBlock(CPainter& dc, const SRect& rect);
  virtual void DrawLitBlock(CPainter& dc, const SRect& rect);
  virtual void DrawPartialBlock(CPainter& dc, const SRect& rect, int width);

  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  intptr_t OnMessage(SAppMessage& message) override;

 private:
  int Limit() const;
  void Step();
  void DrawBlocks(CPainter& dc);
  void RunWorker();
  void Repaint();

  std::atomic<int> blocks_;
  std::atomic<int> direction_{1};
  std::atomic<int> position_;
  SRect bar_;
  int gap_ = 1;
  double blockHeight_ = 0;
  double blockWidth_ = 0;
  std::atomic<int> period_{100};
  std::atomic<int> mode_{kBusyMode};
  int lower_ = 0;
  int upper_ = 100;
  bool followSystemColour_ = true;
  std::atomic<int> motion_{kBounce};
  std::atomic<int> smoothness_{kWholeBlocks};
  int subdivisions_ = 5;
  std::atomic<int> subSteps_;
  ColorRef background_;
  ColorRef unlitFill_ = Rgb(160, 190, 220);
  ColorRef unlitFrame_ = Rgb(50, 90, 135);
  ColorRef litFill_ = Rgb(190, 220, 255);
  ColorRef litFrame_ = Rgb(50, 90, 135);

  // The worker sleeps on the condition so that EndAnimation wakes it at
  // once and can wait for it to end instead of leaving it behind.
  std::thread worker_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool running_ = false;  // guarded by wakeLock_
  std::atomic<WindowId> repaintTarget_{kNoWindow};
  std::atomic<bool> repaintPending_{false};
};

}  // namespace Zorv::Ui
