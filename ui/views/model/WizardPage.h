// IWizardPage: how a wizard drives the page it shows (the getting-started
// wizard, GettingStartedModel.h). The defaults suit a page that only shows
// something: it leaves in either direction and reports no outcome.
//   Start       the wizard moved forward to the page
//   Stop        stop what the page runs (Abort, closing the wizard)
//   Clear       the wizard leaves the page backwards
//   Validate    may the wizard leave it (`skip`: backwards or aborting)
//   Succeeded, Finished, NameTaken
//               the outcomes the wizard polls on records that have them
//   IsRunning   closing must wait for Stop to take effect
//
// GUI thread only.
#pragma once

namespace Zorv::Views {

class IWizardPage {
 public:
  virtual ~IWizardPage() = default;
  virtual void Start() {}
  virtual void Stop() {}
  virtual void Clear() {}
  virtual bool Validate(bool /*skip*/) { return true; }
  virtual bool Succeeded() { return false; }
  virtual bool Finished() { return false; }
  virtual bool NameTaken() { return false; }
  virtual bool IsRunning() { return false; }
};

}  // namespace Zorv::Views
