/*
 * Fills and runs two modal dialogs, one that asks the user about a received contact request and
 * one that writes the message for an outgoing request. Both share the usual request text: the
 * outgoing side sends an empty string for it, and the incoming side shows its own translation when
 * the text is empty. Callers set the public fields before DoModal, since OnInitDialog reads them.
 * While the outgoing dialog is open, each edit copies the field into message, which RequestMessage
 * compares afterwards.
 */
#include "ui/views/contacts/ApproveContactDlgs.h"

#include <QLabel>

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

constexpr const char* kDefaultMessage = "Please allow me to see when you are online.";  // string 548
constexpr const char* kIntroFormat =
    "Add %s to your contact list and request his/her authorization to see when he/she is online.";
constexpr const char* kCounterFormat = "%d of %d characters used";

// The number of characters (not bytes) of a UTF-8 text.
int CharacterCount(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. For example, é is C3 A9:
  // C3 counts, A9 does not, giving 1.
  int count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Goes through the text once, so the & of an added entity is not escaped again.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string CApproveContactInDlg::Requester(const CContactRecord& contact) {
  if (contact.displayName.empty()) return contact.userName;
  return contact.displayName + " (" + contact.userName + ")";
}

bool CApproveContactInDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  // The name in bold; what the requester chose as a name is shown, never read as markup.
  SetItemText(kWho, ::FormatTranslatedString(197, "<b>%s</b> wants to add you to his/her contactlist.",
                                             Escaped(Requester(contact)).c_str()));
  // The static keeps the text; a rich-text label in its place shows it.
  if (QWidget* plain = ItemWidget(kWho); plain != nullptr && plain->parentWidget() != nullptr) {
    auto* label = new QLabel(plain->parentWidget());  // the dialog's widget owns it
    label->setTextFormat(Qt::RichText);
    label->setFont(plain->font());
    label->setGeometry(plain->geometry());
    // Reads back the text set above, so kWho must be filled before the label is made.
    label->setText(QString::fromStdString(GetItemText(kWho)));
    label->show();
    plain->hide();
  }
  // An empty text means that the requester kept the usual message.
  SetItemText(kMessage, contact.approvalText.empty() ? ::LoadTranslatedString(548, kDefaultMessage)
                                                      : contact.approvalText);
  ShowItem(kViewProfile, static_cast<bool>(showProfile_));
  return true;
}

bool CApproveContactInDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kViewProfile && code == kNotifyClicked) {
    // The dialog stays open, for the question is still unanswered.
    if (showProfile_) showProfile_(contact);
    return true;
  }
  if (controlId == kYes && code == kNotifyClicked) {
    EndDialog(kYes);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

std::string CApproveContactOutDlg::DefaultMessage() { return ::LoadTranslatedString(548, kDefaultMessage); }

std::string CApproveContactOutDlg::RequestMessage() const {
  return message == DefaultMessage() ? std::string() : message;
}

bool CApproveContactOutDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetDialogIcons(GetId());
  CEditControl(GetItem(kMessage)).SetLimitText(kMaxMessage);
  TranslateWindow(GetId(), false);
  const std::string who = displayName.empty() ? userName : displayName + " (" + userName + ")";
  SetItemText(kIntro, FormatTranslatedText(kIntroFormat, who.c_str()));
  counterFormat_ = kCounterFormat;
  // Must come before UpdateCounter, which overwrites message with whatever the field holds.
  UpdateData(false);
  UpdateCounter();
  return true;
}

bool CApproveContactOutDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kMessage && code == kNotifyEditChange) {
    UpdateCounter();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

// Also keeps message current. "Hello Bert!" gives "11 of 255 characters used".
void CApproveContactOutDlg::UpdateCounter() {
  message = GetItemText(kMessage);
  SetItemText(kCounter, FormatTranslatedText(counterFormat_, CharacterCount(message), kMaxMessage));
}

}  // namespace Zorv::Views
