#include "ui/views/chat/ChatHistoryFrame.h"

#include <QFontMetricsF>
#include <QMap>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>
#include <QWidget>

#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

constexpr const char* kViewClass = "ChatHistoryView";

// Shows the page it is given and nothing else: whatever the page names
// (pictures, style sheets, other pages) is not loaded, links are not
// followed and the right button opens no menu.
class CHistoryBrowser final : public QTextBrowser {
 public:
  explicit CHistoryBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUndoRedoEnabled(false);
  }
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// The declarations of a style attribute ("name:value; ...").
QMap<QString, QString> StyleDeclarations(const QString& style) {
  QMap<QString, QString> declarations;
  for (const QString& part : style.split(u';', Qt::SkipEmptyParts)) {
    const qsizetype colon = part.indexOf(u':');
    if (colon > 0) declarations[part.left(colon).trimmed().toLower()] = part.mid(colon + 1).trimmed().toLower();
  }
  return declarations;
}

// A column width in ex (the height of the table font's x), pixels or per
// cent; anything else leaves the column to the layout.
QTextLength ColumnWidth(const QString& width, qreal exInPixels) {
  static const QRegularExpression length(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(ex|px|%)$"));
  const QRegularExpressionMatch match = length.match(width);
  if (!match.hasMatch()) return QTextLength();
  const qreal value = match.captured(1).toDouble();
  if (match.captured(2) == u"%") return QTextLength(QTextLength::PercentageLength, value);
  return QTextLength(QTextLength::FixedLength, match.captured(2) == u"ex" ? value * exInPixels : value);
}

// The size and alignment a table's style gives all of its text: a size in
// per cent of a browser's normal text, the cells' alignment across
// (headings included) and down.
void ApplyTableText(QTextDocument& document, QTextTable& table, const QMap<QString, QString>& style) {
  QTextCursor cells(&document);
  cells.setPosition(table.firstPosition());
  cells.setPosition(table.lastPosition(), QTextCursor::KeepAnchor);
  static const QRegularExpression percent(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)%$"));
  if (const QRegularExpressionMatch size = percent.match(style.value(QStringLiteral("font-size"))); size.hasMatch()) {
    constexpr qreal kNormalPoints = 12;  // a browser's "medium"
    QTextCharFormat text;
    text.setFontPointSize(kNormalPoints * size.captured(1).toDouble() / 100);
    cells.mergeCharFormat(text);
  }
  const QString across = style.value(QStringLiteral("text-align"));
  if (across == u"left" || across == u"right" || across == u"center") {
    QTextBlockFormat block;
    block.setAlignment(across == u"left" ? Qt::AlignLeft : across == u"right" ? Qt::AlignRight : Qt::AlignHCenter);
    cells.mergeBlockFormat(block);
  }
  const QString down = style.value(QStringLiteral("vertical-align"));
  if (down != u"top" && down != u"middle" && down != u"bottom") return;
  const auto alignment = down == u"top"      ? QTextCharFormat::AlignTop
                         : down == u"middle" ? QTextCharFormat::AlignMiddle
                                             : QTextCharFormat::AlignBottom;
  for (int row = 0; row < table.rows(); ++row) {
    for (int column = 0; column < table.columns(); ++column) {
      QTextTableCell cell = table.cellAt(row, column);
      QTextTableCellFormat format = cell.format().toTableCellFormat();
      format.setVerticalAlignment(alignment);
      cell.setFormat(format);
    }
  }
}

// The widths of the <col> elements, one per column (else none), and the
// padding of an HTML table without its own.
void ApplyColumnWidths(QTextTable& table, const QString& html) {
  static const QRegularExpression colTag(QStringLiteral("<col\\b[^>]*\\bstyle=\"([^\"]*)\""));
  QStringList widths;
  for (auto cols = colTag.globalMatch(html); cols.hasNext();) {
    widths << StyleDeclarations(cols.next().captured(1)).value(QStringLiteral("width"));
  }
  QTextTableFormat format = table.format();
  if (!html.contains(QStringLiteral("cellpadding"), Qt::CaseInsensitive)) format.setCellPadding(1);
  if (widths.size() == table.columns()) {
    const qreal ex = QFontMetricsF(table.cellAt(0, 0).firstCursorPosition().charFormat().font()).xHeight();
    QList<QTextLength> columns;
    for (const QString& width : widths) columns << ColumnWidth(width, ex);
    format.setColumnWidthConstraints(columns);
  }
  table.setFormat(format);
}

// The history page is one table whose style sheet gives its columns
// widths in ex with <col>, and its text size and alignment on the table
// itself. The rich text view takes the cells' own styles (the headings'
// line, the stripes) but none of these, so they are put on the table after
// the page is loaded: the columns keep their widths (the page scrolls
// sideways when they are wider than the window), the headings stand left
// like the texts below them, and the cells beside a message of several
// lines keep to the top.
void LayOutHistoryTable(QTextDocument& document, const QString& html) {
  QTextTable* table = nullptr;
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    if ((table = qobject_cast<QTextTable*>(frame)) != nullptr) break;
  }
  if (table == nullptr) return;
  static const QRegularExpression tableTag(QStringLiteral("<table\\b[^>]*\\bstyle=\"([^\"]*)\""));
  ApplyTableText(document, *table, StyleDeclarations(tableTag.match(html).captured(1)));
  ApplyColumnWidths(*table, html);  // after the text size: ex is the table font's
}

}  // namespace

