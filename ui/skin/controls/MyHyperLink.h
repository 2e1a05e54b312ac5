// A static text drawn as a link (underlined, in the link colour, with the
// hand cursor) that opens its web address in the user's language when
// clicked, or tells its parent instead (kLinkClickedMessage with the
// control id) when asked to (the start page, the logon wizard, the profile
// window, the credit message).
//
//   link_.SubclassItem(1480, GetId());
//   link_.SetURL("https://www.plovik.example/rates");
//   link_.SetNotifyParent(true);      // the parent decides what a click does
//
// OpenUrlWithLanguageCode is what opens the addresses: it adds the active
// language's code as the query value "languagecode". GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

// Appends "?languagecode=<code>" (or "&languagecode=<code>" when the address
// has a query already) and opens the address; true.
bool OpenUrlWithLanguageCode(const std::string& url);

class CMyHyperLink : public CStaticWindow {
 public:
  void SetLinkText(const std::string& text) { SetText(text); }
  void SetURL(const std::string& url) { m_strUrl = url; }
  const std::string& GetURL() const { return m_strUrl; }
  CMyHyperLink& SetNotifyParent(bool notify) {
    m_bNotifyParent = notify;
    return *this;
  }
  ColorRef GetLinkColor() const { return m_crLink; }

 protected:
  void PreSubclassWindow() override;
  bool OnReflectedCommand(int code) override;

 private:
  bool m_bNotifyParent = false;
  ECursor m_hLinkCursor = ECursor::kHand;
  QFont m_font;
  std::string m_strUrl;
  const ColorRef m_crLink = 0xFF0000;  // blue
};

}  // namespace Zorv::Ui
