/*
 * Turns a plain-text edit into one with clickable links, without touching its document. Text
 * changes, scrolling, resizing and new link colours lead to DrawLinks, which has ParseLinks
 * rebuild links_ from the visible range and paints the result as extra selections. A filter on the
 * viewport passes in the mouse: moves set the cursor and hover colour, a press remembers its link,
 * and a release opens it if both match. Hit testing looks in links_, so it knows just what the
 * last scan found.
 */
#include "ui/skin/controls/HyperEdit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <array>
#include <string_view>

#include "framework/trace/Trace.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {
namespace {

constexpr std::array<std::string_view, 5> kLinkPrefixes = {"ftp://", "http://", "https://", "callto:", "mailto:"};
constexpr std::string_view kWebPrefix = "www.";
constexpr size_t kShortestWebLink = 7;

// Folds A to Z in the word but not in the prefix, so prefixes have to be written in lower case.
bool StartsWithFolded(const std::string& word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Mouse events of the edit's text area (its viewport), which reach neither
// the edit widget nor its window's handlers.
class CHyperEdit::CViewportFilter final : public QObject {
 public:
  CViewportFilter(CHyperEdit& owner, QObject* parent) : QObject(parent), owner_(owner) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
        owner_.OnAreaMouseMove(PointOf(event));
        break;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) owner_.OnAreaPress(PointOf(event));
        break;
      case QEvent::MouseButtonRelease:
        // Releasing the button changes no selection, so what the edit will
        // do with the release does not matter here.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) owner_.OnAreaRelease(PointOf(event));
        break;
      case QEvent::Resize:
        owner_.DrawLinks();
        break;
      default:
        break;
    }
    // False lets the event go on to the edit, which still needs it for selecting text, moving its
    // cursor and laying itself out.
    return false;
  }

 private:
  // The cast is valid for mouse events only, so the Resize case must not call this.
  static SPoint PointOf(QEvent* event) { return FromQPoint(static_cast<QMouseEvent*>(event)->position().toPoint()); }

  CHyperEdit& owner_;
};

CHyperEdit::CHyperEdit() : textColor_(GetSysColor(ESysColor::kWindowText)), bkColor_(GetSysColor(ESysColor::kWindow)) {}

CHyperEdit::~CHyperEdit() { Unhook(); }

QPlainTextEdit* CHyperEdit::Edit() const { return qobject_cast<QPlainTextEdit*>(Widget()); }

void CHyperEdit::PreSubclassWindow() {
  QPlainTextEdit* edit = Edit();
  if (edit == nullptr) {
    ZORV_TRACE("CHyperEdit::PreSubclassWindow - control %d is no multi-line edit, links are not shown", GetControlId());
    return;
  }
  // The viewport owns the filter, so either the viewport or Unhook may delete it first; filter_ is
  // a QPointer and turns null in both cases.
  auto* filter = new CViewportFilter(*this, edit->viewport());
  filter_ = filter;
  edit->viewport()->installEventFilter(filter);
  // With the filter as context object, deleting it also ends these connections, whose lambdas hold
  // this.
  QObject::connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, filter, [this] { DrawLinks(); });
  QObject::connect(edit->horizontalScrollBar(), &QScrollBar::valueChanged, filter, [this] { DrawLinks(); });
  ApplyColors();
  DrawLinks();
}

// The filter refers back to this object and must not outlive it. Deleting null does nothing, so
// OnDestroy and then the destructor may both call this.
void CHyperEdit::Unhook() { delete filter_.data(); }

void CHyperEdit::OnDestroy() { Unhook(); }

bool CHyperEdit::OnReflectedCommand(int code) {
  if (code != kNotifyEditChange) return false;
  DrawLinks();
  return true;
}

bool CHyperEdit::IsLink(const std::string& word) const {
  if (word.empty()) return false;
  for (const std::string_view prefix : kLinkPrefixes) {
    if (StartsWithFolded(word, prefix)) return true;
  }
  return StartsWithFolded(word, kWebPrefix) && word.size() >= kShortestWebLink;
}

// The end of the text counts as a word end so that ParseLinks can close a last word that no blank
// follows.
bool CHyperEdit::IsWordEnd(const QString& text, int index) {
  if (index >= text.size()) return true;
  const QChar c = text[index];
  // A paragraph separator is how the edit's document ends a line.
  return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t' || c == QChar::ParagraphSeparator;
}

void CHyperEdit::ParseLinks(int first, int last) {
  links_.clear();
  const QPlainTextEdit* edit = Edit();
  if (edit == nullptr) return;
  const QString text = edit->toPlainText();
  QString word;
  int start = first;
  for (int i = first; i <= last; ++i) {
    if (IsWordEnd(text, i)) {
      if (IsLink(word.toStdString())) links_.push_back(SLink{start, i - start});
      word.clear();
      start = i + 1;
    } else {
      word += text[i];
    }
  }
}

