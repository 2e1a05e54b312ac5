// The base of the plain secondary dialogs: it translates itself when it
// opens and can show a drawn caption strip with a bold title across its
// top, by which the user drags the window.
//
//   class CIncomingContactsDlg : public CCaptionDialog {
//     bool OnInitDialog() override {
//       CCaptionDialog::OnInitDialog();
//       SetCaption("%s sent you contacts", sender.c_str());  // the strip, 54 pixels
//       return true;
//     }
//   };
//
// The strip is off until EnableCaption (or SetCaption) turns it on, which
// makes the window taller by the strip and moves every control down by
// it, once for the dialog's life. GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/DialogWindow.h"

namespace Zorv::Ui {

class CCaptionDialog : public CDialogWindow {
 public:
  CCaptionDialog(int templateId, WindowId parent) : CDialogWindow(templateId, parent) {}

  // EnableCaption(54), then the title from the format.
  void SetCaption(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void EnableCaption(int height);

  bool HasCaption() const { return m_bCaption; }
  const std::string& GetTitle() const { return m_strTitle; }
  const SRect& GetCaptionRect() const { return m_rcCaption; }

 protected:
  bool OnInitDialog() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  bool m_bCaption = false;
  int m_nCaptionHeight = -1;
  ColorRef m_crCaptionBk = Rgb(255, 255, 255);
  QFont m_fontCaption;
  ColorRef m_crCaptionText = 0;
  std::string m_strTitle;
  SRect m_rcCaption;
};

}  // namespace Zorv::Ui
