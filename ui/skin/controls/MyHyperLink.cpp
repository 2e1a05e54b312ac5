/*
 * Turns a static control into a link when it is attached: font, cursor and text colour are set
 * once, and later clicks arrive as reflected commands that either open the stored address or
 * message the parent.
 */
#include "ui/skin/controls/MyHyperLink.h"

#include <QPalette>
#include <QWidget>

#include "ui/platform/StringTable.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Ui {

bool OpenUrlWithLanguageCode(const std::string& url) {
  const char* separator = url.find('?') == std::string::npos ? "?" : "&";
  OpenUrl(url + separator + "languagecode=" + GetLanguageCode());
  return true;
}

void CMyHyperLink::PreSubclassWindow() {
  // Static controls report clicks only with the notify style; OnReflectedCommand depends on it.
  ModifyStyle(0, kStaticNotify);
  m_font = GetFont();
  m_font.setUnderline(true);
  SetFont(m_font);
  SetCursor(m_hLinkCursor);
  QWidget* widget = Widget();
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(m_crLink));
  widget->setPalette(palette);
}

bool CMyHyperLink::OnReflectedCommand(int code) {
  // Other notifications are left unhandled.
  if (code != kNotifyClicked) return false;
  if (m_bNotifyParent) {
    SendAppMessage(GetParentId(), kLinkClickedMessage, static_cast<uintptr_t>(GetControlId()), 0);
  } else {
    OpenUrlWithLanguageCode(m_strUrl);
  }
  Invalidate();
  return true;
}

}  // namespace Zorv::Ui
