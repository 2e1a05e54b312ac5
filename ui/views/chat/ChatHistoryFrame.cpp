#include "ui/views/chat/ChatHistoryFrame.h"

#include <QTextBrowser>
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
    view->setHtml(QString::fromStdString(page_.html));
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
