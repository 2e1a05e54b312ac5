// CQualityCtrl: the call-quality indicator in the first part of the main
// window's status bar (window class "ZorvQualityCtrl"): five rising bars
// that show how good the network path of the active call is, level 0 (no
// call) to 5. Resting the mouse on it shows a popup with a sentence about
// the level and a "More info..." link to the service's page for it.
//
//   quality.SetLevel(4);                    // the main window, on its timer
//
// The pictures are PNG resources 947 to 952 (RegisterSkinControls); the
// texts strings 735 to 741; the page's address starts with what
// SetQualityWebBaseUrl gives (the service's www address). The popup is an
// info window (InfoWnd.h): it unfolds at the mouse after a delay and hides
// when the mouse leaves both it and the indicator, or on a click.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

class CInfoWnd;

inline constexpr const char* kQualityCtrlClass = "ZorvQualityCtrl";

// The service's www address, before "/qualitycontrol/?quality=".
void SetQualityWebBaseUrl(const std::string& url);

class CQualityCtrl : public CWindow {
 public:
  static constexpr int kMaxLevel = 5;
  static constexpr uint32_t kHoverDelayMs = 250;
  static constexpr uint32_t kChangeDelayMs = 500;
  static constexpr int kPictureIds[kMaxLevel + 1] = {948, 947, 952, 950, 951, 949};
  static constexpr int kTextIds[kMaxLevel + 1] = {735, 736, 737, 738, 739, 740};
  static constexpr int kLinkTextId = 741;

  CQualityCtrl();
  ~CQualityCtrl() override;

  bool Create(const std::string& text, const SRect& rect, WindowId parent, int controlId, uint32_t style);
  // Levels beyond 0..5 count as the nearest.
  void SetLevel(int level);
  int GetLevel() const { return level_; }
  std::string GetLevelText() const;
  const CGdiImage& GetPicture(int level) const { return pictures_[level]; }

  // The popup: whether it shows, the text it shows, where (screen).
  bool IsInfoShown() const;
  CInfoWnd* Info() const { return info_.get(); }
  std::string GetInfoText() const;
  SRect GetInfoRect() const;

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnDestroy() override;

 private:
  void PrepareWindow();

  int level_ = 0;
  CGdiImage pictures_[kMaxLevel + 1];
  std::unique_ptr<CInfoWnd> info_;
};

}  // namespace Zorv::Ui
