// CCustomStatusBarCtrl: the main window's status bar. Its parts show texts
// side by side; the first holds the call-quality indicator (QualityCtrl.h),
// kept inside it with margins of 2, 4, 2 and 2 pixels (left, top, right,
// bottom) whenever the bar is resized or its parts change.
//
//   CCustomStatusBarCtrl bar;
//   bar.Create(mainWindow.GetId(), SRect{0, 510, 435, 530});
//   bar.SetParts({48, 200, -1});            // right edges; -1 reaches the bar's end
//   bar.SetPartText(1, "Logged on");
//   bar.SetPartIcon(1, statusPicture);       // drawn before the part's text
//   bar.Quality()->SetLevel(3);
//
// Until the owner sets parts, the first is wide enough for the indicator
// and a second fills the rest. The skinned dialog makes one for a main
// window. Its texts are translated as a window's parts (ITextParts).
//
// GUI thread only.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/ListControls.h"
#include "ui/platform/Window.h"
#include "ui/skin/popups/QualityCtrl.h"

namespace Zorv::Ui {

inline constexpr const char* kStatusBarClass = "msctls_statusbar32";

class CCustomStatusBarCtrl : public CWindow, public ITextParts {
 public:
  static constexpr int kQualityCtrlId = 1001;
  static constexpr int kDefaultFirstPart = 48;

  CCustomStatusBarCtrl();
  ~CCustomStatusBarCtrl() override;

  // Makes the bar and its indicator; false when the parent is no window.
  bool Create(WindowId parent, const SRect& rect);
  // The parts' right edges, left to right; -1 for the bar's right end.
  void SetParts(const std::vector<int>& rightEdges);
  // The right edges as drawn now (a -1 resolved).
  std::vector<int> GetParts() const;
  void SetPartText(int part, const std::string& text);
  std::string GetPartText(int part) const;
  // A picture at the part's left, the text after it; a null image takes it away.
  void SetPartIcon(int part, const QImage& icon);
  // The part's rectangle in the bar's client coordinates (empty past the last).
  SRect GetPartRect(int part) const;
  CQualityCtrl* Quality() const { return quality_.get(); }
  void RepositionQualityCtrl();

  int GetTextPartCount() override { return static_cast<int>(texts_.size()); }
  std::string GetTextPart(int part) override { return GetPartText(part); }
  void SetTextPart(int part, const std::string& text) override { SetPartText(part, text); }

 protected:
  bool OnPaint(CPainter& dc) override;
  void OnSize(int cx, int cy) override;
  void OnDestroy() override;

 private:
  std::vector<int> parts_{kDefaultFirstPart, -1};
  std::vector<std::string> texts_{std::string(), std::string()};
  std::vector<QImage> icons_{QImage(), QImage()};
  std::unique_ptr<CQualityCtrl> quality_;
};

}  // namespace Zorv::Ui
