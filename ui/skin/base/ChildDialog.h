// The base of the pages a wizard-like host shows one at a time inside
// itself (the audio wizard's, the getting-started pages, the logon wizard's
// pages, the bandwidth test, the test call).
//
// Enter and Escape do nothing on a page (neither close it nor reach the
// host), and the page is transparent: the host's background shows through
// it and its texts. The host drives it through the page protocol:
//   Start      when it shows the page
//   Stop       to stop the page's running work
//   Clear      on the page it leaves backwards
//   CanLeave   before it leaves the page, in either direction
//   IsSucceeded, IsFailed, IsAlternative
//              to choose the next page (success, failure or alternative)
//   IsBusy     whether a cancel must Stop the work first
// The page's template has the child style. GUI thread only.
#pragma once

#include "ui/platform/DialogWindow.h"

namespace Zorv::Ui {

class CChildDialog : public CDialogWindow {
 public:
  CChildDialog(int templateId, WindowId parent) : CDialogWindow(templateId, parent) {}

  virtual void Start() {}
  virtual void Stop() {}
  virtual void Clear() {}
  virtual bool CanLeave(bool /*backwards*/) { return true; }
  virtual bool IsSucceeded() { return false; }
  virtual bool IsFailed() { return false; }
  virtual bool IsAlternative() { return false; }
  virtual bool IsBusy() { return false; }

 protected:
  void OnOK() override {}
  void OnCancel() override {}
};

}  // namespace Zorv::Ui
