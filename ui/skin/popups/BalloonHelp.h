// CBalloonHelp: a speech balloon, a rounded rectangle with a tail whose tip
// touches an anchor point on the screen, with a bold heading (an optional
// small icon and close box beside it) over a body in the mark-up of
// CHtmlDraw. It fades in and out, closes after its lifetime and, by its
// options, on a click, on mouse movement or on any key; a click can open a
// web address or notify the parent.
//
//   SPoint point;
//   if (tray.GetIconPoint(point) == 1)
//     balloon_ = CBalloonHelp::OpenBalloon("New version", body, point, -1,
//                                          BALLOON_TOPMOST | BALLOON_CLOSE_ON_LEFT_CLICK |
//                                          BALLOON_CLOSE_ON_RIGHT_CLICK,
//                                          GetId(), "", 86400000, kMainWindowBalloonNotify);
//
// Near the top of the screen the balloon hangs below its anchor, near the
// bottom it stands above it, and it extends towards the screen's centre;
// it is kept on the screen with the tail still pointing at the anchor
// (PlaceBalloon, which the tests read as a table). GUI thread only; the
// key watch is an application event filter shared by every balloon.
#pragma once

#include <QFont>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {

class IWindowTimers;

enum : uint32_t {
  BALLOON_CLOSE_ON_LEFT_CLICK = 0x1,
  BALLOON_CLOSE_ON_RIGHT_CLICK = 0x2,
  BALLOON_CLOSE_ON_MOUSE_MOVE = 0x4,
  BALLOON_CLOSE_ON_KEY = 0x8,
  BALLOON_DELETE_WHEN_DESTROYED = 0x10,
  BALLOON_CLOSE_BUTTON = 0x20,
  BALLOON_3D_BORDER = 0x40,
  BALLOON_TOPMOST = 0x80,
  BALLOON_NO_FADE_IN = 0x100,
  BALLOON_NO_FADE_OUT = 0x200,
  BALLOON_NO_FADE = 0x300,
};

// Where a balloon of a window size goes for an anchor on a desktop.
struct SBalloonPlacement {
  int quadrant = 0;            // 0 upper right, 1 upper left, 2 lower right, 3 lower left
  SRect window;                // on the screen
  SRect body;                  // in window coordinates
  std::array<SPoint, 3> tail;  // p0, the tip, p2 in window coordinates
};
int GetAnchorQuadrant(SPoint anchor, const SRect& desktop);
SBalloonPlacement PlaceBalloon(SPoint anchor, SSize windowSize, const SRect& desktop);

class CBalloonHelp : public CWindow {
 public:
  static constexpr int kMargin = 8;
  static constexpr int kTailHeight = 20;
  static constexpr int kGap = 8;
  static constexpr int kCloseBoxSize = 16;
  static constexpr uint32_t kFadeInTimer = 3333;
  static constexpr uint32_t kFadeOutTimer = 3334;
  static constexpr uint32_t kLifetimeTimer = 3335;
  static constexpr uint32_t kMouseTimer = 3336;
  static constexpr uint32_t kFadeMs = 25;

  CBalloonHelp();
  ~CBalloonHelp() override;

  // A self-deleting balloon; its window id, kNoWindow when it could not be
  // made. `icon` is a QStyle standard pixmap number, -1 for none.
  static WindowId OpenBalloon(const std::string& heading, const std::string& body, SPoint anchor, int icon,
                              uint32_t options, WindowId parent, const std::string& link, uint32_t lifetimeMs,
                              uint32_t notifyMessage);
  bool CreateBalloon(const std::string& heading, const std::string& body, SPoint anchor, uint32_t options,
                     WindowId parent, const std::string& link, uint32_t lifetimeMs, const QPixmap& icon = QPixmap());

  void SetHeadingFont(const QFont& font);
  void SetBodyFont(const QFont& font);
  void SetIcon(const QPixmap& icon);
  void SetLinkUrl(const std::string& link) { link_ = link; }
  void SetLifetime(uint32_t ms);
  void SetAnchor(SPoint anchor);
  void SetHeading(const std::string& heading);
  void SetBody(const std::string& body);
  void SetTextColour(ColorRef color);
  void SetBackColour(ColorRef color);
  void SetMoveTolerance(int pixels) { tolerance_ = pixels; }
  void SetNotifyMessage(uint32_t message) { notifyMessage_ = message; }

  uint32_t GetOptions() const { return options_; }
  int GetAlpha() const { return alpha_; }
  const SBalloonPlacement& GetPlacement() const { return placement_; }
  SSize GetClientExtent();
  SRect GetCloseBox() const;

  static void SetTimerSource(IWindowTimers* timers);
  // Balloons alive now.
  static int LiveCount();

  void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks
  // Starts fading out (what a close request does).
  void BeginFadeOut();

 protected:
  virtual SSize LayoutHeading(CPainter* dc, const SRect& client);
  virtual SSize LayoutBody(CPainter* dc, int top);

  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  bool OnClose() override;
  void OnDestroy() override;

 private:
  void PlaceWindow();
  void BeginFadeIn();
  void ApplyAlpha();
  void MouseMoved(SPoint point);
  SRect ClientArea() const;
  void HookKeyboard();
  void UnhookKeyboard();

  CHtmlDraw bodyDraw_;
  uint32_t options_ = 0;
  uint32_t lifetime_ = 0;
  std::string heading_;
  std::string body_;
  std::string link_;
  SPoint anchor_;
  QPixmap icon_;
  QFont headingFont_;
  QFont bodyFont_;
  ColorRef background_;
  ColorRef text_;
  SBalloonPlacement placement_;
  int alpha_ = 255;
  SPoint lastMouse_;
  bool closeHot_ = false;
  bool closePressed_ = false;
  int tolerance_ = 3;
  uint32_t notifyMessage_ = 0;
  bool deleting_ = false;
};

}  // namespace Zorv::Ui