void RegisterChatHistoryView() {
  RegisterWindowClass(kViewClass, [](const SControlInfo&, QWidget* parent) -> QWidget* {
    return new CHistoryBrowser(parent);
  });
}

CChatHistoryFrame::CChatHistoryFrame(SChatHistoryServices services, WindowId owner)
    : CDialogWindow(ChatHistory::kTemplate, owner), viewer_(std::move(services)) {}

CChatHistoryFrame::~CChatHistoryFrame() {
  if (HasWindow()) DestroyWindow();
}

bool CChatHistoryFrame::Create() {
  RegisterChatHistoryView();
  if (!CDialogWindow::Create()) {
    ZORV_TRACE("%s", "CChatHistoryFrame::Create - the history viewer could not be made");
    return false;
  }
  return true;
}

bool CChatHistoryFrame::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetDialogIcons(GetId());
  TranslateWindow(GetId(), true);
  resizer_.Init(GetId());
  resizer_.SetAnchor(ChatHistory::kView, RESIZE_KEEP_NEAR | RESIZE_FOLLOW_FAR, RESIZE_KEEP_NEAR | RESIZE_FOLLOW_FAR);
  return true;
}

void CChatHistoryFrame::OnSize(int, int) { resizer_.Layout(); }

void CChatHistoryFrame::ShowHistory(const std::string& peer) {
  ZORV_TRACE("CChatHistoryFrame::ShowHistory - %s", peer.c_str());
  if (!HasWindow()) return;
  page_ = viewer_.Show(peer);
  SetTitle();
  ShowPage();
  Show(true);
}

void CChatHistoryFrame::SetTitle() {
  if (QWidget* top = TopWidget()) {
    top->setWindowTitle(QString::fromStdString(FormatTranslatedString(630, viewer_.Peer().c_str())));
  }
}

void CChatHistoryFrame::Refresh() {
  if (!viewer_.Peer().empty()) ShowHistory(viewer_.Peer());
}

void CChatHistoryFrame::ShowPage() {
  if (auto* view = qobject_cast<QTextBrowser*>(ItemWidget(ChatHistory::kView))) {
    const QString html = QString::fromStdString(page_.html);
    view->setHtml(html);
    if (page_.shown) LayOutHistoryTable(*view->document(), html);
  }
}

void CChatHistoryFrame::OnLanguageChanged() {
  if (!HasWindow()) return;
  TranslateWindow(GetId(), true);
  SetTitle();
  viewer_.PrepareStyleSheet(true);
  if (IsVisible()) Refresh();
}

void CChatHistoryFrame::DeleteHistory() {
  const std::string question = FormatTranslatedString(627, viewer_.Peer().c_str());
  if (ShowMessageBox(GetId(), question, Engine::GetProductName(), kMbYesNo | kMbIconQuestion | kMbDefaultButton2) !=
      kIdYes) {
    return;
  }
  if (!viewer_.DeleteHistory()) ZORV_TRACE("CChatHistoryFrame::DeleteHistory - no history file of %s", viewer_.Peer().c_str());
  Show(false);
}

bool CChatHistoryFrame::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == ChatHistory::kRefresh) {
    Refresh();
    return true;
  }
  if (code == kNotifyClicked && controlId == ChatHistory::kDeleteHistory) {
    DeleteHistory();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CChatHistoryFrame::OnClose() {
  Show(false);
  return true;
}

void CChatHistoryFrame::OnShowWindow(bool shown) {
  if (shown) {
    RestoreWindowPosition(GetId(), ChatHistory::kPositionName, true);
  } else {
    SaveWindowPosition(GetId(), ChatHistory::kPositionName, true);
  }
}

}  // namespace Zorv::Views
