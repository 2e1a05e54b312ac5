// CMessageViewer: a small note in tool-tip colours that shows the title and
// text of a call-history entry at the mouse: a bold title, the word-wrapped
// text, a close box, a thin black frame. It grows downwards when its text
// needs more room (and does not shrink again while it exists), can be
// dragged by any point but the close box, never takes the focus and stays
// above other windows. The main window owns one; the call-history view fills
// and shows it.
//
//   viewer_.Create(mainWindow);
//   viewer_.SetBkColor(Rgb(255, 255, 225));
//   viewer_.ShowText("Voicemail", text);      // at the mouse
//
// The texts are shown as plain text: an entry's text may come from another
// user (an SMS), so nothing in it is taken as mark-up or a link.
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CMessageViewer : public CWindow {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 170;

  CMessageViewer();

  // A hidden note centred over `parent` (or at the top-left of the screen).
  bool Create(WindowId parent);
  // Make the window when there is none, then show the note at the mouse.
  void ShowText(const std::string& title, const std::string& text);
  void ShowTextW(const std::string& title, const std::u16string& text);
  void ShowAtCursor();
  // Repaints only when the colour changes.
  void SetBkColor(ColorRef color);
  ColorRef GetBkColor() const { return bkColor_; }
  // Hides and destroys the window; the next show makes it again.
  void Close();

  const SRect& GetCloseBox() const { return closeBox_; }
  // What is drawn as the text: the wide text when there is one.
  std::string GetShownText() const;

 protected:
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  std::string title_;
  std::string text_;
  std::u16string wideText_;
  SRect closeBox_;
  ColorRef bkColor_;
  // A drag this window moves itself, where the desktop cannot.
  bool dragging_ = false;
  SPoint grab_;
};

}  // namespace Zorv::Ui
