// CHyperEdit: a multi-line edit that finds the web, mail and call links in
// its own text, shows them underlined in the link colour (another colour
// while the mouse is over one), shows the hand over them and opens one
// when the user presses and releases the button on it. The chat window
// shows its conversation in one (the field the user types into is a plain
// edit).
//
//   CHyperEdit history_;
//   history_.SubclassItem(1020, GetId());   // an "Edit" with kEditMultiLine
//   history_.SetText("Bob: see www.plovik.example, or mailto:help@plovik.example");
//
// A link is a word (a run between blanks, tabs and line ends, so a comma
// right after it belongs to it) that starts, in any letter case, with
// "ftp://", "http://", "https://", "callto:" or "mailto:", or with "www."
// when it is at least 7 characters long. Only the visible part of the text
// is scanned, again after every change, scroll and resize. A click opens
// nothing while text is selected, below the last line, or when the button
// went down on another link. Links open through OpenWithShell (HtmlDraw.h):
// a "www." link as "http://" + link; web, mail and call addresses go to
// the desktop, anything else ("ftp://") is refused with a trace line. The
// chat's texts come from peers: they are only shown, never run.
//
// The edit's own change notifications stay with it (the chat window
// watches its input field instead). GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <string>
#include <vector>

#include "ui/platform/Window.h"

class QObject;
class QPlainTextEdit;

namespace Zorv::Ui {

class CHyperEdit : public CWindow {
 public:
  // A link of the last scan: character positions in the edit's text.
  struct SLink {
    int start = 0;
    int length = 0;
    friend bool operator==(const SLink&, const SLink&) = default;
  };

  CHyperEdit();
  ~CHyperEdit() override;

  // What counts as a link; a derived class may change it.
  virtual bool IsLink(const std::string& word) const;
  // True at the end of the text and at a blank, tab or line end.
  static bool IsWordEnd(const QString& text, int index);

  // Rebuilds the links from the characters first to last of the text.
  void ParseLinks(int first, int last);
  const std::vector<SLink>& GetLinks() const { return links_; }
  // The text of the link over the character at a point of the edit's text
  // area, else empty.
  std::string GetLinkAt(SPoint point) const;
  // Scans the visible text and shows its links.
  void DrawLinks();
  // The show command is not used: the desktop decides how to show it.
  bool OpenLink(const std::string& link, int showCommand = 5);

  void SetTextColor(ColorRef color);
  void SetBkColor(ColorRef color);
  void SetLinkColor(ColorRef color);
  void SetHoverLinkColor(ColorRef color);
  ColorRef GetLinkColor() const { return linkColor_; }
  ColorRef GetHoverLinkColor() const { return hoverLinkColor_; }

 protected:
  void PreSubclassWindow() override;
  bool OnReflectedCommand(int code) override;
  void OnDestroy() override;

 private:
  class CViewportFilter;
  friend class CViewportFilter;

  QPlainTextEdit* Edit() const;
  // Mouse events of the text area.
  void OnAreaMouseMove(SPoint point);
  void OnAreaPress(SPoint point);
  void OnAreaRelease(SPoint point);
  bool IsBelowText(SPoint point) const;
  int CharacterAt(SPoint point) const;
  void ApplyColors();
  void Unhook();

  QPointer<QObject> filter_;
  std::string pressedLink_;
  std::string hoverLink_;
  SPoint mouse_{-1, -1};
  std::vector<SLink> links_;
  ColorRef textColor_;
  ColorRef linkColor_ = Rgb(0, 0, 255);
  ColorRef hoverLinkColor_ = Rgb(0, 0, 255);
  ColorRef bkColor_;
};

}  // namespace Zorv::Ui
