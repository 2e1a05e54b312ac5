// CHtmlDraw paints a short marked-up text into a rectangle and afterwards
// answers which link lies under a point. Every window that shows formatted
// text owns one per text block and calls it from its paint handler: the
// skinned HTML window, the tray popups, balloons, the information window,
// the call-history rows, the logon and wizard pages.
//
// The mark-up is a small fixed subset, matched without regard to letter
// case: <A HREF=target>text</A>, <FONT COLOR="#RRGGBB" SIZE=14>, <B>, <I>,
// <U>, <BR>, line breaks (CR LF, CR, LF) and bare addresses "http://..."
// up to the next blank or line break. The entities &amp; &lt; &gt; &quot;
// &apos; &nbsp; and &#N; / &#xH; (printable characters only) stand for their
// characters. Anything else is shown as it stands: a tag that is not
// understood, an end tag whose element is not open. Texts come from the
// string table, translations and peers (chat, server texts): they are only
// ever shown; a link is opened only when the user clicks it, and then only
// through OpenWithShell, which hands http, https, mailto and callto
// addresses to the desktop and refuses every other kind.
//
//   CHtmlDraw tip_;
//   bool OnPaint(CPainter& dc) override {
//     SRect text = GetClientRect();
//     tip_.DrawText(dc, GetText(), text, 0);          // top-left, wrapping
//     return true;
//   }
//   bool OnMouse(const SMouseEvent& e) override {
//     if (e.kind == EMouseEvent::kUp) tip_.OpenLinkAt(e.point, true);
//     ...
//
// Lines wrap at blanks, or inside a word when a word does not fit; a
// rectangle too narrow for one character gets one character per line, cut
// at its edge. The layout is kept: a repaint of the same text in the same
// rectangle measures nothing. SetFont does not undo a kept layout (the
// owner that changes the font passes a changed text or rectangle, or
// measures, before its next paint).
//
// The layout measures and draws through IHtmlCanvas: the painter's canvas
// for windows (DrawText with a CPainter), a fixed-width one in the tests.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/platform/Font.h"
#include "ui/platform/Geometry.h"

class QFont;

namespace Zorv::Ui {

class CPainter;
class CWindow;

// What the layout measures and draws with.
class IHtmlCanvas {
 public:
  // Width and height of `text` as one line in `font`, '&' taken as it stands.
  virtual SSize MeasureText(std::string_view text, const SFontAttributes& font) = 0;
  // One line in `rect`, centred vertically, cut at the rectangle and ended
  // with "..." when it is wider.
  virtual void DrawText(std::string_view text, const SRect& rect, const SFontAttributes& font, ColorRef color) = 0;
  // The colour of text that the mark-up gives none.
  virtual ColorRef GetTextColor() const = 0;
  // The base font when the owner set none: 8-point "Arial".
  virtual SFontAttributes DefaultFont() const = 0;

 protected:
  ~IHtmlCanvas() = default;
};

// Hands `target` to the desktop when it is an http, https, mailto or callto
// address (through OpenUrl, ui/skin/base/AppServices.h); anything else is
// refused with a trace line. True when it was handed on.
bool OpenWithShell(const std::string& target);
// The kinds of address the program hands to the desktop.
bool IsOpenableAddress(const std::string& target);

class CHtmlDraw {
 public:
  // One run of the text with one set of attributes.
  struct TPart {
    bool visible = true;
    bool link = false;
    bool lineBreak = false;  // starts on a new line
    bool hasColor = false;
    bool hasSize = false;
    bool italic = false;
    bool bold = false;
    bool underline = false;
    std::string text;
    std::string url;
    std::string color;  // six hexadecimal digits as written
    std::string size;   // as written
    SRect rect;         // where the layout placed it; empty until then

    // Attributes and url, no text: what the run after a tag starts from,
    // and the pieces of a run the layout split.
    TPart CopyAttributes() const;
  };

  CHtmlDraw();
  virtual ~CHtmlDraw();
  CHtmlDraw(const CHtmlDraw&) = delete;
  CHtmlDraw& operator=(const CHtmlDraw&) = delete;

  void SetFont(const QFont& font);
  void SetLogFont(const SFontAttributes& font);

  // Paints `text` into `rect`, or with kDtCalcRect in `format` measures it:
  // then `rect` becomes its extent (right never grows). Of the format only
  // kDtCenter, kDtVCenter, kDtBottom, kDtSingleLine and kDtCalcRect count.
  void DrawText(CPainter& dc, const std::string& text, SRect& rect, uint32_t format);
  void DrawText(IHtmlCanvas& canvas, const std::string& text, SRect& rect, uint32_t format);

  // The link under a point of the last painted rectangle (left and top
  // edges inside, right and bottom outside); the first in reading order.
  bool GetLinkAt(SPoint point, std::string* url) const;
  bool GetLinkUnderCursor(const CWindow& window, std::string* url) const;
  // True when a link with a target lies there; with `open` the target goes
  // to OpenWithShell.
  bool OpenLinkAt(SPoint point, bool open) const;
  bool OpenLinkUnderCursor(const CWindow& window) const;
  // The index-th link part in reading order (a link wrapped onto two lines
  // counts twice).
  bool GetLink(int index, std::string* url) const;
  bool OpenLink(int index) const;

  void Clear();
  // The runs of `text` without a layout (DrawText parses by itself).
  void Parse(const std::string& text);
  const std::vector<TPart>& GetParts() const { return parts_; }
  bool IsLaidOut() const { return laidOut_; }
  const SRect& GetLastRect() const { return lastRect_; }

  // "#RRGGBB" or "RRGGBB" as a colour; black for anything else.
  static ColorRef ParseColor(std::string_view text);

 private:
  class CLayout;

  bool fontSet_ = false;
  SFontAttributes baseFont_;
  std::string lastText_;
  SRect lastRect_;
  bool laidOut_ = false;
  std::vector<TPart> parts_;
};

}  // namespace Zorv::Ui
