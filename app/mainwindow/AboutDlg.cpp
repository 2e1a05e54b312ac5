/*
 * Shows the about box as a picture that also gives the window its size and shape, with the version
 * drawn on top. OnInitDialog() loads the picture and the version text, and OnPaint() relies on
 * both. A left click closes the box and leaves a copy behind that fades out. Typed characters
 * gather in typed_ until they match one of four words, each of which starts an action, or until a
 * pause clears them. The actions can be replaced through the constructor, and the two timers end
 * in OnTimer().
 */
#include "app/mainwindow/AboutDlg.h"

#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

#include "app/ProblemReport.h"
#include "app/ShellFolders.h"
#include "app/windows/WindowHelpers.h"
#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/FileVersionST.h"

namespace Zorv::App {

namespace {

constexpr Ui::ColorRef kMagenta = Ui::Rgb(255, 0, 255);

// Fills in only the actions the caller left empty. TypeCharacter() calls these four without
// checking them, so each needs a function here.
CAboutDlg::SActions WithDefaults(CAboutDlg::SActions actions) {
  if (!actions.openUrl) actions.openUrl = [](const std::string& url) { OpenUrl(url); };
  if (!actions.report) {
    actions.report = [](const std::string& subject, const std::string& body, bool withTraceAndLog) {
      // The body goes in as an argument of "%s", so a percent sign in it is not read as a format.
      SendMailText(true, withTraceAndLog, "", subject, "%s", body.c_str());
    };
  }
  if (!actions.crash) {
    // The crash handling takes an abort as the program's failure.
    actions.crash = [] { ::raise(SIGABRT); };
  }
  if (!actions.checksum) actions.checksum = [] { return GetExeChecksum(); };
  return actions;
}

}  // namespace

CAboutDlg::CAboutDlg(Ui::WindowId parent, SActions actions)
    : Ui::CDialogWindow(kTemplateId, parent), actions_(WithDefaults(std::move(actions))) {}

std::string CAboutDlg::DevelopersWord() {
  // Built from its letters' codes, so that the program's file does not give it away.
  static constexpr char kCodes[] = {0x14, 0x15, 0x06, 0x15, 0x1c, 0x1f, 0x00, 0x15, 0x02};
  std::string word;
  // Undoes the mask that lies over each code. A changed word needs its codes made with the same
  // 0x70.
  for (char code : kCodes) word += static_cast<char>(code ^ 0x70);
  return word;
}

bool CAboutDlg::OnInitDialog() {
  Ui::CDialogWindow::OnInitDialog();
  Ui::TranslateWindow(GetId(), false);
  // The skin's own picture comes first and the built-in one stands in for it. If neither loads,
  // the box keeps its size and OnPaint() declines to draw.
  if (!Ui::GetSkinManager().LoadSkinImage("Splash.bmp", nullptr, &picture_) || picture_.isNull()) {
    picture_ = QImage(QStringLiteral(":/zorv/res/bitmap-%1.png").arg(kSplashBitmap));
  }
  if (!picture_.isNull()) {
    SetWindowSize(picture_.width(), picture_.height());
    // Only the field's size is used, with 120 by 20 if it is missing or empty. In a picture of 400
    // by 300 such a field is centred at (140, 140).
    const Ui::SRect field = Ui::CWindow::FromId(GetItem(kIdNumber)) != nullptr
                                ? Ui::GetWindowRectOf(GetItem(kIdNumber))
                                : Ui::SRect{};
    const int width = field.Width() > 0 ? field.Width() : 120;
    const int height = field.Height() > 0 ? field.Height() : 20;
    Ui::MoveWindowOf(GetItem(kIdNumber),
                     Ui::SRect::FromSize((picture_.width() - width) / 2, (picture_.height() - height) / 2, width, height));
    if (QWidget* top = TopWidget(); top != nullptr) top->setMask(Ui::CreateBitmapRegion(picture_, kMagenta));
  }
  Ui::CFileVersionST& version = Ui::CFileVersionST::GetInstance();
  version_ = version.GetProductVersion() + " " + version.GetSpecialBuild();
  SetPaintsEverything(!picture_.isNull());
  return true;
}

bool CAboutDlg::OnPaint(Ui::CPainter& dc) {
  if (picture_.isNull()) return false;
  dc.Qt().drawImage(0, 0, picture_);
  dc.SelectFont(Ui::StockFont(Ui::EStockFont::kAnsiVar));
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  dc.SetTextColor(Ui::Rgb(0, 0, 0));
  dc.DrawText(version_, Ui::SRect{10, 10, picture_.width() - 10, 30}, Ui::kDtSingleLine | Ui::kDtNoPrefix);
  return true;
}

bool CAboutDlg::OnMouse(const Ui::SMouseEvent& event) {
  if (event.kind != Ui::EMouseEvent::kDown || event.button != Ui::EMouseButton::kLeft) return false;
  // The copy has to be taken while the box is still on the screen, so this comes before
  // EndDialog().
  FadeOut();
  EndDialog(Ui::kIdOk);
  return false;
}

void CAboutDlg::FadeOut() {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  // A copy of the box that fades away on its own after the box has gone.
  auto* fader = new QLabel(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
  fader->setAttribute(Qt::WA_DeleteOnClose);
  fader->setAttribute(Qt::WA_TransparentForMouseEvents);
  fader->setPixmap(top->grab());
  fader->setGeometry(top->geometry());
  // Without the mask the copy would fade as a full rectangle around the picture's shape.
  if (!top->mask().isEmpty()) fader->setMask(top->mask());
  fader->show();
  auto* animation = new QPropertyAnimation(fader, "windowOpacity", fader);
  animation->setDuration(kFadeMs);
  animation->setStartValue(1.0);
  animation->setEndValue(0.0);
  QObject::connect(animation, &QPropertyAnimation::finished, fader, &QWidget::close);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool CAboutDlg::OnKeyDown(const Ui::SKeyEvent& key) {
  // Leaves out control characters such as Return and Escape. The cast keeps bytes from 0x80 up,
  // which a signed char would turn negative, from being dropped with them.
  if (!key.text.empty() && static_cast<unsigned char>(key.text[0]) >= 0x20) TypeCharacter(key.text);
  return false;
}

void CAboutDlg::TypeCharacter(const std::string& character) {
  // Each character stops the countdown and a failed match starts it again, so only a pause of
  // kForgetMs clears the text.
  KillTimer(kTimerForget);
  typed_ += character;
  const std::string product = Engine::GetProductName();
  // The whole text has to match, apart from case. One wrong letter therefore spoils the word until
  // the pause has cleared it.
  if (Platform::EqualsNoCase(typed_, DevelopersWord())) {
    actions_.openUrl(Engine::GetWwwBaseUrl() + "/" + DevelopersWord() + ".html");
    typed_.clear();
    actions_.report("FOUND !!!", "Wise-ass :-)", false);
  } else if (Platform::EqualsNoCase(typed_, product)) {
    SetItemText(kIdNumber, Platform::Format("%u", actions_.checksum()));
    ShowItem(kIdNumber, true);
    typed_.clear();
    SetTimer(kTimerHideNumber, kNumberShownMs);
  } else if (Platform::EqualsNoCase(typed_, "crash" + product)) {
    ZORV_TRACE("CAboutDlg::PreTranslateMessage");
    ZORV_TRACE("Crash requested via about dialog");
    // Cleared first, because the default action raises SIGABRT and may not come back.
    typed_.clear();
    actions_.crash();
  } else if (Platform::EqualsNoCase(typed_, "mail" + product)) {
    typed_.clear();
    actions_.report("MailTest", "Label specific mailtest", true);
    QApplication::beep();
  } else {
    SetTimer(kTimerForget, kForgetMs);
  }
}

void CAboutDlg::OnTimer(uint32_t timerId) {
  if (timerId == kTimerForget) typed_.clear();
  if (timerId == kTimerHideNumber) {
    // Hides the checksum again and empties the field, so the old number is not left in it.
    ShowItem(kIdNumber, false);
    SetItemText(kIdNumber, "");
  }
}

}  // namespace Zorv::App