// Needs a valid edit. A point on the right half of character 4 gives cursor position 5, whose edge
// lies right of the point, so the result is 4. At the start of a block there is no step back,
// which would land on the previous line's separator.
int CHyperEdit::CharacterAt(SPoint point) const {
  const QPlainTextEdit* edit = Edit();
  const QTextCursor cursor = edit->cursorForPosition(ToQPoint(point));
  int position = cursor.position();
  // The cursor stands between characters: a point left of it lies over the
  // character before.
  if (cursor.positionInBlock() > 0 && point.x < edit->cursorRect(cursor).left()) --position;
  return position;
}

// The cursor lookup gives the nearest text even for a point far below it, so callers need this
// separate test.
bool CHyperEdit::IsBelowText(SPoint point) const {
  const QPlainTextEdit* edit = Edit();
  QTextCursor end(edit->document());
  end.movePosition(QTextCursor::End);
  return point.y > edit->cursorRect(end).bottom();
}

std::string CHyperEdit::GetLinkAt(SPoint point) const {
  const QPlainTextEdit* edit = Edit();
  if (edit == nullptr) return {};
  const int index = CharacterAt(point);
  for (const SLink& link : links_) {
    if (link.start <= index && index < link.start + link.length) {
      return edit->toPlainText().mid(link.start, link.length).toStdString();
    }
  }
  return {};
}

// A hidden edit returns early and keeps the links of its last scan.
void CHyperEdit::DrawLinks() {
  QPlainTextEdit* edit = Edit();
  if (edit == nullptr || !edit->isVisible()) return;
  const QWidget* area = edit->viewport();
  // An empty document gives 0; the scan then visits index 0 alone, which is a word end, and finds
  // nothing.
  const int length = edit->document()->characterCount() - 1;  // without the closing paragraph separator
  const int first = edit->cursorForPosition(QPoint(0, 0)).position();
  const int last = edit->cursorForPosition(QPoint(area->width(), area->height())).position();
  QList<QTextEdit::ExtraSelection> shown;
  if (first >= 0 && first <= length && last >= 0 && last <= length) {
    ParseLinks(first, last);
    // mouse_ starts at (-1, -1), outside the area, so no link is hovered before the first move.
    const bool overText = area->rect().contains(ToQPoint(mouse_)) && !IsBelowText(mouse_);
    const std::string hovered = overText ? GetLinkAt(mouse_) : std::string();
    const QString text = edit->toPlainText();
    for (const SLink& link : links_) {
      QTextEdit::ExtraSelection selection;
      selection.cursor = QTextCursor(edit->document());
      selection.cursor.setPosition(link.start);
      selection.cursor.setPosition(link.start + link.length, QTextCursor::KeepAnchor);
      // Compares texts, not positions: if the same address is visible twice, both take the hover
      // colour.
      const bool hover = !hovered.empty() && text.mid(link.start, link.length).toStdString() == hovered;
      selection.format.setForeground(ToQColor(hover ? hoverLinkColor_ : linkColor_));
      selection.format.setFontUnderline(true);
      shown.append(selection);
    }
  } else {
    links_.clear();
  }
  // Replaces the previous list, so words that are no longer links lose their look; the user's own
  // selection stays.
  edit->setExtraSelections(shown);
}

void CHyperEdit::OnAreaMouseMove(SPoint point) {
  // Stored before DrawLinks runs, which picks the hovered link from it.
  mouse_ = point;
  QPlainTextEdit* edit = Edit();
  const std::string link = GetLinkAt(point);
  const bool hand = !link.empty() && !IsBelowText(point);
  edit->viewport()->setCursor(hand ? Qt::PointingHandCursor : (edit->isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor));
  if (link != hoverLink_) {
    DrawLinks();
    hoverLink_ = link;
  }
}

void CHyperEdit::OnAreaPress(SPoint point) { pressedLink_ = GetLinkAt(point); }

void CHyperEdit::OnAreaRelease(SPoint point) {
  const QPlainTextEdit* edit = Edit();
  if (edit->textCursor().hasSelection() || IsBelowText(point)) return;
  const std::string link = GetLinkAt(point);
  if (!link.empty() && link == pressedLink_) OpenLink(link);
}

bool CHyperEdit::OpenLink(const std::string& link, int /*showCommand*/) {
  // A bare "www." address is a web page.
  if (StartsWithFolded(link, kWebPrefix)) return OpenWithShell("http://" + link);
  return OpenWithShell(link);
}

void CHyperEdit::ApplyColors() {
  QPlainTextEdit* edit = Edit();
  if (edit == nullptr) return;
  // Only the enabled look: a disabled edit keeps the desktop's colours.
  QPalette palette = edit->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Text, ToQColor(textColor_));
    palette.setColor(group, QPalette::Base, ToQColor(bkColor_));
  }
  edit->setPalette(palette);
}

// Without an edit the colour is just stored; PreSubclassWindow applies it later.
void CHyperEdit::SetTextColor(ColorRef color) {
  textColor_ = color;
  ApplyColors();
}

void CHyperEdit::SetBkColor(ColorRef color) {
  bkColor_ = color;
  ApplyColors();
}

void CHyperEdit::SetLinkColor(ColorRef color) {
  linkColor_ = color;
  DrawLinks();
}

void CHyperEdit::SetHoverLinkColor(ColorRef color) {
  hoverLinkColor_ = color;
  DrawLinks();
}

}  // namespace Zorv::Ui
